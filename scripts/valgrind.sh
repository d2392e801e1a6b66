#!/usr/bin/env bash
# Builds the project and runs the whole test suite under valgrind memcheck: every test
# program, and every program it starts (tolmara-apply included), must show no memory
# error and no definite leak. Installs the Debian packages it needs.
#
#   scripts/valgrind.sh [--build-dir DIR] [-- extra ctest arguments]
#   scripts/valgrind.sh --exec PROGRAM [ARGUMENTS...]
#
# The build (default build-valgrind/) starts each test program through
# "valgrind.sh --exec", so the valgrind options below apply to all of them.
# Suppressions are in scripts/valgrind.supp; each names the system library it covers.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" = --exec ]; then
    shift
    # Reports go to one file per process, not to the program's own stderr, which
    # tests read. Programs of the system (a shell a test starts, say) run without
    # valgrind; our own programs are followed into.
    log_dir="${TOLMARA_VALGRIND_LOGS:-${TMPDIR:-/tmp}/tolmara-valgrind}"
    mkdir -p "$log_dir"
    exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite --errors-for-leak-kinds=definite \
        --trace-children=yes --trace-children-skip='/usr/*,/bin/*,/sbin/*' \
        --num-callers=40 --gen-suppressions=all --suppressions="$here/valgrind.supp" \
        --log-file="$log_dir/%p.log" "$@"
fi

cd "$here/.."
build_dir=build-valgrind
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir="$2"; shift ;;
        --) shift; ctest_args=("$@"); break ;;
        -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "valgrind.sh: unknown option $1" >&2; exit 64 ;;
    esac
    shift
done

bash scripts/install-packages.sh valgrind

# With debug information, so that a report names the lines.
bash scripts/setup.sh --build-dir "$build_dir" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$here/valgrind.sh;--exec"
export QT_QPA_PLATFORM=offscreen
# Qt compiles a regular expression it uses often (the name filters of a folder listing,
# say) into machine code in anonymous memory, which memcheck cannot follow: it reports
# conditional jumps on "uninitialised" values at addresses with no name. Interpreted,
# the same expressions give the same results and are checked like all other code.
export QT_ENABLE_REGEXP_JIT=0
case "$build_dir" in
    /*) export TOLMARA_VALGRIND_LOGS="$build_dir/valgrind-logs" ;;
    *) export TOLMARA_VALGRIND_LOGS="$PWD/$build_dir/valgrind-logs" ;;
esac
rm -rf "$TOLMARA_VALGRIND_LOGS"
mkdir -p "$TOLMARA_VALGRIND_LOGS"
status=0
# A program runs some 20 to 50 times slower under memcheck.
ctest --test-dir "$build_dir" --output-on-failure --timeout 2400 \
    -j "$(nproc 2>/dev/null || echo 2)" "${ctest_args[@]}" || status=$?

# Every process's report: print those with errors, so a failure shows its cause. A
# report without a summary is of a process that went on as a program of the system
# (a script's interpreter), which is not checked.
checked=0
faulty=0
for log in "$TOLMARA_VALGRIND_LOGS"/*.log; do
    [ -e "$log" ] || continue
    grep -q "ERROR SUMMARY:" "$log" || continue
    checked=$((checked + 1))
    if ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
        faulty=$((faulty + 1))
        echo "---- $log" >&2
        cat "$log" >&2
    fi
done
echo "valgrind.sh: $checked processes checked, $faulty with memory errors or definite leaks"
if [ "$checked" -eq 0 ]; then
    echo "valgrind.sh: no process ran under valgrind" >&2
    status=1
fi
if [ "$faulty" -ne 0 ] && [ "$status" -eq 0 ]; then status=1; fi
exit "$status"
