# Debian riscv64, built with Debian's cross compiler (debian.cmake says how).
set(UCHAINE_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
