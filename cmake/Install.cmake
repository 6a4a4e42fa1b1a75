# The program's folder holds the executable, the sample database and the help file together;
# bin/halvoren links to it, and the desktop entry and icon make it start from the menu.
include(GNUInstallDirs)
# Always lib/halvoren: the program finds its sample database and help file beside itself.
set(HALVOREN_APP_DIR lib/halvoren)

install(TARGETS halvoren RUNTIME DESTINATION ${HALVOREN_APP_DIR})
install(FILES ${CMAKE_BINARY_DIR}/bin/Halvoren.mdb DESTINATION ${HALVOREN_APP_DIR})
install(FILES ${CMAKE_BINARY_DIR}/bin/Halvoren.qch DESTINATION ${HALVOREN_APP_DIR} OPTIONAL)
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${HALVOREN_APP_DIR}/halvoren\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/halvoren\" SYMBOLIC)
")
install(FILES ${CMAKE_SOURCE_DIR}/resources/halvoren.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/halvoren.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps OPTIONAL)
