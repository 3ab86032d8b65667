#!/bin/sh
# Inputs per second and resident memory of each fuzz target: a benchmark,
# not a test (it fails only when a fuzzer reports a finding).
#
#   Tests/bench/fuzz-rate.sh [FUZZ_DIR] [SECONDS] [SAMPLE_SECONDS]
#
# FUZZ_DIR holds the fuzzers of the fuzz preset (default
# build/fuzz/Tests/Fuzz); each runs SECONDS (default 30) from an empty
# corpus with a fixed seed, so runs compare. Every SAMPLE_SECONDS (default a
# tenth of the run) the fuzzer's resident memory is sampled; a flat tail
# of samples after warm-up means nothing grows per input. On a shared
# machine inputs/s follows the load; inputs per CPU second (the fuzzer's
# user and system time) does not. Also:
#   cmake --build --preset fuzz --target fuzz-rate
set -eu

dir=${1:-build/fuzz/Tests/Fuzz}
seconds=${2:-30}
sample=${3:-$(( seconds / 10 > 0 ? seconds / 10 : 1 ))}

# CPU seconds of the children waited for so far, from `times` output saved
# to a file (the second line; `times` in a subshell would count its own).
children_cpu() {
  awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); sub("s", "", u[2]); sub("s", "", s[2]);
                 printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$1"
}

found=0
status=0
for exe in "$dir"/*Fuzz; do
  [ -x "$exe" ] || continue
  found=1
  name=$(basename "$exe")
  work=$(mktemp -d)
  mkdir "$work/corpus"
  times >"$work/times-before"
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -seed=1 -artifact_prefix="$work/" \
    "$work/corpus" >"$work/log" 2>&1 &
  pid=$!
  samples=""
  elapsed=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep "$sample"
    elapsed=$((elapsed + sample))
    rss=$(awk '/^VmRSS:/ { printf "%d", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && samples="$samples ${elapsed}s:${rss}"
  done
  if ! wait "$pid"; then
    echo "$name: the fuzzer stopped with a finding; log and artifacts in $work" >&2
    status=1
    continue
  fi
  times >"$work/times-after"
  cpu=$(awk -v a="$(children_cpu "$work/times-after")" -v b="$(children_cpu "$work/times-before")" \
    'BEGIN { printf "%.1f", a - b }')
  rate=$(awk '/stat::average_exec_per_sec:/ { print $2 }' "$work/log")
  inputs=$(awk '/stat::number_of_executed_units:/ { print $2 }' "$work/log")
  peak=$(awk '/stat::peak_rss_mb:/ { print $2 }' "$work/log")
  per_cpu=$(awk -v n="$inputs" -v c="$cpu" 'BEGIN { printf "%d", (c > 0 ? n / c : 0) }')
  echo "$name: $rate inputs/s ($inputs inputs in ${seconds} s), $per_cpu inputs per CPU second" \
    "(${cpu} CPU s), peak RSS $peak MB"
  echo "$name: RSS MB at$samples"
  rm -rf "$work"
done

if [ "$found" = 0 ]; then
  echo "no fuzzers in $dir (configure and build the fuzz preset first)" >&2
  exit 2
fi
exit "$status"
