# The program's folder (HALVOREN_APP_DIR) holds the executables, bin/halvoren links to it; the
# files that are the same on every machine (sample database, help file, translations) go to the
# data folder (HALVOREN_DATA_DIR), where the program looks for them. The desktop entry, the file
# types, the AppStream metadata, the icon and the manual page make it a program of the desktop.
set(HALVOREN_DESKTOP_ID org.halvoren.halvoren)
set(_desktop ${CMAKE_SOURCE_DIR}/resources/desktop)

install(TARGETS halvoren RUNTIME DESTINATION ${HALVOREN_APP_DIR})
install(TARGETS halvoren-jetread RUNTIME DESTINATION ${HALVOREN_APP_DIR})
install(TARGETS halvoren_desktop LIBRARY DESTINATION ${HALVOREN_APP_DIR})
install(FILES ${CMAKE_BINARY_DIR}/bin/Halvoren.mdb DESTINATION ${HALVOREN_DATA_DIR})
install(FILES ${CMAKE_BINARY_DIR}/bin/Halvoren.qch DESTINATION ${HALVOREN_DATA_DIR} OPTIONAL)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/translations DESTINATION ${HALVOREN_DATA_DIR}
        OPTIONAL FILES_MATCHING PATTERN "*.qm")
# The link is made by hand, so it is added to install_manifest.txt by hand too.
install(CODE "
    set(_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/halvoren\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    message(STATUS \"Installing: \${_link}\")
    file(CREATE_LINK \"../${HALVOREN_APP_DIR}/halvoren\" \"\${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
")
install(FILES ${_desktop}/${HALVOREN_DESKTOP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desktop}/${HALVOREN_DESKTOP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_desktop}/halvoren-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME halvoren.xml)
# The manual page and the change log are installed compressed, as the desktop's packages have them
# (gzip -n: the same bytes in every build).
configure_file(${_desktop}/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
set(_compressed)
foreach(_file ${_desktop}/halvoren.1 ${CMAKE_BINARY_DIR}/doc/changelog)
    get_filename_component(_name ${_file} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/${_name}.gz
        COMMAND gzip -9nc ${_file} > ${CMAKE_BINARY_DIR}/doc/${_name}.gz
        DEPENDS ${_file})
    list(APPEND _compressed ${CMAKE_BINARY_DIR}/doc/${_name}.gz)
endforeach()
add_custom_target(halvoren_docs ALL DEPENDS ${_compressed})
install(FILES ${CMAKE_BINARY_DIR}/doc/halvoren.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvoren)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvoren RENAME copyright)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/halvoren.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps OPTIONAL)
# A package runs these in its own triggers (DESTDIR set); an install straight into a prefix
# brings the desktop's caches up to date itself, where the tools are there.
install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
        find_program(_mime update-mime-database)
        if(_mime)
            execute_process(COMMAND \${_mime}
                            \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\")
        endif()
        find_program(_apps update-desktop-database)
        if(_apps)
            execute_process(COMMAND \${_apps} -q
                            \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
        endif()
    endif()
")
