#!/usr/bin/env bash
# Builds the Debian package build/package/capture_VERSION_ARCH.deb and checks it: lintian
# finds no error, the menu entry and the AppStream data validate, the dependencies come
# from the libraries the program links. Exits non-zero when any check fails.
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

# Root's lintian says so; the package is only read.
echo "== lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb" 2> >(grep -v "running with root privileges" >&2) || status=1

files="$(mktemp -d)"
trap 'rm -rf "$files"' EXIT
dpkg-deb -x "$deb" "$files"
echo "== desktop-file-validate"
for entry in "$files"/usr/share/applications/*.desktop; do
    desktop-file-validate "$entry" || status=1
done
echo "== appstreamcli validate-tree"
appstreamcli validate-tree --no-net "$files" || status=1

ls -l "$deb"
[ $status -eq 0 ] && echo "package checked: $deb"
exit $status
