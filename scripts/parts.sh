# Sourced by the test commands (scripts/test.sh, scripts/cross.sh): how a
# part runs, how ctest runs quietly in it, and the closing summary.
verdicts=()
failed=0
not_run=0
progress=$(dirname "${BASH_SOURCE[0]}")/progress.py

# watched JOURNAL COMMAND...: COMMAND, its output added to JOURNAL, and
# its status. On a terminal, a line says how far it is while it runs (the
# tests done of all and the one running longest, or the build's
# percentage: scripts/progress.py), erased when it ends; off a terminal,
# nothing more.
watched() {
  local log=$1
  shift
  if [ -t 1 ]; then
    python3 "$progress" "$log" "$@"
  else
    "$@" >>"$log" 2>&1
  fi
}

# part NAME FUNCTION: runs FUNCTION with errexit in a subshell; what it
# writes to $NOTE goes on its summary line, then the part's duration. A
# FUNCTION that ends with status 77 could not run: its note says why.
part() {
  local name=$1 func=$2 rc start=$SECONDS duration
  echo
  echo "== $name"
  NOTE=$(mktemp)
  export NOTE
  (set -e; "$func")
  rc=$?
  duration="($((SECONDS - start)) s)"
  if [ "$rc" -eq 0 ]; then
    verdicts+=("passed  $name$(sed 's/^/: /' "$NOTE") $duration")
  elif [ "$rc" -eq 77 ]; then
    verdicts+=("NOT RUN $name$(sed 's/^/: /' "$NOTE")")
    not_run=$((not_run + 1))
  else
    verdicts+=("FAILED  $name$(sed 's/^/: /' "$NOTE") $duration")
    failed=$((failed + 1))
  fi
  rm -f "$NOTE"
}

# run_ctest JOURNAL CTEST-ARGUMENT...: ctest, quiet when its tests pass (on a
# terminal, a progress line while it runs, erased), its summary line the
# part's note; else what failed. A test that could not
# run here (its SKIP_RETURN_CODE) is counted apart from those that passed,
# which ctest's own line does not do, with what it said last: why.
run_ctest() {
  local log=$1 rc=0
  shift
  : >"$log"
  watched "$log" ctest "$@" || rc=$?
  if [ "$rc" -eq 0 ]; then
    summary_of "$log" | tee "$NOTE"
  else
    grep -v -E '^ *Start +[0-9]+: |Test +#[0-9]+: .* Passed ' "$log"
    summary_of "$log" >"$NOTE"
  fi
  return "$rc"
}

# summary_of LOG: ctest's summary line in LOG; when tests did not run
# (Skipped), "P of N tests passed, F failed, S not run: NAME (WHY), ...",
# each WHY from that test's output in ctest's LastTest.log: a GoogleTest
# case's GTEST_SKIP() message (the lines between its "FILE:LINE: Skipped"
# and "[  SKIPPED ]", blank ones left out, as newer GoogleTests write one
# after the message; or FILE:LINE when it gave none), any other test's
# last line (a test that ends with status 77 says why last).
summary_of() {
  local log=$1 line project_dir not_run_tests total failures n
  line=$(grep -o -E '[0-9]+% tests passed.*' "$log" | tail -n 1) || true
  not_run_tests=$(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  if [ -z "$not_run_tests" ] || [ -z "$line" ]; then
    echo "$line"
    return
  fi
  project_dir=$(sed -n 's/^Test project //p' "$log" | head -n 1)
  total=$(sed -E -n 's/.* out of ([0-9]+).*/\1/p' <<<"$line")
  failures=$(sed -E -n 's/.* ([0-9]+) tests? failed.*/\1/p' <<<"$line")
  n=$(wc -l <<<"$not_run_tests")
  printf '%s of %s tests passed, %s failed, %s not run: %s\n' "$((total - failures - n))" "$total" "$failures" "$n" "$(
    while read -r name; do
      printf '%s (%s)\n' "$name" "$(awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Test: " && $3 == name { here = 1; output = 0; next }
        !here { next }
        !output && /^Output:$/ { getline; output = 1; next }
        !output { next }
        /^<end of output>$/ { here = 0; next }
        skipping && /^\[  SKIPPED \] / { skipping = 0; next }
        skipping { if (NF) why = why (why == "" ? "" : " ") $0; next }
        where == "" && /^[^ ]+:[0-9]+: Skipped$/ { where = $0; sub(/: Skipped$/, "", where); sub(/.*\//, "", where); skipping = 1; next }
        NF { last = $0 }
        END { print (where == "" ? last : (why == "" ? where : why)) }' "$project_dir/Testing/Temporary/LastTest.log" 2>/dev/null)"
    done <<<"$not_run_tests" | paste -s -d ';' | sed 's/;/; /g'
  )"
}

# print_summary [WHAT]: one line per part, then "parts: N passed, N failed" (and
# ", N not run" when a part could not run); status 1 when a part failed.
print_summary() {
  local not_run_note=
  echo
  echo "== summary${1:+ ($1)}"
  printf '%s\n' "${verdicts[@]}"
  [ "$not_run" -eq 0 ] || not_run_note=", $not_run not run"
  echo "parts: $((${#verdicts[@]} - failed - not_run)) passed, $failed failed$not_run_note"
  [ "$failed" -eq 0 ]
}
