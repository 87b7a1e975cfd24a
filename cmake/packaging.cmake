# The Debian packages: `cpack -G DEB` in a build folder packs what `cmake --install` installs,
# under /usr, in one package per install component:
#   pellamorvint         (component program) the program with the terminal, the serial lines
#                        and bit-bang, the modules of the libraries it loads when it uses them
#                        (libpng, libserialport, libftdi1, libmosquitto: cmake/modules.cmake),
#                        the manual page, the udev rule and the bash completion
#   pellamorvint-window  (component window) the window module, the desktop entry and its icon
# so that a test station or a server without a desktop runs a self-test or a headless run
# without SDL, X11, Wayland or PulseAudio. The program recommends the window's package, which
# depends on exactly this version of the program. Each package's run-time dependencies are read
# off its own files by dpkg-shlibdeps (from dpkg-dev): ncursesw's terminfo part (libtinfo),
# libc, libgcc and libstdc++ for the one, with libpng, libserialport, libftdi1, libmosquitto and
# libmodbus that its modules link, SDL2, Xlib, libc, libgcc and libstdc++ for the other, with the
# versions this build needs; nothing is named by hand. The table of dependencies in
# docs/development.md lists the same (tests/docs/package_depends_test.sh).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellamorvint)
set(CPACK_PACKAGE_VENDOR "Pellamorvint developers")
set(CPACK_PACKAGE_CONTACT "${PELLAMORVINT_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories in the package get the usual 0755, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description below starts with its own summary line. CPack would put one
# summary for all in front of each, unless it is CPack's own default, which it leaves out.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The program. Debian shows the long descriptions as they stand: lines of at most 79 characters.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${PELLAMORVINT_PROGRAM_PACKAGE})
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "test and monitor program for an I/O module on a serial port
Pellamorvint drives a small process-control I/O module (up to 16 digital
I/O words, an 8-bit analogue input and a TTL input) bit by bit through the
handshake lines of a PC serial port, and shows every input and output bit,
the analogue value and the settings on one fixed 640 x 350, 16-colour screen.
It runs in a terminal (ncursesw, also over SSH) or headless, and in a window
with the package ${PELLAMORVINT_WINDOW_PACKAGE}; on a real serial port
(libserialport), an FTDI adapter in bit-bang mode (libftdi1) or a built-in
simulated module. It has a loop-back self-test for scripts, can record
the lines as a Value Change Dump for PulseView, GTKWave and sigrok-cli, and
publishes the module on an MQTT broker for other tools (libmosquitto) and
serves it as a Modbus TCP device to PLCs and SCADA (libmodbus).")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "${PELLAMORVINT_WINDOW_PACKAGE} (= ${PROJECT_VERSION})")
# The viewers that read a trace.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "pulseview, sigrok-cli, gtkwave")

# The window.
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${PELLAMORVINT_WINDOW_PACKAGE})
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
    "window display for Pellamorvint
The window display and keyboard of Pellamorvint, the test and monitor program
for a process-control I/O module on a PC serial port: a module that the
program loads when it shows its 640 x 350, 16-colour screen in a desktop
window (SDL2 on X11 or Wayland), with the desktop entry and its icon.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "pellamorvint (= ${PROJECT_VERSION})")
# The icon theme the desktop entry's icon is installed into.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "hicolor-icon-theme")

include(CPack)
