#!/usr/bin/env bash
# Builds the plug-in and the host program, then replays the built-in example: a contour of a
# synthetic image corrected by a freehand stroke. Writes result.json and picture.svg here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake --preset release -S "$root" >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
if [ -x "$root/build/release/bin/braxcso" ]; then
  exec "$root/build/release/bin/braxcso" replay "$@"
fi
# Until the host program is built: load the plug-in through the host and show that it registers.
exec "$root/build/release/bin/BRAXCSOLoadingTests"
