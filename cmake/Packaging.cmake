# Releases: the version stamps on the binaries, the install rules of every
# build, the CMake and pkg-config files for Linux hosts, and the CPack
# packages that scripts/package.sh collects in dist/.
#
# What a package holds (tests/package/check-packages.sh checks it):
#   Windows zip  bin/VadrelTesting.dll, bin/vadrel-host.exe,
#                lib/VadrelTesting.def, lib/libVadrelTesting.dll.a (MinGW),
#                lib/VadrelTesting.lib (MSVC), include/VadrelTesting.h,
#                include/VadrelTesting.pas (Delphi and Free Pascal),
#                examples/, README.md, CHANGELOG.md, LICENSE
#   Linux        lib/libVadrelTesting.so*, lib/cmake/VadrelTesting/,
#                lib/pkgconfig/vadrel-testing.pc, include/VadrelTesting.h,
#                include/VadrelTesting.pas, bin/vadrel-host,
#                share/doc/vadrel-testing/ (README.md, CHANGELOG.md, LICENSE,
#                examples/); the .deb under /usr, with LICENSE as its
#                copyright file and the changelog compressed

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VADREL_VENDOR "The VadrelTesting developers")
set(VADREL_COPYRIGHT "Copyright (c) 2026 ${VADREL_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Testing fiscal-printer driver for point-of-sale programs")
set(VADREL_PACKAGE_CONTACT "vadrel-testing@example.org" CACHE STRING "The address in the Debian package's Maintainer field")

if(WIN32)
  set(VADREL_BIN_DIR bin)
  set(VADREL_LIB_DIR lib)
  set(VADREL_INCLUDE_DIR include)
  set(VADREL_DOC_DIR .)
  set(VADREL_EXAMPLES_DIR examples)
