# How tools/run and tools/test configure a build tree; sourced by both. Each gives every option
# the other one sets, so whatever a tree's cache kept from the other command, the tree builds
# what this one needs. tests/tools/either_order_test.sh checks that.
configure_for_run() {
    cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAPTURE_TESTS=OFF -DCAPTURE_BENCH=OFF \
        -DCAPTURE_SANITIZE=OFF -DCAPTURE_TSAN=OFF -DCAPTURE_HARDEN=ON >/dev/null
}
# configure_for_test DIR [-DOPTION=VALUE...]: later options win over these.
configure_for_test() {
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAPTURE_TESTS=ON -DCAPTURE_BENCH=ON \
        -DCAPTURE_SANITIZE=OFF -DCAPTURE_TSAN=OFF -DCAPTURE_HARDEN=ON "$@" >/dev/null
}
