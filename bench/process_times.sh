#!/usr/bin/env bash
# Whole processes side by side: `qrxnl message 12 X` against `gettext` of
# a text of the same length from the bench's .mo, pinned to one core, in
# ROUNDS rounds that alternate the two so that a change in the machine's
# load falls on both. Each round runs each program RUNS times and takes its
# mean wall time and CPU time per process: the CPU time is perf stat's
# task-clock where perf can count, else the children's user and system
# time as the shell's `times` reports them. Prints the median of the
# rounds for each and the ratios. QRX_NO_PERF=1 takes the shell's times
# even where perf counts; QRX_BENCH_CORE picks the core (3).
#   bench/process_times.sh [BUILD-DIRECTORY] [RUNS] [ROUNDS]
set -euo pipefail
build=${1:-build}
runs=${2:-100}
rounds=${3:-5}
qrxnl=$(realpath "$build/tools/qrxnl/qrxnl")
locale_dir=$(realpath "$build/bench/locale")
if [ ! -x "$qrxnl" ] || [ ! -f "$locale_dir/bn/LC_MESSAGES/capibench.mo" ]; then
  echo "usage: bench/process_times.sh [BUILD-DIRECTORY] [RUNS] [ROUNDS]; build qrxnl and qrx_bench first" >&2
  exit 64
fi
# The whole script on one core, so that no run pays for a taskset of its own.
if [ -z "${QRX_PROCESS_TIMES_PINNED:-}" ] && command -v taskset >/dev/null; then
  QRX_PROCESS_TIMES_PINNED=1 exec taskset -c "${QRX_BENCH_CORE:-3}" "$0" "$@"
fi
# Both run in an empty directory: qrxnl's drive C: is the current one, and
# a crowded directory would time its listing rather than the tool.
empty=$(mktemp -d)
scratch=$(mktemp)
trap 'rmdir "$empty"; rm -f "$scratch"' EXIT
cd "$empty"

use_perf=
if [ -z "${QRX_NO_PERF:-}" ] && command -v perf >/dev/null && perf stat -x, -e task-clock -- true >/dev/null 2>&1; then use_perf=1; fi

# The children's user plus system time so far, in microseconds, into
# children_us, from `times` (its second line: "0m0.123s 0m0.045s"). Neither
# may run in a subshell, which has no children of its own: `times` writes
# to a file, and the result is a variable.
children_us=0
count_children() {
  times >"$scratch"
  children_us=$(awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%d\n", t * 1000000 }' "$scratch")
}

# "WALL_NS CPU_NS": the mean per run of the command, RUNS runs.
measure() {
  local start end cpu_ns before after
  count_children
  before=$children_us
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  count_children
  after=$children_us
  cpu_ns=$(((after - before) * 1000 / runs))
  if [ -n "$use_perf" ]; then
    perf stat -x, -e task-clock -r "$runs" -- "$@" >/dev/null 2>"$scratch"
    cpu_ns=$(awk -F, '$3 ~ /^task-clock/ { printf "%d\n", $1 * 1000000 }' "$scratch")
  fi
  echo "$(((end - start) / runs)) $cpu_ns"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours_wall=() ours_cpu=() peer_wall=() peer_cpu=()
for ((round = 0; round < rounds; round++)); do
  read -r w c < <(measure "$qrxnl" message 12 X)
  ours_wall+=("$w") ours_cpu+=("$c")
  read -r w c < <(LC_ALL=C.UTF-8 LANGUAGE=bn TEXTDOMAINDIR=$locale_dir measure gettext -d capibench BNC0003)
  peer_wall+=("$w") peer_cpu+=("$c")
done
ow=$(printf '%s\n' "${ours_wall[@]}" | median) oc=$(printf '%s\n' "${ours_cpu[@]}" | median)
pw=$(printf '%s\n' "${peer_wall[@]}" | median) pc=$(printf '%s\n' "${peer_cpu[@]}" | median)
source="user+system time of the children"
[ -n "$use_perf" ] && source="perf stat task-clock"
echo "CPU ($source): qrxnl message 12 X $((oc / 1000)) us; gettext $((pc / 1000)) us;" \
  "ratio $(awk "BEGIN { printf \"%.2f\", $oc / $pc }")"
echo "wall: qrxnl message 12 X $((ow / 1000)) us; gettext $((pw / 1000)) us; ratio $(awk "BEGIN { printf \"%.2f\", $ow / $pw }")"
echo "(medians of $rounds rounds of $runs runs each, alternating, on one core)"
