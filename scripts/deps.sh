#!/usr/bin/env bash
# Installs every Debian package Qev needs to build, test and run. Safe to run again:
# only packages that are missing are installed.
set -euo pipefail

packages=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev clang-format-14
  # libraries of the core and the providers
  libfmt-dev nlohmann-json3-dev libutf8proc-dev libre2-dev libssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl python3  # the updater's test signs a release and serves it over https on loopback
  # desktop program
  libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev
  librsvg2-common  # SVG icons of the icon theme and of applications
  adwaita-icon-theme  # the symbols rows draw, and the icon tests' theme
  libcurl4-openssl-dev libarchive-dev
  libxtst-dev  # paste into the window in front
  libxext-dev  # window shapes in device pixels
  # the desktop's calendars, task lists and address books (optional at build time)
  evolution-data-server libecal2.0-dev libebook1.2-dev dbus
  # end-to-end tests and screenshots
  xvfb xauth xdotool imagemagick curl jq
  libxdamage-dev  # the desktop bench's probe watches the panel's pixels change
  # a window manager, a compositor, windows to place and paste into, the clipboard, xrandr,
  # xsetroot, xprop
  openbox xcompmgr xterm xclip zenity x11-xserver-utils x11-utils
  # Linux counterparts of the providers' tools: file search, settings, mounts
  fd-find libglib2.0-bin
  # the installed tree's checks: the desktop entry, the metainfo, the icons
  desktop-file-utils appstream librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
