# Read by cpack once per generator: the Debian package lays its documents out
# the Debian way (see the install(CODE) in cmake/Packaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_CUSTOM_INSTALL_VARIABLES "VADREL_DEBIAN_DOCS=ON")
endif()
