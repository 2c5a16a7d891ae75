#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in a folder of their own and runs each one: its seeds
# and kept findings (fuzz/corpus/<name>) are replayed, then new inputs are tried for a bounded time.
# A crash, a leak, any sanitizer report, an input that runs too long or takes too much memory fails
# the script; the input that did it is kept in the findings folder and named in the output.
#
#   ZO_FUZZ_BUILD_DIR  build folder (default build-fuzz/ in the source tree)
#   ZO_FUZZ_SECONDS    time per target, replay included (default 20; 0 replays the seeds only)
#   ZO_FUZZ_JOBS       targets run at once (default: the processor count)
#   ZO_FUZZ_OUT        findings and logs (default: findings/ in the build folder, emptied first)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZO_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${ZO_FUZZ_SECONDS:-20}
jobs=${ZO_FUZZ_JOBS:-$(nproc)}
out=${ZO_FUZZ_OUT:-$build/findings}

"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Fuzz -DZO_FUZZ=ON -DBUILD_TESTING=OFF -DZO_BENCH=OFF >/dev/null
cmake --build "$build" --target zo_fuzz -j "$(nproc)"

# targets.txt: one "<executable> <seed folder>" a line, written when the build folder is configured.
declare -A seeds=()
names=()
while read -r target corpus; do
  [ -n "$target" ] || continue
  name=${target#zo_}
  name=${name%_fuzz}
  names+=("$name")
  seeds[$name]=$top/fuzz/corpus/$corpus
done <"$build/fuzz/targets.txt"
rm -rf "$out"
mkdir -p "$out"
if [ "$seconds" -gt 0 ]; then
  budget=(-max_total_time="$seconds")
else
  budget=(-runs=0)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target; its exit code is libFuzzer's (non-zero for every kind of finding).
run() {
  local name=$1 dir="$out/$1"
  mkdir -p "$dir/new"
  "$build/fuzz/zo_${name}_fuzz" "$dir/new" "${seeds[$name]}" "${budget[@]}" -timeout=30 \
    -rss_limit_mb=2048 -artifact_prefix="$dir/" -print_final_stats=1 >"$dir/log" 2>&1
}

for name in "${names[@]}"; do
  [ -d "${seeds[$name]}" ] || { echo "fuzz: no seeds for $name in ${seeds[$name]}" >&2; exit 1; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (
    rc=0
    run "$name" || rc=$?
    echo "$rc" >"$out/$name/rc"
  ) &
done
wait

failed=()
for name in "${names[@]}"; do
  if [ "$(cat "$out/$name/rc" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name/log" | tail -n 1)
    echo "fuzz: $name ok (${runs:-?} runs)"
  else
    failed+=("$name")
    echo "fuzz: $name FAILED; log $out/$name/log" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$out/$name/log" | head -n 20 >&2 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; keep each input under fuzz/corpus/<name>/ once fixed" >&2
  exit 1
fi
