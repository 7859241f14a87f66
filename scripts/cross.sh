#!/usr/bin/env bash
# bash scripts/cross.sh ARCH: the test command for a Debian architecture
# other than this machine's (i386, s390x, arm64...), in a system whose dpkg
# holds ARCH too (scripts/debian.sh RELEASE ARCH makes one, and runs this
# there); it refuses to add a foreign architecture to dpkg itself. Parts,
# as scripts/test.sh has them, each to its end:
# - the cross preset (Debian's g++-TRIPLET, cmake/cross/ARCH.cmake), and
#   every test that means something under qemu-user; those that do not are
#   named, with the reason, before it starts;
# - the install family on that build: its trees are built with the same
#   toolchain and their programs run under the same emulator;
# - the packages family: the packages for ARCH (dpkg-buildpackage -a ARCH),
#   built again by reprotest and compared,
#   unpacked, their console run, hardening-check, the symbols file and
#   lintian --pedantic. dpkg-shlibdeps finds their dependencies in ARCH's
#   own C library and libstdc++ (libc6:ARCH...), installed for it; where
#   apt cannot have them from its mirror, the part is not run, and says
#   why and which tests it leaves out.
# Ends with one line per part and "parts: N passed, N failed" (", N not
# run" when a part could not run).
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: bash scripts/cross.sh ARCH (i386, s390x, arm64...)" >&2; exit 2; }
arch=$1
. scripts/common.sh
require_foreign_arch "$arch" "bash scripts/test.sh"
dpkg --print-foreign-architectures | grep -q -x "$arch" ||
  { echo "cross.sh: dpkg here does not hold $arch; bash scripts/debian.sh RELEASE $arch adds it in a root of its own" >&2; exit 1; }
bash scripts/deps.sh dpkg-dev || exit 1 # dpkg-architecture, which names the triplet
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE)
qemu=$(qemu_package)
bash scripts/deps.sh cmake make "g++-$triplet" "libgtest-dev:$arch" "$qemu" python3 python3-pytest \
  dpkg-dev file lintian devscripts debhelper reprotest faketime abigail-tools pkg-config bubblewrap g++ man-db locales || exit 1
mkdir -p build
# ARCH's own C library and libstdc++: dpkg-shlibdeps reads them for the
# packages' dependencies, and the programs run on them (else on the cross
# compiler's: cmake/cross/debian.cmake). Installed before anything is
# built, so that every program of the run has the same ones.
base_libs=("libc6:$arch" "libstdc++6:$arch" "libgcc-s1:$arch")
base_libs_installed=1
bash scripts/deps.sh "${base_libs[@]}" >"build/cross-$arch.libraries.log" 2>&1 || base_libs_installed=0
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs UCHAINE_ARCH=$arch
tree=build/cross-$arch

# What cannot mean anything under qemu-user: a ctest regular expression,
# then the reason, each printed before the tests run. Each must name tests
# of the build, or the part fails: a name that no longer matches would
# hide nothing, and say nothing either.
skipped=(
  '_valgrind$' "valgrind runs programs of this machine's architecture; under qemu it would check qemu, not the console"
  '^conformance_' "the kit is held to its word on this machine's own build: it builds the modules it is given with this machine's compilers, and its model console is the same Python on every architecture"
)

. scripts/parts.sh

