#!/bin/sh
# Runs a test program from a new folder under own-folders/ beside it, through a hard link, with
# a working folder of its own in there. The program keeps its counter file, recordings and notes
# in its executable's folder (/proc/self/exe), and the tests check that nothing strays into their
# working folder: with both their own, the tests of one program can run side by side, and beside
# the tests that write into the build tree. The folder goes at the end.
set -u
program="$1"
shift
parent="$(dirname "$program")/own-folders"
mkdir -p "$parent" || exit 1
folder="$(mktemp -d "$parent/XXXXXX")" || exit 1
trap 'rm -rf "$folder"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
ln "$program" "$folder/" 2>/dev/null || cp "$program" "$folder/" || exit 1
mkdir "$folder/work" && cd "$folder/work" || exit 1
"$folder/$(basename "$program")" "$@"
