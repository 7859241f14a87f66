#!/usr/bin/env bash
# release_debian (scripts/common.sh), which names the release a package
# test makes its roots of, on systems made here, each a folder with what it
# reads: os-release, the Release files of apt's lists and apt's sources.
# Unstable says testing's codename in os-release: only apt tells it, by
# its lists or, where they were cleaned away, by its sources.
set -euo pipefail
src=$1
. "$src/scripts/common.sh"
script_name=packages_release
failures=0 n=0

# make_system DIR OS-RELEASE LISTS SOURCES: DIR made anew, with
# - OS-RELEASE: "ID CODENAME" (ID - for none, as testing and unstable
#   have), or "" for an os-release that names no release;
# - LISTS: Release files, each ORIGIN:SUITE:CODENAME, space-separated;
# - SOURCES: apt sources, each KIND:SUITE[,SUITE...], ';'-separated, KIND
#   list (sources.list), d-list (sources.list.d/*.list), deb822, deb822-off
#   (a deb822 source with Enabled: no) or deb-src (sources.list, deb-src).
make_system() {
  local r=$1 os=$2 lists=$3 sources=$4 l s kind suites n=0
  rm -rf "$r" && mkdir -p "$r/etc/apt/sources.list.d" "$r/var/lib/apt/lists"
  if [ -n "$os" ]; then
    read -r id code <<<"$os"
    {
      echo 'PRETTY_NAME="Debian GNU/Linux"'
      echo 'ID=debian'
      [ "$id" = - ] || echo "VERSION_ID=\"$id\""
      echo "VERSION_CODENAME=$code"
    } >"$r/etc/os-release"
  else
    printf 'PRETTY_NAME="Linux"\nID=linux\n' >"$r/etc/os-release"
  fi
  for l in $lists; do
    IFS=: read -r origin suite code <<<"$l"
    n=$((n + 1))
    # As apt keeps them: signed inline, the fields after the header.
    printf -- '-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\nOrigin: %s\nLabel: %s\nSuite: %s\nCodename: %s\nDate: Sat, 02 Jan 2027 00:00:00 UTC\nSHA256:\n 0123 42 main/binary-amd64/Packages\n-----BEGIN PGP SIGNATURE-----\n\n-----END PGP SIGNATURE-----\n' \
      "$origin" "$origin" "$suite" "$code" >"$r/var/lib/apt/lists/miroir${n}_dists_${code}_InRelease"
  done
  IFS=';' read -r -a s <<<"$sources"
  for l in "${s[@]}"; do
    [ -n "$l" ] || continue
    kind=${l%%:*} suites=${l#*:}
    case $kind in
    list) echo "deb http://miroir.invalid/debian ${suites//,/ } main" >>"$r/etc/apt/sources.list" ;;
    deb-src) echo "deb-src http://miroir.invalid/debian ${suites//,/ } main" >>"$r/etc/apt/sources.list" ;;
    d-list) echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://miroir.invalid/debian ${suites//,/ } main" \
      >>"$r/etc/apt/sources.list.d/autre.list" ;;
    deb822 | deb822-off)
      {
        echo "Types: deb"
        echo "URIs: http://miroir.invalid/debian"
        echo "Suites: ${suites//,/ }"
        echo "Components: main"
        [ "$kind" = deb822 ] || echo "Enabled: no"
        echo
      } >>"$r/etc/apt/sources.list.d/debian.sources"
      ;;
    *) echo "packages_release: no such kind of source: $kind" >&2; exit 2 ;;
    esac
  done
}

# expect NAME EXPECTED OS-RELEASE LISTS SOURCES: release_debian on that
# system gives EXPECTED (! for: fails, with one line on stderr).
expect() {
  local name=$1 expected=$2 r=$PWD/$1 got rc=0
  n=$((n + 1))
  make_system "$r" "$3" "$4" "$5"
  got=$(release_debian "$r" 2>"$r.err") || rc=$?
  if [ "$expected" = '!' ]; then
    if [ "$rc" -eq 0 ] || [ "$(wc -l <"$r.err")" -ne 1 ]; then
      echo "$name: release_debian gave \"$got\" (status $rc, $(wc -l <"$r.err") lines on stderr), not a failure with one line" >&2
      failures=$((failures + 1))
    fi
  elif [ "$rc" -ne 0 ] || [ "$got" != "$expected" ]; then
    echo "$name: release_debian gave \"$got\" (status $rc: $(cat "$r.err")), not $expected" >&2
    failures=$((failures + 1))
  fi
}

sid=Debian:unstable:sid
# name                       expected  os-release       lists                                        sources
expect 12                       bookworm  "12 bookworm"    "Debian:stable:bookworm"                     "deb822:bookworm,bookworm-updates"
expect 12-no-lists              bookworm  "12 bookworm"    ""                                           "list:bookworm"
expect 13                       trixie    "13 trixie"      "Debian:stable:trixie Debian:stable-security:trixie-security" "deb822:trixie"
expect 13-with-sid-beside       trixie    "13 trixie"      "Debian:stable:trixie $sid"                  "deb822:trixie,sid"
expect testing                  forky     "- forky"        "Debian:testing:forky"                       "deb822:forky"
expect unstable                 sid       "- forky"        "$sid"                                       "deb822:sid"
expect unstable-by-suite-name   sid       "- forky"        "Debian:unstable:sid"                        "list:unstable"
expect unstable-experimental    sid       "- forky"        "Debian:experimental:rc-buggy $sid"          "deb822:sid,experimental"
expect unstable-others-lists    sid       "- forky"        "Nodesource:nodistro:nodistro"               "d-list:sid"
expect testing-others-lists     forky     "- forky"        "Nodesource:nodistro:nodistro"               "d-list:forky"
expect unstable-no-lists-deb822 sid       "- forky"        ""                                           "deb822:unstable"
expect unstable-no-lists-list   sid       "- forky"        ""                                           "list:sid"
expect unstable-no-lists-dlist  sid       "- forky"        ""                                           "d-list:sid"
expect testing-no-lists         forky     "- forky"        ""                                           "deb822:forky,forky-updates"
expect testing-sid-disabled     forky     "- forky"        ""                                           "deb822:forky;deb822-off:sid"
expect testing-sid-source-only  forky     "- forky"        ""                                           "list:forky;deb-src:sid"
expect testing-nothing          forky     "- forky"        ""                                           ""
expect no-codename              '!'       ""               "$sid"                                       "deb822:sid"
[ "$failures" -eq 0 ] || exit 1
echo "release_debian: $n systems, each its release"
