#!/usr/bin/env bash
# Sets everything up, builds the x86_64 tree and prints figures under Wine:
# the device worker's, with "controls" the drawn controls', with "paint" the
# window painting's.
#   benchmark.sh [publishing seconds] [idle seconds]
#   benchmark.sh controls [frames] [cycles] [moves] [events] [shadow updates]
#   benchmark.sh paint [frames] [paints]
set -euo pipefail
cd "$(dirname "$0")/.."

target=worker_benchmark
case "${1:-}" in
  controls) target=control_benchmark; shift ;;
  paint) target=paint_benchmark; shift ;;
esac

scripts/install-packages.sh
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 --target "$target"
scripts/with-wine.sh /usr/lib/wine/wine64 "build/x86_64/bin/$target.exe" "$@"
