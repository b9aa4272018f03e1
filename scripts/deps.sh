# Sourced by scripts/test and scripts/run: installs the Debian packages the build needs, only when
# one is missing (apt-get update runs only then).
ZARN_PACKAGES=(cmake ninja-build g++ pkg-config clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libplist-dev libusb-1.0-0-dev ccache lld
  qt6-base-dev qt6-image-formats-plugins fonts-dejavu-core xvfb xauth xdotool openbox
  libsystemd-dev dbus python3-dbusmock
  # The Debian package: file and dpkg-shlibdeps (its dependencies, for CPack), lintian,
  # systemd-analyze, desktop-file-validate and strace (its checks, and the agent's user unit's).
  file dpkg-dev lintian systemd desktop-file-utils strace
  # The agent's default input and output (libpulse); the private sound server its tests start
  # (pulseaudio, pactl).
  libpulse-dev pulseaudio pulseaudio-utils)
# The applications draw text only in these two faces (exact look-ups, no substitution).
ZARN_FONT_FILES=(/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
zarn_install_deps() {
    local missing=()
    for p in "${ZARN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        # apt-get's hundreds of lines go to a log, shown when the installation fails.
        local log
        log=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/deps.log
        mkdir -p "$(dirname "$log")"
        echo "installing ${missing[*]} and what they need (apt-get's output: $log)"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        if ! { $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"; } \
                >"$log" 2>&1; then
            echo "installing the packages failed; the end of $log:" >&2
            tail -n 40 "$log" >&2
            return 1
        fi
    fi
    local f
    for f in "${ZARN_FONT_FILES[@]}"; do
        if [ ! -f "$f" ]; then
            echo "missing font file $f (package fonts-dejavu-core)" >&2
            return 1
        fi
    done
}
