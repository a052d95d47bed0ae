#!/usr/bin/env bash
# Runs the program for a while under Wine, as it ships (x86_64 Release), and prints
# whether it stays put: processor time next to an idle Wine program's, handles, GDI
# objects, private bytes and threads, and what its two simulated displays receive,
# one row a minute, then PASS or MISS for each goal.
#   soak.sh [minutes] [--fast-paint]
#   --fast-paint  keeps the window up and repainting as fast as the renderer allows
# SOAK_BUILD_DIR picks the build tree (default build/x86_64-release).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  echo "usage: scripts/soak.sh [minutes] [--fast-paint]   (default 10 minutes)" >&2
  exit 2
}

minutes=10
fast_paint=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fast-paint) fast_paint=(--fast-paint); shift ;;
    -h|--help) usage ;;
    *) [[ "$1" =~ ^[1-9][0-9]*$ ]] || usage; minutes=$1; shift ;;
  esac
done

build=$(realpath -m "${SOAK_BUILD_DIR:-$root/build/x86_64-release}")
scripts/install-packages.sh
cmake --preset x86_64 -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target program_folder simulated_hidapi IdleProgram SoakProbe >/dev/null

# A copy of the program folder whose hidapi.dll is the simulated displays' one, with two
# displays and a sensor server that publishes a temperature moving between 35 and 85 °C.
folder="$build/soak/Thermolink"
rm -rf "$build/soak"
mkdir -p "$build/soak"
cp -a "$build/Thermolink" "$folder"
cp "$build/bin/simulated-hidapi/hidapi.dll" "$folder/hidapi.dll"
printf 'display display-1\ndisplay display-2\n' > "$folder/simulated-displays.txt"
for kit in SensorKit SensorKitWin7; do echo "--wave 35 85 60" > "$folder/$kit/SensorHost.args"; done

unset WINEPREFIX
exec scripts/with-wine.sh python3 scripts/soak-inside-wine.py --folder "$folder" \
  --idle "$build/bin/IdleProgram.exe" --probe "$build/bin/SoakProbe.exe" \
  --with-wine "$root/scripts/with-wine.sh" --minutes "$minutes" "${fast_paint[@]}"
