# The Debian package: `cpack -G DEB` in a build folder packs what `cmake --install` installs,
# under /usr. The run-time dependencies are read off the program by dpkg-shlibdeps (from
# dpkg-dev), so they name exactly the libraries it links: SDL2, Xlib, ncursesw's terminfo part
# (libtinfo), libserialport, libftdi1, libpng, libc, libgcc and libstdc++, with the versions this
# build needs. The README's table of dependencies lists the same (tests/docs/package_depends_test.sh).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellamorvint)
set(CPACK_PACKAGE_VENDOR "Pellamorvint developers")
set(CPACK_PACKAGE_CONTACT "${PELLAMORVINT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test and monitor program for an I/O module on a serial port")
# Debian shows the long description as it stands: lines of at most 79 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Pellamorvint drives a small process-control I/O module (up to 16 digital
I/O words, an 8-bit analogue input and a TTL input) bit by bit through the
handshake lines of a PC serial port, and shows every input and output bit,
the analogue value and the settings on one fixed 640 x 350, 16-colour screen.
It runs in a window (SDL2), in a terminal (ncursesw, also over SSH) or
headless, on a real serial port (libserialport) or on a built-in simulated
module, and can record the lines as a Value Change Dump for PulseView,
GTKWave and sigrok-cli.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories in the package get the usual 0755, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pellamorvint_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The icon theme the desktop entry's icon is installed into; the viewers that read a trace.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pulseview, sigrok-cli, gtkwave")

include(CPack)
