#!/usr/bin/env bash
# scripts/sql-soak runs the test program of the build it is given, also when a soak before left
# its copy in <build>/sql-soak (that copy was once taken for the test program, removed with the
# folder, and the soak failed with "cannot stat"); it counts the seeds by the suite's seven tests
# per store (three generators against SQLite, the partition check, the index check, the
# equivalent forms and the prepared statements), and a run that reports fewer of them ended
# early; with each seed the table component's differential runs too, its questions counted apart.
# cmake and the test program are stand-ins: the test program writes a report of one statement
# per test and store (of the first STUB_TESTS tests, all seven by default), and of one question
# per store for the table component; the copy left before writes nothing and fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
soak="$root/scripts/sql-soak"
source "$root/scripts/tests/checks.sh"

mkdir -p "$work/bin" "$work/build/dbengine/sql" "$work/build/sql-soak"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/cmake"
touch "$work/build/build.ninja"
cat >"$work/build/dbengine/sql/dbsql_tests" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = "--gtest_filter=Stores/TableComponentDifferential.*" ]; then
  for store in MultiUserFile SingleUserFile Memory; do
    echo "count $store AnswersAsSqlDoes 1" >>"$QUIRVEL_SQL_FUZZ_REPORT"
  done
  exit 0
fi
n=0
for test in AgreesWithSqliteAsMultisets NestedQueriesAgreeWithSqlite GrammarQueriesAgreeWithSqlite \
            GrammarPartitionsAgree GrammarAnswersDoNotDependOnIndexes GrammarEquivalentFormsAgree \
            PreparedStatementsAnswerAsWrittenIn; do
  n=$((n + 1))
  [ "$n" -le "${STUB_TESTS:-7}" ] || break
  for store in MultiUserFile SingleUserFile Memory; do
    echo "count $store $test 1" >>"$QUIRVEL_SQL_FUZZ_REPORT"
  done
done
STUB
printf '#!/usr/bin/env bash\nexit 3\n' >"$work/build/sql-soak/dbsql_tests"
chmod +x "$work/bin/cmake" "$work/build/dbengine/sql/dbsql_tests" "$work/build/sql-soak/dbsql_tests"

# Ten statements per store at one statement per test and seed: two seeds of seven tests.
for run in first second; do
  status=0
  out="$(PATH="$work/bin:$PATH" QUIRVEL_TEST_BUILD="$work/build" QUIRVEL_SQL_SOAK_ROUNDS=1 "$soak" 10 1 2>&1)" || status=$?
  check "the $run soak succeeds" "0" "$status"
  check "the $run soak runs two seeds" "yes" "$(grep -q 'seeds 1\.\.2,' <<<"$out" && echo yes || echo no)"
  check "the $run soak counts the test program's statements" "yes" \
    "$(grep -q 'Memory: 14 statements, 2 table component questions, 0 differences' <<<"$out" && echo yes || echo no)"
  check "the $run soak's runs end as they should" "yes" "$(grep -qx 'runs ended early: 0' <<<"$out" && echo yes || echo no)"
done

# A run that reports only the first two tests ended early, at every seed.
status=0
out="$(PATH="$work/bin:$PATH" QUIRVEL_TEST_BUILD="$work/build" QUIRVEL_SQL_SOAK_ROUNDS=1 STUB_TESTS=2 "$soak" 10 1 2>&1)" ||
  status=$?
check "a soak whose runs end early fails" "1" "$status"
check "the runs that ended early are counted" "yes" "$(grep -qx 'runs ended early: 2' <<<"$out" && echo yes || echo no)"
check "each names the test runs it reported" "yes" \
  "$(grep -q 'the run ended after 6 of 21 test runs' <<<"$out" && echo yes || echo no)"

finish "all checks passed"
