# Debian i386, built with Debian's cross compiler (debian.cmake says how).
set(UCHAINE_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
