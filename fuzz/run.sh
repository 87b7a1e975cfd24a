#!/usr/bin/env bash
# Runs the fuzz targets of the `fuzz` preset for a bounded time, in parallel, and fails when any
# of them finds something.
#   fuzz/run.sh [SECONDS] [TARGET...]      default 60 s each, every target
#   FUZZ_JOBS=2 fuzz/run.sh 1800           at most two targets at a time (default 4)
# Each target starts from its seed corpus in fuzz/corpus/<target>/ (only read) and the inputs it
# found in earlier runs (build/fuzz/fuzz-work/<target>/). An input that makes a target fail is
# kept in build/fuzz/fuzz-findings/<target>/ and its log shown; rerun it with
#   build/fuzz/fuzz/fuzz_<target> build/fuzz/fuzz-findings/<target>/crash-...
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
jobs=${FUZZ_JOBS:-4}
build=build/fuzz
# Every target that CMake configured, unless some were named.
if [ ${#targets[@]} -eq 0 ]; then
  [ -f "$build/fuzz/targets.txt" ] || { echo "no fuzz build in $build (cmake --preset fuzz)"; exit 2; }
  IFS=';' read -r -a targets < "$build/fuzz/targets.txt"
fi

run_one() {
  local target=$1
  local work=$build/fuzz-work/$target findings=$build/fuzz-findings/$target
  mkdir -p "$work" "$findings"
  local dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
    "$work" "fuzz/corpus/$target" >"$build/fuzz-$target.log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$target" ] || { echo "no fuzz target $target in $build (cmake --build --preset fuzz)"; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$target" &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  wait "${pids[$i]}"
  status=$?
  log=$build/fuzz-$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  if [ "$status" -eq 0 ]; then
    echo "fuzz $target: clean, ${runs:-?} runs in ${seconds} s (${speed:-?}/s), peak ${rss:-?} MB"
  else
    echo "fuzz $target: FINDING (status $status); input kept in $build/fuzz-findings/$target/"
    tail -n 60 "$log"
    failed=1
  fi
done
exit $failed