# try_qemu: the emulator tried on two programs of ARCH before the tests,
# so that its own faults are told apart from the project's. The first does
# what every program here does (a string, formatted output): when it fails,
# no test could mean anything, and the part fails with what it printed.
# The second forks, as one test does, and its child only ends with status
# 3: a qemu whose forked children die (Debian 12's, for arm) leaves that
# test out, with the reason. Both are built as the tests are, -Werror.
try_qemu() {
  local d=build/cross-$arch-qemu output status
  read -r -a emulator < <(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$tree/CMakeCache.txt" | tr ';' ' ')
  qemu_name="$(basename "${emulator[0]}") $("${emulator[0]}" --version | sed -n 's/^qemu-[^ ]* version \([^ ]*\).*/\1/p')"
  mkdir -p "$d"
  cat >"$d/chaine.cpp" <<'EOF'
#include <cstdio>
#include <string>
int main()
{
    const std::string s = "bonjour, une chaine assez longue pour venir du tas";
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%s (%zu)", s.c_str(), s.size());
    std::puts(buffer);
}
EOF
  cat >"$d/fourche.cpp" <<'EOF'
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
int main()
{
    const pid_t child = fork();
    if (child == 0)
        std::_Exit(3);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        std::printf("killed by signal %d\n", WTERMSIG(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 3 ? 0 : 1;
}
EOF
  "$triplet-g++" -O2 -Wall -Werror -o "$d/chaine" "$d/chaine.cpp"
  "$triplet-g++" -O2 -Wall -Werror -o "$d/fourche" "$d/fourche.cpp"
  if ! output=$("${emulator[@]}" "$d/chaine" 2>&1) || [ "$output" != "bonjour, une chaine assez longue pour venir du tas (50)" ]; then
    echo "cross.sh: $qemu_name cannot run $arch's programs: a program of a few lines ($d/chaine.cpp) printed:"
    sed 's/^/    /' <<<"$output"
    return 1
  fi
  status=0
  output=$("${emulator[@]}" "$d/fourche" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    skipped+=('^library_empty_line_or_end_of_input$'
      "$qemu_name kills the forked child of a program of $arch even when it only calls _Exit ($d/fourche.cpp: $(tail -n 1 <<<"$output")), and this test reads in forked children")
  fi
}

# The tests left out, as one ctest regular expression, each shown with its
# reason and the tests it names.
excluded=
list_skipped() {
  local i pattern names
  for ((i = 0; i < ${#skipped[@]}; i += 2)); do
    pattern=${skipped[i]}
    names=$(ctest --test-dir "$tree" -N -R "$pattern" | sed -n 's/^ *Test *#[0-9]*: //p')
    [ -n "$names" ] || { echo "cross.sh: no test matches '$pattern': drop it from the list"; return 1; }
    echo "-- not run under qemu ($(wc -l <<<"$names") tests, $pattern): ${skipped[i + 1]}"
    sed 's/^/     /' <<<"$names"
    excluded=${excluded:+$excluded|}$pattern
  done
}

cross_build() {
  echo "-- $triplet-g++ with -Werror (cmake --preset cross), then every test under qemu that means something there"
  local log=build/cross-$arch.log
  : >"$log"
  { watched "$log" cmake --preset cross --fresh && watched "$log" cmake --build --preset cross; } ||
    { tail -n 40 "$log"; return 1; }
  rm -f "$tree.qemu"
  try_qemu
  if [ "$base_libs_installed" -eq 1 ]; then
    echo "-- the programs run under $qemu_name on $arch's own C library and libstdc++ (${base_libs[*]})"
  else
    echo "-- the programs run under $qemu_name on the cross compiler's C library and libstdc++ (/usr/$triplet: ${base_libs[*]} cannot be installed)"
  fi
  touch "$tree.qemu" # the other parts need a build, and an emulator that runs it
  list_skipped
  run_ctest "build/cross-$arch.ctest.log" --preset cross -LE '^(install|packages)$' -E "$excluded" --output-junit ctest.xml
}

# no_qemu: status 77, and why, when the first part left no build that
# the emulator runs.
no_qemu() {
  [ ! -e "$tree.qemu" ] || return 1
  echo "no build, or an emulator that cannot run it (the first part says which)" >"$NOTE"
}

installs() {
  no_qemu && return 77
  echo "-- installs, static and shared, and programs of their own built against them for $arch (ctest -L install)"
  run_ctest "build/cross-$arch.install.log" --preset cross -L '^install$' --output-junit ctest-install.xml
}

packages() {
  no_qemu && return 77
  local names
  if [ "$base_libs_installed" -eq 0 ]; then
    grep -E '^(E|Err):' "build/cross-$arch.libraries.log" | head -n 3
    names=$(ctest --test-dir "$tree" -N -L '^packages$' | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')
    echo "-- not run: $names"
    echo "${base_libs[*]} cannot be installed from apt's mirror (above), and dpkg-shlibdeps needs them" >"$NOTE"
    return 77
  fi
  echo "-- the packages for $arch, built again by reprotest and compared, unpacked and run, hardening-check, symbols, fields, ABI, lintian (ctest -L packages)"
  local rc=0
  run_ctest "build/cross-$arch.packages.log" --preset cross -L '^packages$' --output-junit ctest-packages.xml || rc=$?
  keep_packages "$tree/tests/packages/packages_built/debs" "$arch"
  return "$rc"
}

part "$arch: $triplet-g++, -Werror, every test under qemu" cross_build
part "$arch: install, and programs of their own built against it" installs
part "$arch: Debian packages" packages

print_summary "$arch, under qemu-user"
