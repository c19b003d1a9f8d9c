#!/usr/bin/env bash
# Bounded fuzz runs of every libFuzzer target under ASan and UBSan.
#
#   Fuzz/run-fuzzers.sh [SECONDS_PER_TARGET] [BUILD_DIR]
#
# Builds the "fuzz" preset's targets (clang 14) unless BUILD_DIR already holds them, then runs
# each target for SECONDS_PER_TARGET seconds (default 60), starting from a scratch copy of its
# committed corpus so that the committed one is never rewritten. A crash, a sanitizer report or a
# broken invariant fails the script; the failing input is left as <target>-crash-* in the work
# folder and its path printed. Ends with one line of executions per target.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${2:-$root/build/fuzz}"
work="${FUZZ_WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/braxcso-fuzz.XXXXXX")}"
targets=(processor geometry scene_reader dicom)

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

status=0
summary=()
for t in "${targets[@]}"; do
  binary="$build/bin/fuzz_$t"
  if [[ ! -x "$binary" ]]; then
    echo "fuzz: $t not built (its library is missing), skipped"
    summary+=("$t: skipped")
    continue
  fi
  mkdir -p "$work/$t"
  cp -r "$root/Fuzz/corpus/$t/." "$work/$t/"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$t-")
  [[ -f "$root/Fuzz/$t.dict" ]] && options+=(-dict="$root/Fuzz/$t.dict")
  echo "fuzz: $t for ${seconds}s"
  if "$binary" "${options[@]}" "$work/$t" >"$work/$t.log" 2>&1; then
    result=passed
  else
    result=FAILED
    status=1
    tail -n 40 "$work/$t.log"
    ls "$work/$t-"* 2>/dev/null || true
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log")"
  summary+=("$t: $result, ${runs:-?} executions, ${rate:-?} per second")
done

echo "fuzz work folder: $work"
for line in "${summary[@]}"; do echo "fuzz: $line"; done
exit "$status"