else()
  set(VADREL_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(VADREL_LIB_DIR ${CMAKE_INSTALL_LIBDIR})
  set(VADREL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(VADREL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vadrel-testing)
  set(VADREL_EXAMPLES_DIR ${VADREL_DOC_DIR}/examples)
endif()

# ---------------------------------------------------------------- versions

# The console prints the release it belongs to (vadrel-host --version).
target_compile_definitions(vadrel_host_lib PRIVATE VADREL_HOST_VERSION="${PROJECT_VERSION}")

if(WIN32)
  enable_language(RC)
  # vadrel_version_resource(TARGET FILE_NAME FILE_TYPE DESCRIPTION): the
  # version resource a Windows user sees under the file's properties.
  function(vadrel_version_resource target file_name file_type description)
    set(VADREL_RC_FILE_NAME ${file_name})
    set(VADREL_RC_FILETYPE ${file_type})
    set(VADREL_RC_DESCRIPTION "${description}")
    set(VADREL_RC_INTERNAL_NAME ${target})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/version/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  endfunction()
  vadrel_version_resource(VadrelTesting VadrelTesting.dll VFT_DLL
    "VadrelTesting fiscal printer testing driver")
  vadrel_version_resource(vadrel-host vadrel-host.exe VFT_APP
    "VadrelTesting host console")
else()
  # libVadrelTesting.so.1: the major version changes only when the exports do.
  set_target_properties(VadrelTesting PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# Where an installed console finds the driver when none is beside it.
if(NOT WIN32)
  file(RELATIVE_PATH vadrel_bin_to_lib /prefix/${VADREL_BIN_DIR} /prefix/${VADREL_LIB_DIR})
  target_compile_definitions(vadrel_host_lib PRIVATE
    VADREL_HOST_INSTALLED_DRIVER="${vadrel_bin_to_lib}/libVadrelTesting.so.${PROJECT_VERSION_MAJOR}")
endif()

# ---------------------------------------------------------------- install

if(WIN32)
  install(TARGETS VadrelTesting
    RUNTIME DESTINATION ${VADREL_BIN_DIR}
    ARCHIVE DESTINATION ${VADREL_LIB_DIR})

  # The host's .def: the exports by the names a host's compiler gives them
  # (the 32-bit stdcall ones decorated, as `lib /def:` and dlltool -k expect).
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    get_target_property(vadrel_sources VadrelTesting SOURCES)
    list(FILTER vadrel_sources INCLUDE REGEX "\\.def$")
    list(GET vadrel_sources 0 vadrel_host_def)
    if(NOT IS_ABSOLUTE "${vadrel_host_def}")
      set(vadrel_host_def ${PROJECT_SOURCE_DIR}/${vadrel_host_def})
    endif()
    set(vadrel_dlltool_machine i386:x86-64)
  else()
    set(vadrel_host_def ${PROJECT_BINARY_DIR}/VadrelTesting-import.def)
    set(vadrel_dlltool_machine i386)
  endif()
  install(FILES ${vadrel_host_def} DESTINATION ${VADREL_LIB_DIR} RENAME VadrelTesting.def)

  # An import library for hosts built with Microsoft's compiler, made from
  # the same .def. MinGW's linker reads it as well.
  set(vadrel_msvc_lib ${PROJECT_BINARY_DIR}/msvc/VadrelTesting.lib)
  add_custom_command(OUTPUT ${vadrel_msvc_lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/msvc
    COMMAND ${CMAKE_DLLTOOL} -m ${vadrel_dlltool_machine} --kill-at --input-def ${vadrel_host_def}
            --dllname VadrelTesting.dll --output-lib ${vadrel_msvc_lib}
    DEPENDS ${vadrel_host_def} VadrelTesting
    COMMENT "Making the import library for MSVC-built hosts"
    VERBATIM)
  add_custom_target(vadrel-msvc-import-library ALL DEPENDS ${vadrel_msvc_lib})
  install(FILES ${vadrel_msvc_lib} DESTINATION ${VADREL_LIB_DIR})
else()
  install(TARGETS VadrelTesting EXPORT VadrelTestingTargets
    LIBRARY DESTINATION ${VADREL_LIB_DIR}
    INCLUDES DESTINATION ${VADREL_INCLUDE_DIR})

  # find_package(VadrelTesting 1.0 CONFIG) -> VadrelTesting::VadrelTesting
  set(vadrel_cmake_dir ${VADREL_LIB_DIR}/cmake/VadrelTesting)
  install(EXPORT VadrelTestingTargets NAMESPACE VadrelTesting:: DESTINATION ${vadrel_cmake_dir})
  configure_package_config_file(cmake/VadrelTestingConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/VadrelTestingConfig.cmake
    INSTALL_DESTINATION ${vadrel_cmake_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VadrelTestingConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${PROJECT_BINARY_DIR}/package/VadrelTestingConfig.cmake
    ${PROJECT_BINARY_DIR}/package/VadrelTestingConfigVersion.cmake
    DESTINATION ${vadrel_cmake_dir})

  # pkg-config --cflags --libs vadrel-testing
  file(RELATIVE_PATH VADREL_PC_TO_PREFIX /prefix/${VADREL_LIB_DIR}/pkgconfig /prefix/)
  string(REGEX REPLACE "/$" "" VADREL_PC_TO_PREFIX "${VADREL_PC_TO_PREFIX}")
  configure_file(cmake/vadrel-testing.pc.in ${PROJECT_BINARY_DIR}/package/vadrel-testing.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/vadrel-testing.pc DESTINATION ${VADREL_LIB_DIR}/pkgconfig)
endif()

# The host's declarations: the C header, and the same for Pascal hosts.
install(FILES include/VadrelTesting.h include/VadrelTesting.pas DESTINATION ${VADREL_INCLUDE_DIR})
install(TARGETS vadrel-host RUNTIME DESTINATION ${VADREL_BIN_DIR})
install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${VADREL_DOC_DIR})
install(DIRECTORY examples/ DESTINATION ${VADREL_EXAMPLES_DIR})

# The Debian package's documents follow Debian's rules: the license is the
# copyright file and the change log is compressed. CPack turns this on for
# the DEB generator only (cmake/PackagingPerGenerator.cmake).
install(CODE [[
  if(VADREL_DEBIAN_DOCS)
    set(doc "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/doc/vadrel-testing")
    file(RENAME "${doc}/LICENSE" "${doc}/copyright")
    execute_process(COMMAND gzip -9n "${doc}/CHANGELOG.md" COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME "${doc}/CHANGELOG.md.gz" "${doc}/changelog.gz")
  endif()
]])

# ---------------------------------------------------------------- packages

set(CPACK_PACKAGE_NAME VadrelTesting)
set(CPACK_PACKAGE_VENDOR ${VADREL_VENDOR})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION "It emulates a fiscal printer behind the driver interface of point-of-sale
programs, with the same requests, result codes, events and counters, so that
a program can be developed and tested without the device. The package holds
the library, its C header, CMake and pkg-config files, and the vadrel-host
console, which runs session scripts against the driver.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingPerGenerator.cmake)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(vadrel_platform_name win64)
  else()
    set(vadrel_platform_name win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${vadrel_platform_name})
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_PACKAGE_NAME vadrel-testing)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VADREL_VENDOR} <${VADREL_PACKAGE_CONTACT}>")
  # The library's dependencies are worked out from the binaries themselves.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # The linker cache is refreshed through dpkg's ldconfig trigger.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
endif()
include(CPack)
