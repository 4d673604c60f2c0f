#!/usr/bin/env bash
# tools/run and tools/test share build/: a tree either of them configured must build what the
# other one needs, in any order. Configures a tree of its own as each does, by turns.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/configure.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
targets="$tree/targets"
expect() {  # expect present|absent TARGET
    if grep -qx "$2" "$targets"; then
        [ "$1" = present ] || { echo "configured for $step after $before: $2 is built, but should not be"; exit 1; }
    else
        [ "$1" = absent ] || { echo "configured for $step after $before: there is no $2 to build"; exit 1; }
    fi
}
# The program builds with the same flags whoever configured the tree, hardened either way.
program_flags() {
    cat "$tree/app/CMakeFiles/capture.dir/flags.make" "$tree/app/CMakeFiles/capture.dir/link.txt"
}
first_flags=""
before="a fresh tree"
for step in run test run run test test; do
    if [ "$step" = run ]; then configure_for_run "$tree"; else configure_for_test "$tree"; fi
    cmake --build "$tree" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' >"$targets"
    expect present capture
    if [ "$step" = run ]; then
        expect absent dshow_tests
        expect absent frames_bench
    else
        expect present dshow_tests
        expect present frames_bench
    fi
    flags="$(program_flags)"
    if ! grep -q -- "-D_FORTIFY_SOURCE=" <<<"$flags" || ! grep -q -- "-z,now" <<<"$flags"; then
        echo "configured for $step after $before: the program is built without the hardening flags"
        exit 1
    fi
    if [ -z "$first_flags" ]; then
        first_flags="$flags"
    elif [ "$flags" != "$first_flags" ]; then
        echo "configured for $step after $before: the program's flags differ from a fresh tree's for run:"
        diff <(echo "$first_flags") <(echo "$flags") || true
        exit 1
    fi
    before="$step"
done
echo "build trees configured for run and test, in either order, build what each needs, with the same hardened flags"
