#!/usr/bin/env bash
# The install, the SDK and the Debian packages, from one release build configured for /usr
# (preset package): installed into a prefix, staged through DESTDIR, and packed with cpack and
# unpacked with dpkg-deb -x. In each tree the installed program runs with its own plug-in, and
# against the prefix and the unpacked SDK the example plug-in (Examples/move-contour-plugin) is
# built with find_package(MLHost) and replayed; against the prefix also with pkg-config.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
example=$root/Examples/move-contour-plugin

# The installed program in TREE (a folder holding bin/ and lib/) runs with the plug-in it finds.
run_installed() {
  local tree=$1
  "$tree/bin/braxcso" --version
  (cd "$scratch" && "$tree/bin/braxcso" replay --out - >/dev/null 2>&1)
  grep -q 'share/doc/braxcso' <("$tree/bin/braxcso" --help)
}

# The example plug-in built against the SDK in TREE, and replayed by TREE's program.
build_example() {
  local tree=$1 build=$scratch/example-$2
  cmake -S "$example" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$tree" >/dev/null
  cmake --build "$build" >/dev/null
  "$tree/bin/braxcso" replay "$example/move-contour.json" --plugin "$build/libMoveContour.so" \
    --out "$build/result.json" | grep 'edits: 1 applied'
}

echo "== package: release build for /usr"
cmake --preset package >/dev/null
cmake --build --preset package -j "${BRAXCSO_JOBS:-$(nproc)}"

echo "== package: install into a prefix"
cmake --install build/package --prefix "$scratch/prefix" >/dev/null
run_installed "$scratch/prefix"
build_example "$scratch/prefix" prefix
pc_dir=$(dirname "$(find "$scratch/prefix" -name mlhost.pc)")
# shellcheck disable=SC2046 # pkg-config prints several words
g++ -std=c++17 -shared -fPIC -o "$scratch/libMoveContourPc.so" "$example/MoveContourProcessor.cpp" \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs mlhost)
"$scratch/prefix/bin/braxcso" replay "$example/move-contour.json" \
  --plugin "$scratch/libMoveContourPc.so" | grep 'edits: 1 applied'

echo "== package: the /usr layout through DESTDIR"
DESTDIR=$scratch/stage cmake --install build/package >/dev/null
test -f "$scratch/stage/usr/lib/$(gcc -print-multiarch)/braxcso/libBRAXCSO.so"
run_installed "$scratch/stage/usr"

echo "== package: Debian packages"
rm -rf build/package/packages
cpack --preset package >/dev/null
for deb in build/package/packages/*.deb; do
  echo "-- $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -x "$deb" "$scratch/unpacked"
done
run_installed "$scratch/unpacked/usr"
build_example "$scratch/unpacked/usr" unpacked
