#!/usr/bin/env bash
# Installs everything Vireo needs to build, test and run on Debian 12. Non-interactive and
# idempotent: run it as often as you like.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev libgl-dev libasound2-dev libjpeg62-turbo-dev
  fonts-liberation fonts-dejavu-core
  clang libclang-rt-14-dev clang-format
  locales
  libhdf5-dev python3-h5py python3-matplotlib python3-numpy
  xvfb xdotool x11-apps x11-utils imagemagick openbox twm stress-ng
  dpkg-dev lintian desktop-file-utils librsvg2-bin man-db libcap2-bin adduser
  rt-tests util-linux
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# A locale whose decimal separator is a comma, so the tests can show that the edit fields
# follow the operator's regional settings.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
