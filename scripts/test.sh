#!/usr/bin/env bash
# The whole test suite, as CI runs it:
#   1. a plain build in build/ (build/quillory is the product) and every test;
#   1b. the packager's build (the `release` preset) with g++ and with
#      clang++, warnings as errors, each installed into a fresh prefix and
#      checked (tests/install/check_install.sh);
#   2. a build with AddressSanitizer and UndefinedBehaviorSanitizer in
#      build-asan/ and every test again;
#   2b. a build with ThreadSanitizer in build-tsan/ and every test again
#      (the host and black-box tests run the line threads); any report
#      fails the stage;
#   3. every libFuzzer target built with clang in build-fuzz/, all of them
#      side by side (at most one per processor), each for a fixed short time
#      (QUILLORY_FUZZ_SECONDS, default 20) from its seeds in tests/fuzz/corpus/;
#   4. the door built for a DOS PC (build/dos) and its test in DOSBox;
#   5. the benchmarks once in quick mode (figures printed, nothing asserted).
# Each build is a preset of CMakePresets.json. Ends with "N passed, N failed"
# and a non-zero exit status on any failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

jobs="$(nproc)"
# The black-box tests spend most of their time waiting on the door, so
# ctest runs at least four at once even on a small machine.
test_jobs=$((jobs < 4 ? 4 : jobs))
fuzz_seconds="${QUILLORY_FUZZ_SECONDS:-20}"
passed=0
failed=0
failures=()
suite_start=$SECONDS

fail() { failed=$((failed + 1)); failures+=("$1"); echo "FAILED: $1"; }

# run_ctest DIR LABEL [CTEST-ARGS...]: runs ctest in a build directory and
# adds its counts. The arguments select tests, e.g. -L 'host|blackbox'.
run_ctest() {
  local dir="$1" label="$2" log start=$SECONDS
  shift 2
  log="$(mktemp)"
  ctest --test-dir "$dir" -j"$test_jobs" --output-on-failure "$@" 2>&1 | tee "$log"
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
  echo "== tests: $label took $((SECONDS - start)) s"
}

# build PRESET DIR LABEL [NINJA-TARGETS...]
build() {
  local preset="$1" dir="$2" label="$3" start=$SECONDS
  shift 3
  echo "== configure and build: $label ($dir)"
  if cmake --preset "$preset" >/dev/null && ninja -C "$root/$dir" -j"$jobs" "$@"; then
    echo "== build: $label took $((SECONDS - start)) s"
    return 0
  fi
  fail "$label: build"
  return 1
}

# run_fuzzer BINARY WORKDIR: one target from its seeds, its log and exit
# status left in WORKDIR. An input that runs for more than 10 s is a hang
# and fails the target; the outer timeout is the last guard. A failing
# input is kept in build-fuzz/artifacts/.
run_fuzzer() {
  local f="$1" work="$2" name
  name="$(basename "$f")"
  local corpus="$work/$name.corpus"
  mkdir -p "$corpus"
  if [[ -d "$root/tests/fuzz/corpus/$name" ]]; then cp -r "$root/tests/fuzz/corpus/$name/." "$corpus/"; fi
  (cd "$corpus" && timeout $((fuzz_seconds + 120)) "$f" -max_total_time="$fuzz_seconds" -timeout=10 \
    -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$corpus" >"$work/$name.log" 2>&1)
  echo "$?" >"$work/$name.status"
}

if build dev build plain all; then
  echo "== tests: plain"
  run_ctest build plain
fi

# Each from a fresh directory of its own, as a packager builds (a compiler
# changed in an existing cache would drop the preset's settings).
for compiler in g++ clang++; do
  dir="build-release-gcc"
  if [[ "$compiler" == clang++ ]]; then dir="build-release-clang"; fi
  start=$SECONDS
  echo "== configure, build and install: release with $compiler ($dir)"
  rm -rf "${root:?}/$dir"
  if cmake --preset release -B "$root/$dir" -DCMAKE_CXX_COMPILER="$compiler" -DQUILLORY_WERROR=ON >/dev/null &&
    ninja -C "$root/$dir" -j"$jobs" && bash "$root/tests/install/check_install.sh" "$root/$dir"; then
    passed=$((passed + 1))
  else
    fail "release with $compiler: build or install"
  fi
  echo "== release with $compiler took $((SECONDS - start)) s"
done

if build asan build-asan sanitizers all; then
  echo "== tests: sanitizers"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="print_stacktrace=1" run_ctest build-asan sanitizers
fi

if build tsan build-tsan threads all; then
  echo "== tests: ThreadSanitizer"
  tsan_logs="$root/build-tsan/tsan-reports"
  rm -rf "$tsan_logs"
  mkdir -p "$tsan_logs"
  # A report ends the process that has it (the door's exit code then fails
  # the black-box test) and is kept in a file; any such file fails the stage.
  # ThreadSanitizer slows the door several times over: the tests that
  # measure the CPU of a waiting door, or bound the end after a hang-up at
  # one second, are left to the stages above.
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 log_path=$tsan_logs/report" \
    run_ctest build-tsan threads -E 'CostsNoCpu|EndsTheDoorWithinOneSecond'
  if compgen -G "$tsan_logs/report*" >/dev/null; then
    head -c 20000 "$tsan_logs"/report*
    fail "threads: ThreadSanitizer reports in $tsan_logs"
  fi
fi

if build fuzz build-fuzz fuzzers fuzzers; then
  shopt -s nullglob
  fuzzers=("$root"/build-fuzz/fuzz/*_fuzz)
  if ((${#fuzzers[@]} == 0)); then echo "== no fuzz targets yet"; fi
  artifacts="$root/build-fuzz/artifacts"
  mkdir -p "$artifacts"
  work="$(mktemp -d)"
  start=$SECONDS
  echo "== fuzz: ${#fuzzers[@]} targets for ${fuzz_seconds}s each, up to $jobs at once"
  running=0
  for f in "${fuzzers[@]}"; do
    if ((running >= jobs)); then
      wait -n
      running=$((running - 1))
    fi
    run_fuzzer "$f" "$work" &
    running=$((running + 1))
  done
  wait
  for f in "${fuzzers[@]}"; do
    name="$(basename "$f")"
    if [[ "$(cat "$work/$name.status" 2>/dev/null)" == 0 ]]; then
      echo "== fuzz: $name"
      # The seeds it started from, the coverage they gave, the runs made.
      grep -E '^INFO: seed corpus|INITED|^Done [0-9]+ runs' "$work/$name.log"
      passed=$((passed + 1))
    else
      echo "== fuzz: $name"
      head -c 20000 "$work/$name.log"
      fail "fuzz: $name"
    fi
  done
  rm -rf "$work"
  echo "== fuzz took $((SECONDS - start)) s"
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
echo "== the suite took $((SECONDS - suite_start)) s"
for f in "${failures[@]}"; do echo "failed: $f"; done
echo "$passed passed, $failed failed"
((failed == 0))
