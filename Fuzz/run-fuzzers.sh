#!/usr/bin/env bash
# Runs every libFuzzer target under ASan and UBSan.
#
#   Fuzz/run-fuzzers.sh [BUILD_DIR]                 the fixed run: same work on every machine
#   Fuzz/run-fuzzers.sh --explore SECONDS [BUILD_DIR]  an exploratory run on every core
#
# The fixed run (the test command's) gives each target a fixed number of shards, each with its own
# fixed seed and a fixed count of executions, so that a run fails only for what the code does, not
# for how long it ran or how many cores the machine has: more cores only finish it sooner. The
# exploratory run starts one worker per core for each target in turn, with fresh random seeds, for
# SECONDS each; use it to look for new finds (docs/reliability.md). FUZZ_TARGETS="geometry dicom"
# picks targets, and FUZZ_WORKERS the workers of an exploratory run (default: one per core), so
# that several targets can explore side by side on a share of the cores each.
#
# Builds the "fuzz" preset's targets (clang 14) unless BUILD_DIR already holds them (set
# FUZZ_REBUILD=0 to skip the build). Every shard starts from a scratch copy of the committed
# corpus, which is never rewritten. A crash, a sanitizer report or a broken invariant fails the
# script; the failing input is left as <target>-<shard>-crash-* in the work folder and its path
# printed: minimise it (-minimize_crash=1) and commit it to Fuzz/corpus/<target>/ as regression-*.
# The work folder is removed at the end unless a target failed, FUZZ_KEEP_WORK=1 asks to keep it,
# or FUZZ_WORK_DIR named it. Ends with one line per target: executions, executions per second per
# core, and the units the shards added (the same on every fixed run).
set -euo pipefail

mode=fixed
explore_seconds=0
if [[ "${1:-}" == --explore ]]; then
  mode=explore
  explore_seconds="${2:?--explore takes a number of seconds}"
  # libFuzzer reads a time limit of 0 as no limit at all.
  [[ "$explore_seconds" =~ ^[1-9][0-9]*$ ]] || { echo "--explore takes a number of seconds above 0" >&2; exit 2; }
  shift 2
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/fuzz}"
keep_work="${FUZZ_KEEP_WORK:-0}"
[[ -n "${FUZZ_WORK_DIR:-}" ]] && keep_work=1
work="${FUZZ_WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/braxcso-fuzz.XXXXXX")}"
# Set once the results are read: whether the work folder stays (a failure keeps it).
status=0
remove_work() {
  if [[ "$keep_work" != 1 && "$status" == 0 ]]; then rm -rf "$work"; fi
}
trap remove_work EXIT
targets=(processor geometry scene_reader dicom)
[[ -n "${FUZZ_TARGETS:-}" ]] && read -r -a targets <<<"$FUZZ_TARGETS"

# The fixed run: shards per target and executions per shard. The counts are set so that the whole
# fixed run costs about twelve CPU minutes (about a minute and a half on 8 cores, six on 2).
fixed_shards=8
declare -A fixed_runs=([processor]=4000 [geometry]=400000 [scene_reader]=150000 [dicom]=40000)
# A bound on any one shard, far above what the counts need, so that a target that slows down
# badly fails CI with a message instead of running into CI's own limit.
shard_time_limit=900

if [[ ! -x "$build/bin/fuzz_processor" || "${FUZZ_REBUILD:-1}" == 1 ]]; then
  if [[ "$build" == "$root/build/fuzz" ]]; then
    cmake --preset fuzz -S "$root" >/dev/null
  else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++-14 -DBRAXCSO_FUZZ=ON -DBRAXCSO_WERROR=ON \
      -DBRAXCSO_BUILD_BENCHMARKS=OFF \
      "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined \
      -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined \
      -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined >/dev/null
  fi
  present=()
  for t in "${targets[@]}"; do
    [[ -d "$root/Fuzz/corpus/$t" ]] && present+=("fuzz_$t")
  done
  cmake --build "$build" --target "${present[@]}" -j "$(nproc)"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs one shard: target, shard number, seed (0: random), runs (-1: unbounded), seconds.
