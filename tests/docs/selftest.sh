#!/usr/bin/env bash
# The example runner judged on blocks of known outcome: each failing block is
# named by its line with its own error, the passing ones are not, a hang is
# cut short, a block that runs a program is skipped when none are built, and
# a file left in the checkout fails the run.
# Usage: selftest.sh RUNNER QRXNL_DIR
set -u
runner=$1 qrxnl_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
start=$SECONDS
# A checkout of its own, with its build inside it, for the runner to guard.
git init -q "$scratch/tree" && mkdir "$scratch/tree/build"
output=$(QRX_EXAMPLE_SECONDS=2 "$runner" "$qrxnl_dir" "$scratch/tree/build" "$scratch/tree" "" \
  "$here/data/examples_fixture.md" 2>&1)
status=$?
printf '%s\n' "$output"
fail() { echo "selftest: $*"; exit 1; }
[[ $status -ne 0 ]] || fail "the runner passed blocks that fail"
failed=$(grep -o '^FAIL examples_fixture.md:[0-9]*' <<<"$output" | cut -d: -f2 | tr '\n' ' ')
[[ $failed == "16 23 29 35 " ]] || fail "failing blocks reported at lines '$failed', expected '16 23 29 35 '"
grep -q '^6 blocks ran, 1 skipped, 5 failed$' <<<"$output" || fail "wrong tally"
grep -q '^FAIL the examples changed the source tree' <<<"$output" &&
  grep -q '^  > ?? stray.txt' <<<"$output" || fail "the file left in the checkout is not named"
grep -q '^SKIP examples_fixture.md:48: runs a 16-bit program' <<<"$output" || fail "the program block is not skipped"
grep -q "^  > .*no-such-file-here" <<<"$output" || fail "the failing command's own error is not shown"
grep -q 'ran past 2 s' <<<"$output" || fail "the hang is not named as one"
(( SECONDS - start < 30 )) || fail "the hanging block was not cut short"
# With programs built, a block that runs one is run, with QRX_PROGRAMS set.
mkdir "$scratch/programs"
output=$("$runner" "$qrxnl_dir" "$scratch/tree/build" "$scratch/tree" "$scratch/programs" \
  "$here/data/programs_fixture.md" 2>&1) || fail "the program block failed: $output"
grep -q '^1 blocks ran, 0 skipped, 0 failed$' <<<"$output" || fail "the program block did not run: $output"

# A fence never closed is a failure, not a block silently left out.
output=$("$runner" "$qrxnl_dir" "$scratch/tree/build" "$scratch/tree" "" "$here/data/unclosed_fixture.md" 2>&1) &&
  fail "an unclosed block passed"
grep -q '^FAIL unclosed_fixture.md: cannot read its blocks' <<<"$output" || fail "the unclosed block is not named: $output"
echo "selftest: passed"
