#!/usr/bin/env bash
# Sanitizer and fuzzing checks, each in a build tree of its own that builds only what it runs:
#   asan   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan): the core, plugin,
#          update-check and real-time tests
#   tsan   ThreadSanitizer (build-tsan): the threading test and the update-check tests (a
#          download thread, stopped while it runs), which must report nothing
#   fuzz   libFuzzer (build-fuzz): the state reader and the processor's state restore (seeds in
#          tests/fuzz/corpus/state) and the release-document reader (tests/fuzz/corpus/release),
#          each for BRIMVALE_FUZZ_SECONDS (default 60)
#
# Usage: scripts/sanitize.sh [asan] [tsan] [fuzz]      (no argument: all three, in this order)
# Environment:
#   BRIMVALE_SANITIZE_DIR    where the build-* trees go (default: the repository root)
#   BRIMVALE_FUZZ_SECONDS    time per fuzz target (default 60); the targets run at once
#   BRIMVALE_SOAK_SECONDS    the soak's budget under ASan (default 20 here)
#   BRIMVALE_JOBS            parallel compile jobs (default: ninja's choice)
# Needs clang with its sanitizer runtimes; uses ccache when present. Every step runs even when an
# earlier one failed; the script prints each step's result and time and fails if any step did. A
# fuzzing finding leaves its reproducer under build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
self=$root/scripts/$(basename "$0")
dir=${BRIMVALE_SANITIZE_DIR:-$root}
fuzz_seconds=${BRIMVALE_FUZZ_SECONDS:-60}
soak_seconds=${BRIMVALE_SOAK_SECONDS:-20}

steps=("$@")
if [ "${1:-}" = --one ]; then
  steps=("$2")
elif [ ${#steps[@]} -eq 0 ]; then
  steps=(asan tsan fuzz)
fi
for s in "${steps[@]}"; do
  case $s in asan | tsan | fuzz) ;; *) echo "unknown step: $s (asan, tsan or fuzz)" >&2; exit 2 ;; esac
done

command -v clang++ >/dev/null || { echo "sanitize.sh needs clang++" >&2; exit 1; }

# -O1 keeps the instrumented tests fast enough while compiling much faster than -O2; line tables
# are all the sanitizers' stack traces need.
flags="-O1 -gline-tables-only -DNDEBUG"
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags"
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DBRIMVALE_BENCH=OFF)
if command -v ccache >/dev/null; then
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths relative to the repository and no working directory in the hash: the framework, compiled
  # identically in build-asan and build-fuzz, is then compiled once.
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi
build_args=()
if [ -n "${BRIMVALE_JOBS:-}" ]; then
  build_args+=(-j "$BRIMVALE_JOBS")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}

configure_and_build() { # tree, cmake option, targets...
  local tree=$1 option=$2
  shift 2
  mkdir -p "$tree"
  cmake -S "$root" -B "$tree" "${common[@]}" "$option" >"$tree.configure.log" 2>&1 ||
    { cat "$tree.configure.log"; exit 1; }
  cmake --build "$tree" "${build_args[@]}" --target "$@"
}

run_step() {
  case $1 in
    asan)
      local tree=$dir/build-asan
      configure_and_build "$tree" -DBRIMVALE_SANITIZE=ON brimvale_core_tests brimvale_plugin_tests brimvale_realtime_tests \
        brimvale_update_tests
      export BRIMVALE_TEST_OUTPUT=$tree/test-output
      local status=0
      "$tree/tests/brimvale_core_tests" --gtest_brief=1 || status=1
      "$tree/tests/brimvale_plugin_tests" --gtest_brief=1 || status=1
      "$tree/tests/brimvale_update_tests" --gtest_brief=1 || status=1
      BRIMVALE_SOAK_SECONDS=$soak_seconds "$tree/tests/brimvale_realtime_tests" --gtest_brief=1 || status=1
      return $status
      ;;
    tsan)
      local tree=$dir/build-tsan
      configure_and_build "$tree" -DBRIMVALE_TSAN=ON brimvale_plugin_tests brimvale_update_tests
      local status=0
      "$tree/tests/brimvale_plugin_tests" --gtest_filter='Threading.*' || status=1
      "$tree/tests/brimvale_update_tests" --gtest_brief=1 || status=1
      return $status
      ;;
    fuzz)
      local tree=$dir/build-fuzz
      local targets=(brimvale_state_xml_fuzz brimvale_processor_state_fuzz brimvale_release_json_fuzz)
      local seeds=(state state release)
      configure_and_build "$tree" -DBRIMVALE_FUZZ=ON "${targets[@]}"
      local pids=() status=0 i t
      for i in "${!targets[@]}"; do
        t=${targets[$i]}
        # New inputs go to a scratch corpus in the tree; the seeds in the repository stay as they are.
        mkdir -p "$tree/corpus/$t" "$tree/artifacts"
        "$tree/tests/fuzz/$t" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
          -print_final_stats=1 -artifact_prefix="$tree/artifacts/$t-" \
          "$tree/corpus/$t" "$root/tests/fuzz/corpus/${seeds[$i]}" >"$tree/$t.log" 2>&1 &
        pids+=($!)
      done
      for i in "${!targets[@]}"; do
        if wait "${pids[$i]}"; then
          echo "${targets[$i]}: $(awk '/^stat::number_of_executed_units/ {print $2}' "$tree/${targets[$i]}.log") inputs, no finding"
        else
          status=1
          echo "${targets[$i]} found a problem (reproducer in $tree/artifacts):" >&2
          tail -n 60 "$tree/${targets[$i]}.log" >&2
        fi
      done
      return $status
      ;;
  esac
}

# One step per child process, so that each runs under set -e and a failing step does not stop
# the others.
if [ "${1:-}" = --one ]; then
  run_step "$2"
  exit
fi

summary=() failed=0
for s in "${steps[@]}"; do
  echo "==== $s"
  t0=$SECONDS
  if "$self" --one "$s"; then
    summary+=("$s passed in $((SECONDS - t0)) s")
  else
    summary+=("$s FAILED after $((SECONDS - t0)) s")
    failed=1
  fi
done
printf '==== %s\n' "${summary[@]}" "total $SECONDS s"
exit $failed
