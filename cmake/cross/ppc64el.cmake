# Debian ppc64el, built with Debian's cross compiler (debian.cmake says how).
set(UCHAINE_ARCH ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
