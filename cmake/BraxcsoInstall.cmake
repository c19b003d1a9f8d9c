# What an install adds beside the targets' own rules: the SDK's CMake package and pkg-config file
# (component Development), the documents, the man page and the bash completion (Runtime).
include(CMakePackageConfigHelpers)

# MLHost::Plugin: what a plug-in links.
add_library(MLHostPlugin INTERFACE)
target_link_libraries(MLHostPlugin INTERFACE MLHost)
# Clang's sanitizer runtimes live in the executable, so a clang sanitizer build (the fuzz preset)
# leaves the check out, as for libBRAXCSO.so.
if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize"))
  target_link_options(MLHostPlugin INTERFACE LINKER:--no-undefined)
endif()
set_target_properties(MLHostPlugin PROPERTIES EXPORT_NAME Plugin)
add_library(MLHost::MLHost ALIAS MLHost)
add_library(MLHost::Plugin ALIAS MLHostPlugin)
install(TARGETS MLHostPlugin EXPORT MLHostTargets COMPONENT Development)

install(EXPORT MLHostTargets NAMESPACE MLHost:: DESTINATION ${BRAXCSO_SDK_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MLHostConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/MLHostConfig.cmake INSTALL_DESTINATION ${BRAXCSO_SDK_CMAKE_DIR})
# The soname changes with the major version, and so does the package's compatibility.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/MLHostConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/MLHostConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/MLHostConfigVersion.cmake
  DESTINATION ${BRAXCSO_SDK_CMAKE_DIR} COMPONENT Development)

set(BRAXCSO_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH BRAXCSO_PC_TO_PREFIX "/prefix/${BRAXCSO_PC_DIR}" "/prefix")
configure_file(${CMAKE_CURRENT_LIST_DIR}/mlhost.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mlhost.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mlhost.pc DESTINATION ${BRAXCSO_PC_DIR}
  COMPONENT Development)

# The documents, the scene schema and the example scenes.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime
  PATTERN "man" EXCLUDE)
# What braxcso dicom-phantom and a replay write into Examples/dicom stays out.
install(DIRECTORY Examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Runtime
  PATTERN ".gitignore" EXCLUDE PATTERN "*.dcm" EXCLUDE REGEX "/dicom/ct$" EXCLUDE)
configure_file(docs/man/braxcso.1.in ${CMAKE_CURRENT_BINARY_DIR}/braxcso.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/braxcso.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT Runtime)
install(FILES docs/man/braxcso.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME braxcso
  COMPONENT Runtime)
