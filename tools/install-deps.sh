#!/bin/sh
# Installs the Debian packages the build and the tests need, skipping those
# already present. Runs apt-get update once, only when something is missing.
set -eu

packages="
  build-essential binutils cmake ninja-build pkg-config ccache mold
  zlib1g-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev libgif-dev libpcre3-dev
  libcairo2-dev libpixman-1-dev
  libfreetype-dev libfontconfig-dev libharfbuzz-dev fonts-dejavu-core fontconfig
  liblcms2-dev libssl-dev openssl libx11-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zip unzip python3
  python3-pil python3-fonttools netpbm
  libxrandr-dev libxfixes-dev libxcursor-dev libxinerama-dev libxtst-dev xvfb xdotool x11-apps x11-utils
  xserver-xephyr xcompmgr x11-xserver-utils
  libcups2-dev cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools sox
  libgtk-3-dev duktape-dev xclip unicode-data libxcb-imdkit-dev libxcb-keysyms1-dev
  libwmf-dev libemf2svg-dev librsvg2-dev
"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing:$missing"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
