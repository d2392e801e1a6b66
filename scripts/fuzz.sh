#!/usr/bin/env bash
# Builds the fuzz harnesses of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each for SECONDS (default 60), starting from
# its seed corpus in fuzz/corpus/. Installs the Debian packages it needs.
#
#   scripts/fuzz.sh [SECONDS] [--only HARNESS] [--parallel] [--build-dir DIR]
#
# New inputs go to DIR/fuzz-corpus/HARNESS (the repository's seeds stay as they are);
# a crash, leak, time-out or failed check leaves its input in DIR/fuzz-findings/ and
# makes the script exit with status 1. Each harness's executions per second and
# corpus size are printed at the end. --only runs one harness, --parallel runs them
# all at once.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
build_dir=build-fuzz
only=""
parallel=no
while [ $# -gt 0 ]; do
    case "$1" in
        --only) only="$2"; shift ;;
        --parallel) parallel=yes ;;
        --build-dir) build_dir="$2"; shift ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        ''|*[!0-9]*) echo "fuzz.sh: unknown option or not a number of seconds: $1" >&2; exit 64 ;;
        *) seconds="$1" ;;
    esac
    shift
done

harnesses=(filterelementfuzzer pastedtextfuzzer expressionfuzzer)
if [ -f host/diagnostics/chaindiagnostics.h ]; then harnesses+=(diagnosticsfuzzer); fi
if [ -f host/io/gridfile.h ]; then harnesses+=(gridfilefuzzer csvgridfuzzer netcdffuzzer); fi
if [ -f fuzz/filterchainfuzzer.cpp ]; then harnesses+=(filterchainfuzzer); fi
if [ -n "$only" ]; then
    case " ${harnesses[*]} " in
        *" $only "*) harnesses=("$only") ;;
        *) echo "fuzz.sh: no harness $only (there are: ${harnesses[*]})" >&2; exit 64 ;;
    esac
fi

packages=(cmake make pkg-config clang libclang-rt-14-dev qt6-base-dev libgl-dev libmuparser-dev
    libnetcdf-dev netcdf-bin)
bash scripts/install-packages.sh "${packages[@]}"

# Only the harnesses are built: they link the filter statically and the host
# libraries as shared ones, all instrumented.
cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DTOLMARA_FUZZ=ON -DTOLMARA_WERROR=ON \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)" --target "${harnesses[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
findings="$build_dir/fuzz-findings"
mkdir -p "$findings"

run_one() {
    local name=$1 short=${1%fuzzer}
    local corpus="$build_dir/fuzz-corpus/$short" log="$build_dir/fuzz-$short.log"
    local dict=() max_len=8192
    # Expressions with long runs of variables and operators take the library time
    # that grows with the square of their length; shorter mutants keep that harness fast.
    if [ "$short" = expression ]; then max_len=2048; fi
    # netCDF-4 seeds are HDF5 files of about 8 KiB.
    if [ "$short" = netcdf ]; then max_len=16384; fi
    mkdir -p "$corpus"
    if [ -f "fuzz/$short.dict" ]; then dict=(-dict="fuzz/$short.dict"); fi
    # -timeout: an input that takes more than 10 s is a hang; -rss_limit_mb: one that
    # needs more than 2 GiB is a memory fault. Mutants stay short (-max_len) so that
    # runs stay fast; the longer seeds (expressions near the library's 20,000-character
    # limit) are run whole by the corpus tests of the normal suite.
    "$build_dir/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$findings/$short-" "${dict[@]}" \
        "$corpus" "fuzz/corpus/$short" >"$log" 2>&1
}

summary() {
    local name=$1 short=${1%fuzzer}
    local log="$build_dir/fuzz-$short.log"
    local execs rate corpus
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1 || true)
    corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1 | sed 's/corp: //' || true)
    printf '%-22s %10s runs %8s exec/s   corpus %s inputs/bytes\n' "$short" "${execs:-?}" \
        "${rate:-?}" "${corpus:-?}"
}

status=0
pids=()
for name in "${harnesses[@]}"; do
    if [ "$parallel" = yes ]; then
        run_one "$name" & pids+=($!)
    else
        echo "fuzz.sh: running $name for $seconds s"
        run_one "$name" || status=1
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for name in "${harnesses[@]}"; do summary "$name"; done
if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: a harness found a fault; its input is in $findings:" >&2
    ls -l "$findings" >&2
    for name in "${harnesses[@]}"; do
        log="$build_dir/fuzz-${name%fuzzer}.log"
        if grep -q -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed|.*runtime error)' "$log"; then
            echo "---- $log" >&2
            grep -E -A30 '^(==[0-9]+==ERROR|fuzz check failed|.*runtime error)' "$log" | head -60 >&2
        fi
    done
fi
exit "$status"
