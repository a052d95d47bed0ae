#!/usr/bin/env bash
# Sets everything up, checks formatting, builds both targets and runs every
# test under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh
scripts/check-format.sh
for preset in i686 x86_64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
scripts/with-wine.sh ctest --preset x86_64 "$@"
