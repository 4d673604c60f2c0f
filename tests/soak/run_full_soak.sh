#!/usr/bin/env bash
# The full soak: builds the AddressSanitizer tree in build-soak/ and runs the main
# window for ten minutes with a recording every minute, then prints the memory
# figures and whether LeakSanitizer found anything at exit.
#
#   tests/soak/run_full_soak.sh [soak_tests arguments, e.g. --minutes 20]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${SOAK_BUILD_DIR:-$root/build-soak}"
source "$root/tools/packages.sh"
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

echo "== building $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAPTURE_SANITIZE=ON -DCAPTURE_BENCH=OFF >/dev/null
if ! cmake --build "$build" --parallel "${SOAK_JOBS:-4}" --target soak_tests >"$build/soak-build.log" 2>&1; then
    tail -n 40 "$build/soak-build.log"
    exit 1
fi

# The sanitizer settings of tools/test.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
# GLib's slice allocator would hide its blocks from the sanitizer inside larger ones.
export G_SLICE=always-malloc

log="$build/soak.log"
echo "== soak (output also in $log)"
set +e
# Qt's offscreen platform says so at every outside window; nothing else is left out.
"$build/tests/soak_tests" "$@" 2>&1 | tee "$log" | grep --line-buffered -vE 'propagateSizeHints|XDG_RUNTIME_DIR'
status=${PIPESTATUS[0]}
set -e
if grep -q "ERROR: LeakSanitizer" "$log"; then
    echo "leaks: found at exit (see $log)"
elif grep -qE "ERROR: AddressSanitizer|runtime error:" "$log"; then
    echo "leaks: not checked, the run ended on a sanitizer error (see $log)"
elif grep -q "soak: RSS" "$log"; then
    echo "leaks: none at exit"
else
    echo "leaks: not checked, the run did not finish (see $log)"
fi
echo "soak exit status: $status"
exit "$status"
