#!/usr/bin/env bash
# Installs, on a Debian machine as root, every package that the build, the
# tests and the main job need. Packages already present are skipped.
set -euo pipefail

PACKAGES=(
  cmake make g++ clang libclang-rt-14-dev binutils
  libgtest-dev googletest
  libboost-dev libboost-program-options-dev libboost-filesystem-dev
  libboost-system-dev libboost-regex-dev libboost-timer-dev libboost-chrono-dev
  mpich libmpich-dev
  pkgconf
  locales
  libpsm2-dev libpsm-infinipath1-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all required packages are present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}; run this script as root to install them" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
