#!/usr/bin/env bash
# Runs every ```sh block of the given Markdown files as a reader would:
# each in a fresh empty directory of its own, with the built qrxnl first on
# PATH, a home of its own and nothing on standard input. A block fails the
# run when any of its commands fails (bash -e -o pipefail) or when it outlives
# its time. Output samples belong in ```console or ```text blocks; a ```sh
# block whose lines start with a "$ " prompt is refused, since it cannot run
# as written. The source tree must be left as it was found.
#
# Usage: run_examples.sh QRXNL_DIR BUILD_DIR SOURCE_DIR PROGRAM_DIR DOC.md...
#   BUILD_DIR    the build, exported to the blocks as QRX_BUILD
#   PROGRAM_DIR  the assembled 16-bit programs (exported to the blocks as
#                QRX_PROGRAMS), or "" when the emulator is not built: blocks
#                that run a program are then skipped.
set -u
qrxnl_dir=$(cd "$1" && pwd) build_dir=$(cd "$2" && pwd) source_dir=$3
program_dir=
if [[ -n $4 ]] && ! program_dir=$(cd "$4" && pwd); then
  echo "FAIL the program directory $4 is not there"; exit 1
fi
shift 4
block_seconds=${QRX_EXAMPLE_SECONDS:-120}

tree_state() {
  git -C "$source_dir" status --porcelain --untracked-files=all 2>/dev/null
}
before=$(tree_state)

# One record per block: the line its fence opens on, then its text, ended
# by a NUL so that blocks may hold any other character.
extract_blocks() {
  awk '
    /^```sh[ \t]*$/ { inside = 1; start = NR; text = ""; next }
    inside && /^```[ \t]*$/ { inside = 0; printf "%d\n%s%c", start, text, 0; next }
    inside { text = text $0 "\n" }
    END { if (inside) { printf "unclosed ```sh block at line %d\n", start > "/dev/stderr"; exit 1 } }
  ' "$1"
}

failures=0 ran=0 skipped=0
for doc in "$@"; do
  blocks=$(mktemp)
  if ! extract_blocks "$doc" >"$blocks"; then
    echo "FAIL $(basename "$doc"): cannot read its blocks"; failures=$((failures + 1)); rm -f "$blocks"; continue
  fi
  while IFS= read -r -d '' record; do
    line=${record%%$'\n'*}
    text=${record#*$'\n'}
    where="$(basename "$doc"):$line"
    if grep -qE '^\$ ' <<<"$text"; then
      echo "FAIL $where: a \`\`\`sh block with a \"\$ \" prompt cannot run as written (use \`\`\`console)"
      failures=$((failures + 1)); continue
    fi
    if [[ -z $program_dir ]] && grep -qE '(^|[;&|( ])qrxnl run( |$)' <<<"$text"; then
      echo "SKIP $where: runs a 16-bit program, and the emulator is not built"
      skipped=$((skipped + 1)); continue
    fi
    work=$(mktemp -d)
    mkdir "$work/run" "$work/home"
    output=$(cd "$work/run" && env HOME="$work/home" XDG_STATE_HOME="$work/home/state" \
        PATH="$qrxnl_dir:$PATH" QRX_PROGRAMS="$program_dir" QRX_BUILD="$build_dir" \
        timeout --kill-after=5 "$block_seconds" bash -e -o pipefail -c "$text" </dev/null 2>&1)
    status=$?
    ran=$((ran + 1))
    if [[ $status -ne 0 ]]; then
      echo "FAIL $where: status $status$([[ $status -eq 124 ]] && echo " (ran past ${block_seconds} s)")"
      printf '%s\n' "$text" | sed 's/^/  | /'
      printf '%s\n' "$output" | tail -n 20 | sed 's/^/  > /'
      failures=$((failures + 1))
    fi
    rm -rf "$work"
  done <"$blocks"
  rm -f "$blocks"
done

after=$(tree_state)
if [[ $before != "$after" ]]; then
  echo "FAIL the examples changed the source tree:"
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed 's/^/  /'
  failures=$((failures + 1))
fi
echo "$ran blocks ran, $skipped skipped, $failures failed"
[[ $failures -eq 0 && $((ran + skipped)) -gt 0 ]]
