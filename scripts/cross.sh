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
arch_etrangere "$arch" "bash scripts/test.sh"
dpkg --print-foreign-architectures | grep -q -x "$arch" ||
  { echo "cross.sh: dpkg here does not hold $arch; bash scripts/debian.sh RELEASE $arch adds it in a root of its own" >&2; exit 1; }
bash scripts/deps.sh dpkg-dev || exit 1 # dpkg-architecture, which names the triplet
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE)
qemu=$(qemu_paquet)
bash scripts/deps.sh cmake make "g++-$triplet" "libgtest-dev:$arch" "$qemu" python3 python3-pytest \
  dpkg-dev file lintian devscripts debhelper reprotest faketime abigail-tools pkg-config bubblewrap g++ man-db locales || exit 1
mkdir -p build
# ARCH's own C library and libstdc++: dpkg-shlibdeps reads them for the
# packages' dependencies, and the programs run on them (else on the cross
# compiler's: cmake/cross/debian.cmake). Installed before anything is
# built, so that every program of the run has the same ones.
socle=("libc6:$arch" "libstdc++6:$arch" "libgcc-s1:$arch")
socle_la=1
bash scripts/deps.sh "${socle[@]}" >"build/cross-$arch.libraries.log" 2>&1 || socle_la=0
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs UCHAINE_ARCH=$arch
arbre=build/cross-$arch

# What cannot mean anything under qemu-user: a ctest regular expression,
# then the reason, each printed before the tests run. Each must name tests
# of the build, or the part fails: a name that no longer matches would
# hide nothing, and say nothing either.
sautes=(
  '_valgrind$' "valgrind runs programs of this machine's architecture; under qemu it would check qemu, not the console"
  '^conformance_' "the kit is held to its word on this machine's own build: it builds the modules it is given with this machine's compilers, and its model console is the same Python on every architecture"
)

. scripts/parts.sh

