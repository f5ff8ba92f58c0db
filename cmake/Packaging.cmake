# Who and where the project is, for the package, its changelog and the
# AppStream metadata; and `cpack -G DEB` in the build tree:
# amour_VERSION-1_ARCH.deb installing to /usr, its dependencies computed
# from the program by dpkg-shlibdeps (dpkg-dev), and SDL and Xlib, which the
# program loads at run time and so does not link.
set(AMOUR_MAINTAINER "amour maintainers <maintainers@amour.example.org>"
    CACHE STRING "The package's maintainer, as \"Name <address>\": whoever builds and publishes it")
# The project's address (example.org until it has one of its own): its
# homepage, with the gallery's pictures below it; the AppStream id is that
# domain reversed.
set(AMOUR_HOMEPAGE "https://amour.example.org/")
set(AMOUR_APPSTREAM_ID org.example.amour)
# The package's own revision: a second package of the same sources is -2.
set(AMOUR_DEB_VERSION ${PROJECT_VERSION}-1)

set(CPACK_PACKAGE_NAME amour)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the amour authors")
set(CPACK_PACKAGE_CONTACT "${AMOUR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "five-minute real-time demo of fifteen scenes on love and its words")
set(CPACK_PACKAGE_INSTALL_DIRECTORY amour)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${AMOUR_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# 2.0.12: the newest of the SDL functions the program looks up.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.12), libx11-6")
# The summary above is the package's first line; this follows it.
set(CPACK_PACKAGE_DESCRIPTION
"amour draws fifteen scenes on AMOUR, AMOUREUX and AMOUREUSE in software at
320 x 200 in 256 colours, paced at 70 Hz, with software-mixed sound effects
and music. It runs as a 32-bit DOS program on a small virtual PC of its own,
in a window with sound, and can record itself headless to an AVI file (ZMBV
video, PCM sound) that is identical on every machine.")

include(CPack)
