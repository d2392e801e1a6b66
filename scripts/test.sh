#!/usr/bin/env bash
# Sets up and builds the project (scripts/setup.sh), then runs the whole test suite.
#
#   scripts/test.sh [--sanitize]
#
# --sanitize runs the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
setup_args=()
case "${1:-}" in
    --sanitize) build_dir=build-sanitize; setup_args=(--sanitize) ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    "") ;;
    *) echo "test.sh: unknown option $1" >&2; exit 64 ;;
esac

bash scripts/setup.sh "${setup_args[@]}"
export QT_QPA_PLATFORM=offscreen
if [ "$build_dir" = build-sanitize ]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
