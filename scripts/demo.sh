#!/usr/bin/env bash
# Builds the plug-in and the host program, then replays the built-in example: a contour of a
# synthetic image corrected by a freehand stroke. Works from any folder, and writes result.json
# and picture.svg into the folder it is run from; arguments go to braxcso replay.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
# Presets are read from the current folder: configure and build from the project's.
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)" >/dev/null)
exec "$root/build/release/bin/braxcso" replay "$@"
