#!/bin/sh
# Runs the viewer's browser test when node, Debian's chromium and playwright-core are there, and
# skips it (exit 77) when one is missing.
#   run.sh BRAXCSO ARTIFACT_DIR DICOM_FIXTURE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
skip=77
# The project's test command sets BRAXCSO_REQUIRE_BROWSER=1: there a missing piece is a failure,
# not a skip, so CI cannot pass without running the test.
[ "${BRAXCSO_REQUIRE_BROWSER:-0}" = 1 ] && skip=1
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed"; exit $skip
fi
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
  echo "SKIP: chromium is not on PATH"; exit $skip
fi
if [ ! -f "$here/node_modules/playwright-core/package.json" ]; then
  echo "SKIP: playwright-core is not installed (npm ci --prefix $here)"; exit $skip
fi
exec node "$here/view.test.mjs" "$1" "$2" "$chromium" "$3"
