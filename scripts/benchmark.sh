#!/usr/bin/env bash
# Sets everything up, builds the x86_64 tree and prints figures under Wine:
# the device worker's, or with "controls" the drawn controls'.
#   benchmark.sh [publishing seconds] [idle seconds]
#   benchmark.sh controls [frames] [cycles]
set -euo pipefail
cd "$(dirname "$0")/.."

target=worker_benchmark
if [ "${1:-}" = controls ]; then
  target=control_benchmark
  shift
fi

scripts/install-packages.sh
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 --target "$target"
scripts/with-wine.sh /usr/lib/wine/wine64 "build/x86_64/bin/$target.exe" "$@"
