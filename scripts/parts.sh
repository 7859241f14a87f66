# Sourced by the test commands (scripts/test.sh, scripts/cross.sh): how a
# part runs, how ctest runs quietly in it, and the closing summary.
verdicts=()
echoues=0
nonlances=0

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

# teste JOURNAL CTEST-ARGUMENT...: ctest, quiet when its tests pass, its
# summary line the part's note; else what failed.
teste() {
  local journal=$1
  shift
  if ctest "$@" >"$journal" 2>&1; then
    grep -o -E '[0-9]+% tests passed.*' "$journal" | tee "$NOTE"
  else
    grep -v -E '^ *Start +[0-9]+: |Test +#[0-9]+: .* Passed ' "$journal"
    grep -o -E '[0-9]+% tests passed.*' "$journal" >"$NOTE"
    return 1
  fi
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
