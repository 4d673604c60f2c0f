# Installs the Debian packages named, when any is missing; sourced by tools/run and tools/test.
install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake make g++ dpkg-dev pkg-config qt6-base-dev libfontconfig-dev libxcb-shm0-dev fonts-dejavu-core fonts-arphic-uming fonts-croscore libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-alsa)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libopencv-imgproc-dev python3 python3-pil xvfb xauth xdotool ffmpeg pulseaudio gstreamer1.0-pulseaudio gstreamer1.0-x gstreamer1.0-tools clang-14 libclang-rt-14-dev qemu-system-x86 linux-image-amd64 busybox-static cpio kmod udev v4l-utils xclip dpkg-dev lintian desktop-file-utils appstream devscripts dbus pipewire wireplumber pipewire-pulse gstreamer1.0-pipewire linux-headers-amd64 dkms v4l2loopback-dkms)
