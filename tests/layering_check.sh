#!/bin/sh
# Program folders and the layer's public headers must not see Qt, GStreamer or GLib.
root="$1"
pattern='#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]|qt|gst/|glib|gio/)'
found=$(grep -rEn "$pattern" "$root/app" "$root/capture" "$root/frames" "$root/stills" "$root/recording" \
    "$root/controls" "$root/res" 2>/dev/null)
# Inside platform/, Qt stays in implementation files and the private headers that say so.
for header in $(find "$root/platform" -name '*.h'); do
    if grep -qE "$pattern" "$header" && ! grep -q "Inside the layer only" "$header"; then
        found="$found
$header: public header includes a toolkit header"
    fi
done
# The window, drawing and common-dialog functions stand below the class library and never include its
# headers; drawing knows no window.
for file in $(grep -lE '#[[:space:]]*include[[:space:]]*"platform/mfc/' "$root"/platform/user32/* "$root"/platform/gdi32/* \
    "$root"/platform/comdlg32/* 2>/dev/null); do
    found="$found
$file: includes a class-library header"
done
for file in $(grep -lE '#[[:space:]]*include[[:space:]]*"platform/user32/' "$root"/platform/gdi32/* 2>/dev/null); do
    found="$found
$file: drawing includes a window header"
done
if [ -n "$found" ]; then
    echo "Toolkit headers outside the platform layer's implementation, or layers included upwards:"
    echo "$found"
    exit 1
fi