# essaie_qemu: the emulator tried on two programs of ARCH before the tests,
# so that its own faults are told apart from the project's. The first does
# what every program here does (a string, formatted output): when it fails,
# no test could mean anything, and the part fails with what it printed.
# The second forks, as one test does, and its child only ends with status
# 3: a qemu whose forked children die (Debian 12's, for arm) leaves that
# test out, with the reason. Both are built as the tests are, -Werror.
essaie_qemu() {
  local d=build/cross-$arch-qemu sortie statut
  read -r -a emulateur < <(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$arbre/CMakeCache.txt" | tr ';' ' ')
  qemu_nom="$(basename "${emulateur[0]}") $("${emulateur[0]}" --version | sed -n 's/^qemu-[^ ]* version \([^ ]*\).*/\1/p')"
  mkdir -p "$d"
  cat >"$d/chaine.cpp" <<'FIN'
#include <cstdio>
#include <string>
int main()
{
    const std::string s = "bonjour, une chaine assez longue pour venir du tas";
    char tampon[80];
    std::snprintf(tampon, sizeof tampon, "%s (%zu)", s.c_str(), s.size());
    std::puts(tampon);
}
FIN
  cat >"$d/fourche.cpp" <<'FIN'
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
int main()
{
    const pid_t enfant = fork();
    if (enfant == 0)
        std::_Exit(3);
    int statut = 0;
    waitpid(enfant, &statut, 0);
    if (WIFSIGNALED(statut))
        std::printf("killed by signal %d\n", WTERMSIG(statut));
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 3 ? 0 : 1;
}
FIN
  "$triplet-g++" -O2 -Wall -Werror -o "$d/chaine" "$d/chaine.cpp"
  "$triplet-g++" -O2 -Wall -Werror -o "$d/fourche" "$d/fourche.cpp"
  if ! sortie=$("${emulateur[@]}" "$d/chaine" 2>&1) || [ "$sortie" != "bonjour, une chaine assez longue pour venir du tas (50)" ]; then
    echo "cross.sh: $qemu_nom cannot run $arch's programs: a program of a few lines ($d/chaine.cpp) printed:"
    sed 's/^/    /' <<<"$sortie"
    return 1
  fi
  statut=0
  sortie=$("${emulateur[@]}" "$d/fourche" 2>&1) || statut=$?
  if [ "$statut" -ne 0 ]; then
    sautes+=('^library_empty_line_or_end_of_input$'
      "$qemu_nom kills the forked child of a program of $arch even when it only calls _Exit ($d/fourche.cpp: $(tail -n 1 <<<"$sortie")), and this test reads in forked children")
  fi
}

# The tests left out, as one ctest regular expression, each shown with its
# reason and the tests it names.
exclus=
saute() {
  local i motif noms
  for ((i = 0; i < ${#sautes[@]}; i += 2)); do
    motif=${sautes[i]}
    noms=$(ctest --test-dir "$arbre" -N -R "$motif" | sed -n 's/^ *Test *#[0-9]*: //p')
    [ -n "$noms" ] || { echo "cross.sh: no test matches '$motif': drop it from the list"; return 1; }
    echo "-- not run under qemu ($(wc -l <<<"$noms") tests, $motif): ${sautes[i + 1]}"
    sed 's/^/     /' <<<"$noms"
    exclus=${exclus:+$exclus|}$motif
  done
}

construit() {
  echo "-- $triplet-g++ with -Werror (cmake --preset cross), then every test under qemu that means something there"
  local journal=build/cross-$arch.log
  : >"$journal"
  { watched "$journal" cmake --preset cross --fresh && watched "$journal" cmake --build --preset cross; } ||
    { tail -n 40 "$journal"; return 1; }
  rm -f "$arbre.qemu"
  essaie_qemu
  if [ "$socle_la" -eq 1 ]; then
    echo "-- the programs run under $qemu_nom on $arch's own C library and libstdc++ (${socle[*]})"
  else
    echo "-- the programs run under $qemu_nom on the cross compiler's C library and libstdc++ (/usr/$triplet: ${socle[*]} cannot be installed)"
  fi
  touch "$arbre.qemu" # the other parts need a build, and an emulator that runs it
  saute
  teste "build/cross-$arch.ctest.log" --preset cross -LE '^(install|packages)$' -E "$exclus" --output-junit ctest.xml
}

# sans_qemu: status 77, and why, when the first part left no build that
# the emulator runs.
sans_qemu() {
  [ ! -e "$arbre.qemu" ] || return 1
  echo "no build, or an emulator that cannot run it (the first part says which)" >"$NOTE"
}

installe() {
  sans_qemu && return 77
  echo "-- installs, static and shared, and programs of their own built against them for $arch (ctest -L install)"
  teste "build/cross-$arch.install.log" --preset cross -L '^install$' --output-junit ctest-install.xml
}

paquets() {
  sans_qemu && return 77
  local noms
  if [ "$socle_la" -eq 0 ]; then
    grep -E '^(E|Err):' "build/cross-$arch.libraries.log" | head -n 3
    noms=$(ctest --test-dir "$arbre" -N -L '^packages$' | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')
    echo "-- not run: $noms"
    echo "${socle[*]} cannot be installed from apt's mirror (above), and dpkg-shlibdeps needs them" >"$NOTE"
    return 77
  fi
  echo "-- the packages for $arch, built again by reprotest and compared, unpacked and run, hardening-check, symbols, fields, ABI, lintian (ctest -L packages)"
  local rc=0
  teste "build/cross-$arch.packages.log" --preset cross -L '^packages$' --output-junit ctest-packages.xml || rc=$?
  garde_paquets "$arbre/tests/packages/packages_built/debs" "$arch"
  return "$rc"
}

part "$arch: $triplet-g++, -Werror, every test under qemu" construit
part "$arch: install, and programs of their own built against it" installe
part "$arch: Debian packages" paquets

resume "$arch, under qemu-user"
