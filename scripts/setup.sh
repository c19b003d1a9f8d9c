#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it runs apt-get itself; otherwise it prints the line to run.
set -euo pipefail

packages=(cmake ninja-build g++ pkgconf libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libboost-dev libssl-dev libpng-dev
          libdcmtk-dev dcmtk python3-pydicom python3-numpy dicom3tools
          dpkg-dev file)
# Extra packages for a job: setup.sh browser, setup.sh fuzz, setup.sh geos (the GEOS reference of
# the self-intersection benchmark).
for extra in "$@"; do
  case "$extra" in
    browser)
      # A machine may bring its own Node.js (with npm) from elsewhere; Debian's is only the fallback.
      command -v chromium >/dev/null 2>&1 || packages+=(chromium)
      command -v node >/dev/null 2>&1 || packages+=(nodejs)
      command -v npm >/dev/null 2>&1 || packages+=(npm)
      ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    picture) packages+=(librsvg2-bin) ;;
    geos) packages+=(python3-shapely) ;;
    *) echo "setup.sh: unknown extra '$extra' (known: browser, fuzz, picture, geos)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing packages; run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
