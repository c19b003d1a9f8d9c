# Debian packages (cpack -G DEB in a build folder): braxcso with the program, the plug-in, the
# host library, the man page, the completion and the documents (component Runtime), and
# braxcso-dev with the SDK: headers, CMake package, pkg-config file (component Development).
# Their dependencies come from dpkg-shlibdeps. Configure with -DCMAKE_INSTALL_PREFIX=/usr for the
# Debian layout (multiarch library folder).
set(CPACK_PACKAGE_NAME braxcso)
set(CPACK_PACKAGE_VENDOR "BRAXCSO developers")
set(CPACK_PACKAGE_CONTACT "BRAXCSO developers <braxcso@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "freehand contour correction for a 2D medical-image viewer")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL Runtime Development)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME braxcso)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "freehand contour correction for a 2D medical-image viewer
 The plug-in BRAXCSO redraws part of a contour with a freehand stroke. The package holds the
 plug-in, the host stand-in library MLHost, and the program braxcso, which replays scenes and
 DICOM RT Structure Sets through the plug-in and edits them in a browser.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME braxcso-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "braxcso (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "SDK for contour-processor plug-ins of the braxcso host
 Headers, CMake package (find_package(MLHost)) and pkg-config file (mlhost) of the host stand-in
 MLHost, for building and testing a contour-processor plug-in with braxcso replay --plugin.")
include(CPack)
