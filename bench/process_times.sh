#!/usr/bin/env bash
# Whole processes side by side: `qrxnl message 12 X` against `gettext` of
# a text of the same length from the bench's .mo, each run RUNS times on
# one core; prints the mean time per process and the ratio.
#   bench/process_times.sh [BUILD-DIRECTORY] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-200}
qrxnl=$(realpath "$build/tools/qrxnl/qrxnl")
locale_dir=$(realpath "$build/bench/locale")
if [ ! -x "$qrxnl" ] || [ ! -f "$locale_dir/bn/LC_MESSAGES/capibench.mo" ]; then
  echo "usage: bench/process_times.sh [BUILD-DIRECTORY] [RUNS]; build qrxnl and qrx_bench first" >&2
  exit 64
fi
# Both run in an empty directory: qrxnl's drive C: is the current one, and
# a crowded directory would time its listing rather than the tool.
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
cd "$empty"
mean_ns() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs))
}
ours=$(mean_ns taskset -c 3 "$qrxnl" message 12 X)
peer=$(LC_ALL=C.UTF-8 LANGUAGE=bn TEXTDOMAINDIR=$locale_dir mean_ns taskset -c 3 gettext -d capibench BNC0003)
echo "qrxnl message 12 X: $((ours / 1000)) us; gettext: $((peer / 1000)) us; ratio $(awk "BEGIN { printf \"%.2f\", $ours / $peer }")"
