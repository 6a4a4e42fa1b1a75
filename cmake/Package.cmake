# The Debian package: cpack -G DEB in a build folder configured for it (README, "Installing").
# Its dependencies are computed from the binaries by dpkg-shlibdeps; the desktop's caches of
# file types and desktop entries are brought up to date by their own packages' triggers.
set(CPACK_PACKAGE_NAME halvoren)
set(CPACK_PACKAGE_VENDOR "The Halvoren developers")
set(CPACK_PACKAGE_CONTACT "The Halvoren developers <developers@halvoren.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop database application and skeleton")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://halvoren.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries loaded at run time, where shlibdeps cannot see them: the help viewer's SQLite driver,
# the reader of the SVG icons and the PostgreSQL client, loaded on first use (9.0 has every
# function the engine calls).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6svg6, libpq5 (>= 9.0~)")
# One line per line of the package's description.
set(CPACK_PACKAGE_DESCRIPTION [=[
Halvoren opens one database file at a time in a multiple-document window
with menus, a toolbar and a status bar. Its example window lists the
customers of the database in an editable grid and jumps to the first row
that starts with what you type. Databases are created, opened, compacted
and repaired; files of the older desktop database format are read and
converted; tables may live on a PostgreSQL server. It is a ready-made
skeleton to grow your own database programs from.]=])
include(CPack)
