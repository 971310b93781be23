#!/usr/bin/env bash
# Installs what Kestrava needs to build, run and test on Debian 12, then fetches
# the icon font. Installs only what is missing; a second run installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build g++ pkgconf clang-format
    nlohmann-json3-dev libfmt-dev libglib2.0-dev
    libxcb1-dev libxcb-randr0-dev libxcb-shape0-dev libxcb-render0-dev libxcb-res0-dev
    libxcb-ewmh-dev libxcb-icccm4-dev libxcb-xinput-dev
    libcairo2-dev libpango1.0-dev libpulse-dev fonts-open-sans fonts-dejavu-core
    libfontconfig-dev libfreetype-dev libgl1-mesa-dri
    libimgui-dev libglfw3-dev libgtk-3-dev libayatana-appindicator3-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    ffmpeg hyperfine
    xvfb openbox pulseaudio pulseaudio-utils xdotool x11-utils x11-xserver-utils
    xcompmgr sox wmctrl python3-gi dbus-x11 libglib2.0-bin dbus-daemon
    attr ca-certificates libcurl4-openssl-dev openssl curl shared-mime-info libturbojpeg0-dev
    libjpeg62-turbo-dev
)

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
# A Node.js that brings its own npm conflicts with Debian's npm package.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present, nothing to install"
else
    echo "setup: installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

font=.deps/fonts/Phosphor.ttf
# The icon font's licence (MIT) stays beside it: no Debian package carries it.
font_licence=.deps/fonts/Phosphor-LICENSE
check_font() {
    [ -f "$font" ] && [ "$(head -c 4 "$font" | od -An -tx1 | tr -d ' \n')" = "00010000" ]
}
if check_font && [ -s "$font_licence" ]; then
    echo "setup: $font present"
else
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    (cd "$tmp" && npm pack --silent @phosphor-icons/web@2.1.2 >/dev/null)
    tar -xzf "$tmp"/phosphor-icons-web-2.1.2.tgz -C "$tmp" package/src/regular/Phosphor.ttf \
        package/LICENSE
    mkdir -p .deps/fonts
    cp "$tmp/package/src/regular/Phosphor.ttf" "$font.new"
    mv "$font.new" "$font"
    cp "$tmp/package/LICENSE" "$font_licence.new"
    mv "$font_licence.new" "$font_licence"
    if ! check_font; then
        echo "setup: $font does not look like a TrueType font" >&2
        rm -f "$font"
        exit 1
    fi
    echo "setup: fetched $font and its licence"
fi
