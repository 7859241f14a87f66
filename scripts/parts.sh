# Sourced by the test commands (scripts/test.sh, scripts/cross.sh): how a
# part runs, how ctest runs quietly in it, and the closing summary.
verdicts=()
echoues=0
nonlances=0
progress=$(dirname "${BASH_SOURCE[0]}")/progress.py

# watched JOURNAL COMMAND...: COMMAND, its output added to JOURNAL, and
# its status. On a terminal, a line says how far it is while it runs (the
# tests done of all and the one running longest, or the build's
# percentage: scripts/progress.py), erased when it ends; off a terminal,
# nothing more.
watched() {
  local journal=$1
  shift
  if [ -t 1 ]; then
    python3 "$progress" "$journal" "$@"
  else
    "$@" >>"$journal" 2>&1
  fi
}

# part NAME FUNCTION: runs FUNCTION with errexit in a subshell; what it
# writes to $NOTE goes on its summary line, then the part's duration. A
# FUNCTION that ends with status 77 could not run: its note says why.
part() {
  local nom=$1 fonction=$2 rc debut=$SECONDS duree
  echo
  echo "== $nom"
  NOTE=$(mktemp)
  export NOTE
  (set -e; "$fonction")
  rc=$?
  duree="($((SECONDS - debut)) s)"
  if [ "$rc" -eq 0 ]; then
    verdicts+=("passed  $nom$(sed 's/^/: /' "$NOTE") $duree")
  elif [ "$rc" -eq 77 ]; then
    verdicts+=("NOT RUN $nom$(sed 's/^/: /' "$NOTE")")
    nonlances=$((nonlances + 1))
  else
    verdicts+=("FAILED  $nom$(sed 's/^/: /' "$NOTE") $duree")
    echoues=$((echoues + 1))
  fi
  rm -f "$NOTE"
}

# teste JOURNAL CTEST-ARGUMENT...: ctest, quiet when its tests pass (on a
# terminal, a progress line while it runs, erased), its summary line the
# part's note; else what failed. A test that could not
# run here (its SKIP_RETURN_CODE) is counted apart from those that passed,
# which ctest's own line does not do, with what it said last: why.
teste() {
  local journal=$1 rc=0
  shift
  : >"$journal"
  watched "$journal" ctest "$@" || rc=$?
  if [ "$rc" -eq 0 ]; then
    bilan "$journal" | tee "$NOTE"
  else
    grep -v -E '^ *Start +[0-9]+: |Test +#[0-9]+: .* Passed ' "$journal"
    bilan "$journal" >"$NOTE"
  fi
  return "$rc"
}

# bilan JOURNAL: ctest's summary line in JOURNAL; when tests did not run
# (Skipped), "P of N tests passed, F failed, S not run: NAME (WHY), ...",
# each WHY from that test's output in ctest's LastTest.log: a GoogleTest
# case's GTEST_SKIP() message (the lines between its "FILE:LINE: Skipped"
# and "[  SKIPPED ]", or FILE:LINE when it gave none), any other test's
# last line (a test that ends with status 77 says why last).
bilan() {
  local journal=$1 ligne arbre non_lances total echecs n
  ligne=$(grep -o -E '[0-9]+% tests passed.*' "$journal" | tail -n 1) || true
  non_lances=$(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$journal")
  if [ -z "$non_lances" ] || [ -z "$ligne" ]; then
    echo "$ligne"
    return
  fi
  arbre=$(sed -n 's/^Test project //p' "$journal" | head -n 1)
  total=$(sed -E -n 's/.* out of ([0-9]+).*/\1/p' <<<"$ligne")
  echecs=$(sed -E -n 's/.* ([0-9]+) tests? failed.*/\1/p' <<<"$ligne")
  n=$(wc -l <<<"$non_lances")
  printf '%s of %s tests passed, %s failed, %s not run: %s\n' "$((total - echecs - n))" "$total" "$echecs" "$n" "$(
    while read -r nom; do
      printf '%s (%s)\n' "$nom" "$(awk -v name="$nom" '
        $0 ~ "^[0-9]+/[0-9]+ Test: " && $3 == name { here = 1; output = 0; next }
        !here { next }
        !output && /^Output:$/ { getline; output = 1; next }
        !output { next }
        /^<end of output>$/ { here = 0; next }
        skipping && /^\[  SKIPPED \] / { skipping = 0; next }
        skipping { why = why (why == "" ? "" : " ") $0; next }
        where == "" && /^[^ ]+:[0-9]+: Skipped$/ { where = $0; sub(/: Skipped$/, "", where); sub(/.*\//, "", where); skipping = 1; next }
        NF { last = $0 }
        END { print (where == "" ? last : (why == "" ? where : why)) }' "$arbre/Testing/Temporary/LastTest.log" 2>/dev/null)"
    done <<<"$non_lances" | paste -s -d ';' | sed 's/;/; /g'
  )"
}

# resume [WHAT]: one line per part, then "parts: N passed, N failed" (and
# ", N not run" when a part could not run); status 1 when a part failed.
resume() {
  local reste=
  echo
  echo "== summary${1:+ ($1)}"
  printf '%s\n' "${verdicts[@]}"
  [ "$nonlances" -eq 0 ] || reste=", $nonlances not run"
  echo "parts: $((${#verdicts[@]} - echoues - nonlances)) passed, $echoues failed$reste"
  [ "$echoues" -eq 0 ]
}
