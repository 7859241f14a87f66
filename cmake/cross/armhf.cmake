# Debian armhf, built with Debian's cross compiler (debian.cmake says how).
set(UCHAINE_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
