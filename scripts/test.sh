#!/usr/bin/env bash
# The whole test suite, as CI runs it:
#   1. a plain build in build/ (build/quillory is the product) and every test;
#   2. a build with AddressSanitizer and UndefinedBehaviorSanitizer in
#      build-asan/ and every test again;
#   3. every libFuzzer target built with clang in build-fuzz/, each run for a
#      fixed short time (QUILLORY_FUZZ_SECONDS, default 20);
#   4. the door built for a DOS PC (build/dos) and its test in DOSBox;
#   5. the benchmarks once in quick mode (figures printed, nothing asserted).
# Ends with "N passed, N failed" and a non-zero exit status on any failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

jobs="$(nproc)"
# The black-box tests spend most of their time in the door's own pauses, so
# ctest runs at least four at once even on a small machine.
test_jobs=$((jobs < 4 ? 4 : jobs))
fuzz_seconds="${QUILLORY_FUZZ_SECONDS:-20}"
passed=0
failed=0
failures=()

fail() { failed=$((failed + 1)); failures+=("$1"); echo "FAILED: $1"; }

# Runs ctest in a build directory and adds its counts.
run_ctest() {
  local dir="$1" label="$2" log
  log="$(mktemp)"
  ctest --test-dir "$dir" -j"$test_jobs" --output-on-failure 2>&1 | tee "$log"
  local summary
  summary="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)"
  if [[ -z "$summary" ]]; then
    fail "$label: ctest ran no test"
  else
    local bad total
    bad="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")"
    total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    if ((bad > 0)); then failures+=("$label: $bad of $total tests"); fi
  fi
  rm -f "$log"
}

# build DIR LABEL TARGET CMAKE-ARGS...
build() {
  local dir="$1" label="$2" target="$3"
  shift 3
  echo "== configure and build: $label ($dir)"
  if cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null && ninja -C "$root/$dir" -j"$jobs" $target; then
    return 0
  fi
  fail "$label: build"
  return 1
}

if build build plain all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_BENCH=ON; then
  echo "== tests: plain"
  run_ctest build plain
fi

if build build-asan sanitizers all -DCMAKE_BUILD_TYPE=Debug -DQUILLORY_SANITIZE=ON; then
  echo "== tests: sanitizers"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="print_stacktrace=1" run_ctest build-asan sanitizers
fi

if build build-fuzz fuzzers fuzzers -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQUILLORY_FUZZ=ON -DQUILLORY_TESTS=OFF; then
  shopt -s nullglob
  fuzzers=("$root"/build-fuzz/fuzz/*_fuzz)
  if ((${#fuzzers[@]} == 0)); then echo "== no fuzz targets yet"; fi
  artifacts="$root/build-fuzz/artifacts"
  mkdir -p "$artifacts"
  for f in "${fuzzers[@]}"; do
    name="$(basename "$f")"
    corpus="$(mktemp -d)"
    log="$(mktemp)"
    if [[ -d "$root/tests/fuzz/corpus/$name" ]]; then cp -r "$root/tests/fuzz/corpus/$name/." "$corpus/"; fi
    echo "== fuzz: $name for ${fuzz_seconds}s"
    # -timeout: an input that runs for more than 10 s is a hang and fails the
    # target; the outer timeout is the last guard. A failing input is kept
    # in build-fuzz/artifacts/.
    if (cd "$corpus" && timeout $((fuzz_seconds + 120)) "$f" -max_total_time="$fuzz_seconds" -timeout=10 \
      -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$corpus" >"$log" 2>&1); then
      tail -8 "$log"
      passed=$((passed + 1))
    else
      head -c 20000 "$log"
      fail "fuzz: $name"
    fi
    rm -rf "$corpus" "$log"
  done
fi

# The door for a DOS PC: build/dos/QUILLORY.COM, run in DOSBox against the
# plain build (build/tests/dosbox_tests, not part of the ctest stages).
echo "== build and test: the door on a DOS PC (DOSBox)"
if bash "$root/scripts/build-dos.sh" && [[ -x "$root/build/tests/dosbox_tests" ]] &&
  timeout 600 "$root/build/tests/dosbox_tests"; then
  passed=$((passed + 1))
else
  fail "DOS build in DOSBox"
fi

if [[ -x "$root/build/bench/door_bench" ]]; then
  echo "== benchmarks (quick)"
  if bash "$root/bench/run.sh" --quick "$root/build"; then
    passed=$((passed + 1))
  else
    fail "benchmarks"
  fi
else
  fail "benchmarks: not built"
fi

echo
for f in "${failures[@]}"; do echo "failed: $f"; done
echo "$passed passed, $failed failed"
((failed == 0))
