#!/usr/bin/env bash
# The program holds nothing of the tests' library: no scripted dialogs, clock or fake devices.
# Usage: no_test_symbols_test.sh path/to/capture path/to/libplatform_testing.a
set -euo pipefail
program="$1"
library="$2"
testing="$(nm --defined-only -g "$library" | awk '$2 ~ /^[TDBR]$/ {print $3}' | sort -u)"
[ -n "$testing" ] || { echo "no symbols read from $library"; exit 1; }
found="$(comm -12 <(echo "$testing") <(nm --defined-only "$program" | awk '{print $3}' | sort -u))"
if [ -n "$found" ]; then
    echo "$program holds symbols of the tests' library:"
    echo "$found" | c++filt
    exit 1
fi
echo "$program holds none of the $(echo "$testing" | wc -l) symbols of $(basename "$library")"
