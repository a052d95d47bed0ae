#!/usr/bin/env bash
# Runs a Windows program in a copy of the current Wine prefix (see
# scripts/with-wine.sh) whose font list has no Open Sans, although the host has
# it installed: fontconfig offers only the Liberation fonts, and the copy
# forgets the host fonts that the prefix registered (Wine loads those registry
# entries again at start-up). Wine's own font cache is a volatile registry key:
# it lives only in the source prefix's running server, never in its files.
#   run-without-open-sans.sh <program.exe> [args...]
set -euo pipefail
: "${WINEPREFIX:?run this through scripts/with-wine.sh}"
wine=/usr/lib/wine/wine64

work=$(mktemp -d "$(dirname "$WINEPREFIX")/no-open-sans.XXXXXX")
prefix="$work/prefix"
cleanup() {
  if [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server replaces registry files whole, so a copy taken while it runs is
# consistent; the copy gets a server of its own.
mkdir "$prefix"
cp -a "$WINEPREFIX/." "$prefix/"
sed -i '/^"[^"]*"="Z:\\\\usr\\\\share\\\\fonts\\\\/d' "$prefix/system.reg" "$prefix/user.reg"

{
  echo '<?xml version="1.0"?>'
  echo '<fontconfig>'
  for dir in /usr/share/fonts/truetype/liberation*; do
    echo "  <dir>$dir</dir>"
  done
  echo "  <cachedir>$work/fontconfig</cachedir>"
  echo '</fontconfig>'
} >"$work/fonts.conf"

WINEPREFIX="$prefix" FONTCONFIG_FILE="$work/fonts.conf" "$wine" "$@"
