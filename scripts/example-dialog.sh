#!/usr/bin/env bash
# Sets everything up, builds the x86_64 tree and runs the UI library's example
# dialog under Wine (on a private display) for a few seconds, then saves its
# screenshot as a PNG.
#   example-dialog.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-8}
case "$seconds" in
  '' | *[!0-9]*) echo "usage: example-dialog.sh [seconds]" >&2; exit 2 ;;
esac

scripts/install-packages.sh
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 --target VeneerExample
shot="$PWD/build/x86_64/example-dialog.png"
scripts/with-wine.sh /usr/lib/wine/wine64 build/x86_64/bin/VeneerExample.exe \
  --seconds "$seconds" --screenshot "Z:${shot//\//\\}"
echo "Open $shot to see it."
