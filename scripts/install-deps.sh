#!/usr/bin/env bash
# Installs every system package Sorvex needs to build, run and test on Debian 12.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    juce-modules-source
    # JUCE's GUI, audio and font back ends
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libcurl4-openssl-dev
    # the page's web engine, hosted in our helper process
    libgtk-3-dev libwebkit2gtk-4.1-dev
    # tests and benchmarks; the on-screen tests run under a window manager, as hosts do, and
    # the standalone test traces its X traffic
    libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
    xvfb xauth x11-utils xdotool wmctrl imagemagick openbox xtrace procps
    chromium
    # profiling, before any claim about speed
    linux-perf
)
# Node.js may already come from another source whose npm conflicts with Debian's.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
