#!/usr/bin/env bash
# The project's tests against any console, or any string module, of this
# description: a report by level and family, and the shortest dialogue
# that shows each difference (kit/uchaine-kit; kit/README).
#
#   bash scripts/conformance.sh [OPTION...] CONSOLE [ARG...]
#   bash scripts/conformance.sh [OPTION...] --module FILE.cpp [FILE...]
#   bash scripts/conformance.sh --class DIR [OPTION...]
#
# Run from any folder: the console's words are taken from where it is run.
# What the kit needs is installed first, as the other scripts do (deps.sh):
# Debian's python3 and pytest-3 always, bubblewrap, libseccomp-dev and g++ for the sandbox
# (but with --no-sandbox); for a module, g++, GoogleTest, and
# clang with its sanitizer and fuzzer libraries, llvm, whose
# llvm-symbolizer gives the sanitizers' reports their functions and lines,
# and valgrind and prlimit (util-linux) for the kit's probe of its blocks.
# A package that cannot be installed is named, and never taken for the submission's fault: without
# python3 or pytest-3 nothing runs (status 3); a module's family that
# lacks its tool is reported "not run" by the kit.
here=$(dirname "$0")
packages=(python3 python3-pytest g++) sandbox_packages=(bubblewrap libseccomp-dev)
# The options as the kit reads them (kit/uchaine_kit/options.py): the words
# after the console are the console's; with --module or --class, the
# options may come among the files. Every option but --module,
# --no-sandbox and --help takes a value, as its next word or after "=".
words=("$@") mixed=
for ((i = 0; i < ${#words[@]}; i++)); do
  case ${words[i]} in
    -h | --help) packages=() sandbox_packages=() && break ;;
    --no-sandbox) sandbox_packages=() ;;
    --module) packages+=(binutils libgtest-dev clang libclang-rt-dev llvm valgrind util-linux) mixed=1 ;;
    # A class may hold modules and consoles' C sources.
    --class | --class=*)
      packages+=(gcc binutils libgtest-dev clang libclang-rt-dev llvm valgrind util-linux) mixed=1
      [ "${words[i]}" != --class ] || i=$((i + 1)) ;;
    --*=*) ;;
    --?*) i=$((i + 1)) ;;
    *) [ -n "$mixed" ] || break ;;
  esac
done
packages+=("${sandbox_packages[@]}")
if [ ${#packages[@]} -gt 0 ] && ! bash "$here/deps.sh" "${packages[@]}"; then
  echo "conformance: some of the packages the kit needs could not be installed (above); it goes on with what there is" >&2
fi
for tool in /usr/bin/python3 /usr/bin/pytest-3; do
  if [ ! -x "$tool" ] && [ "${packages[*]}" ]; then
    echo "conformance: this machine lacks $tool (packages python3, python3-pytest): nothing was run, and no submission is blamed" >&2
    exit 3
  fi
done
# Its usage names the command as it is run from the checkout.
UCHAINE_KIT_COMMAND="bash scripts/conformance.sh" exec /usr/bin/python3 "$here/../kit/uchaine-kit" "$@"
