#!/usr/bin/env bash
# Builds everything and runs every test: the developer build (with the browser test of the web
# viewer), the same suites under AddressSanitizer and UndefinedBehaviorSanitizer, the install, the
# SDK and the Debian packages (one release build for /usr, installed into a prefix and through
# DESTDIR, packed and unpacked, the example plug-in built against each SDK and replayed), and the
# fixed fuzz run of every target (fixed seeds and execution counts). Set BRAXCSO_FUZZ=0 to skip
# the fuzz run, BRAXCSO_PACKAGE=0 to skip the install and package steps.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh browser fuzz

# The browser test drives Debian's chromium through playwright-core (no browser download).
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix Tests/Apps/view/browser --no-audit --no-fund \
  --loglevel=error

export BRAXCSO_REQUIRE_BROWSER=1

jobs=$(nproc)
for preset in dev asan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done

if [ "${BRAXCSO_PACKAGE:-1}" != 0 ]; then
  bash scripts/check-install.sh
fi

if [ "${BRAXCSO_FUZZ:-1}" != 0 ]; then
  echo "== fuzz: fixed run of every target"
  bash Fuzz/run-fuzzers.sh
fi
