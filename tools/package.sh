#!/usr/bin/env bash
# Builds the Debian package build/package/capture_VERSION_ARCH.deb and checks it: lintian
# finds no error and no lack of hardening, hardening-check passes on the program, the menu
# entry and the AppStream data validate, the dependencies come from the libraries the program
# links and hold the plugins of the camera and of each sound path. Exits non-zero when any
# check fails.
#   tools/package.sh             builds build/ as tools/test does, then packages it
#   tools/package.sh --tree DIR  packages the built tree DIR as it is (CTest's Package test)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--tree" ]; then
    tree="$(cd "${2:?tools/package.sh --tree needs a build tree}" && pwd)"
else
    source "$root/tools/packages.sh"
    source "$root/tools/configure.sh"
    install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    tree="$root/build"
    configure_for_test "$tree"
    cmake --build "$tree" --parallel "$(nproc)"
fi

rm -f "$tree"/package/capture_*.deb
(cd "$tree" && cpack -G DEB --config "$tree/CPackConfig.cmake" >"$tree/package-cpack.log" 2>&1) || {
    cat "$tree/package-cpack.log"
    exit 1
}
debs=("$tree"/package/capture_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single package: ${debs[*]}"; exit 1; }
deb="${debs[0]}"
status=0

# Without dpkg-shlibdeps CPack leaves the libraries out of Depends, and only warns.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libqt6widgets6 libgstreamer1.0-0; do
    if ! grep -q "\b$library\b" <<<"$depends"; then
        echo "Depends lacks $library, which the program links: $depends"
        status=1
    fi
done

# The camera (V4L2) and the sound of a PulseAudio or PipeWire desktop (pulsesrc, through
# pipewire-pulse on PipeWire) or of bare ALSA: the packages holding their plugins here.
packages="$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/ //g')"
for element in v4l2src pulsesrc alsasrc; do
    plugin="$(gst-inspect-1.0 "$element" 2>/dev/null | sed -n 's/^ *Filename *//p')"
    # GStreamer may name it through /lib, which dpkg knows as /usr/lib.
    [ -z "$plugin" ] || plugin="$(realpath -e "$plugin")"
    owner="$( (dpkg-query -S "${plugin:-$element}" 2>/dev/null || true) | sed -n '1s/[:,].*//p')"
    if [ -z "$owner" ] || ! grep -qxF "$owner" <<<"$packages"; then
        echo "Depends lacks the package of $element (${plugin:-not found here}${owner:+, in $owner}): $depends"
        status=1
    fi
done

# Root's lintian says so; the package is only read.
echo "== lintian $(basename "$deb")"
lintian_out="$(lintian --fail-on error --display-info "$deb" 2> >(grep -v "running with root privileges" >&2))" || status=1
[ -z "$lintian_out" ] || echo "$lintian_out"
if grep -q "hardening-" <<<"$lintian_out"; then
    echo "lintian finds the program built without the distribution's hardening flags"
    status=1
fi

files="$(mktemp -d)"
trap 'rm -rf "$files"' EXIT
dpkg-deb -x "$deb" "$files"
# Control flow protection is checked where the distribution's flags ask for it (Debian 12's do not).
echo "== hardening-check"
skip=()
flags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
[[ "$flags" == *-fcf-protection* ]] || skip+=(--nocfprotection)
hardening-check "${skip[@]}" "$files/usr/bin/capture" || status=1
echo "== desktop-file-validate"
for entry in "$files"/usr/share/applications/*.desktop; do
    desktop-file-validate "$entry" || status=1
done
echo "== appstreamcli validate-tree"
appstreamcli validate-tree --no-net "$files" || status=1

ls -l "$deb"
[ $status -eq 0 ] && echo "package checked: $deb"
exit $status