run_shard() {
  local t="$1" shard="$2" seed="$3" runs="$4" seconds="$5"
  local dir="$work/$t-$shard"
  mkdir -p "$dir"
  cp -r "$root/Fuzz/corpus/$t/." "$dir/"
  local options=(-seed="$seed" -runs="$runs" -max_total_time="$seconds" -print_final_stats=1
                 -artifact_prefix="$work/$t-$shard-")
  # A fixed shard must do the same work every time: no corpus reload on a timer, and no guidance
  # from compared values, which include heap addresses that differ from run to run.
  [[ "$seed" != 0 ]] && options+=(-reload=0 -use_cmp=0)
  [[ -f "$root/Fuzz/$t.dict" ]] && options+=(-dict="$root/Fuzz/$t.dict")
  if "$build/bin/fuzz_$t" "${options[@]}" "$dir" >"$dir.log" 2>&1; then
    echo passed >"$dir.result"
  else
    echo FAILED >"$dir.result"
  fi
}

# Starts the jobs given as "target shard seed runs seconds" lines, at most one per core at a time.
run_jobs() {
  local slots running=0
  slots=${FUZZ_WORKERS:-$(nproc)}
  while read -r t shard seed runs seconds; do
    run_shard "$t" "$shard" "$seed" "$runs" "$seconds" &
    running=$((running + 1))
    if ((running >= slots)); then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
}

built=()
for t in "${targets[@]}"; do
  if [[ -x "$build/bin/fuzz_$t" ]]; then
    built+=("$t")
  else
    echo "fuzz: $t not built (its library is missing), skipped"
  fi
done

if [[ "$mode" == fixed ]]; then
  echo "fuzz: fixed run, $fixed_shards shards per target on up to ${FUZZ_WORKERS:-$(nproc)} workers"
  for t in "${built[@]}"; do
    for ((shard = 1; shard <= fixed_shards; ++shard)); do
      echo "$t $shard $shard ${fixed_runs[$t]} $shard_time_limit"
    done
  done | run_jobs
else
  for t in "${built[@]}"; do
    workers=${FUZZ_WORKERS:-$(nproc)}
    echo "fuzz: exploring $t for ${explore_seconds}s on $workers workers"
    for ((shard = 1; shard <= workers; ++shard)); do
      echo "$t $shard 0 -1 $explore_seconds"
    done | run_jobs
  done
fi

# The fixed run must repeat: Fuzz.<target>.repeats runs a short shard of each target six times
# and fails when the runs keep different inputs (docs/reliability.md).
repeats=passed
if [[ "$mode" == fixed ]]; then
  pattern="$(printf '%s|' "${built[@]}")"
  if ! ctest --test-dir "$build" -R "^Fuzz\.(${pattern%|})\.repeats\$" -j "${FUZZ_WORKERS:-$(nproc)}" \
    --output-on-failure >"$work/repeats.log" 2>&1; then
    repeats=FAILED
    status=1
    tail -n 40 "$work/repeats.log"
  fi
fi

summary=()
for t in "${built[@]}"; do
  result=passed
  total_runs=0
  total_seconds=0
  total_added=0
  for log in "$work/$t"-*.log; do
    shard_dir="${log%.log}"
    if [[ "$(cat "$shard_dir.result" 2>/dev/null)" != passed ]]; then
      result=FAILED
      status=1
      echo "fuzz: $t shard ${shard_dir##*-} failed:"
      tail -n 40 "$log"
      ls "$shard_dir-"* 2>/dev/null || true
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
    added="$(sed -n 's/^stat::new_units_added: *//p' "$log")"
    total_runs=$((total_runs + ${runs:-0}))
    total_added=$((total_added + ${added:-0}))
    # Seconds of this shard, from its executions and rate.
    [[ -n "$rate" && "$rate" != 0 ]] && total_seconds=$((total_seconds + ${runs:-0} / rate))
  done
  per_core=$((total_seconds > 0 ? total_runs / total_seconds : 0))
  summary+=("$t: $result, $total_runs executions, $per_core per second per core, $total_added units added")
done

if [[ "$keep_work" == 1 || "$status" != 0 ]]; then
  echo "fuzz work folder: $work"
else
  echo "fuzz work folder removed (FUZZ_KEEP_WORK=1 keeps it)"
fi
for line in "${summary[@]}"; do echo "fuzz: $line"; done
[[ "$mode" == fixed ]] && echo "fuzz: repeated shards: $repeats"
exit "$status"
