#!/usr/bin/env bash
# Sets everything up, builds the program folder and runs Thermolink.exe under Wine
# with simulated displays: on your X display when there is one, otherwise on a private
# one. It prints what the displays receive, brings the window up from the tray icon
# after a few seconds and saves a screenshot of the screen. Ctrl-C stops it cleanly.
#   run.sh [--seconds N] [--displays N] [--screenshot FILE] [--temp CELSIUS] [--offer-update]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  cat >&2 <<'EOF'
usage: scripts/run.sh [--seconds N] [--displays N] [--screenshot FILE] [--temp CELSIUS] [--offer-update]
  --seconds N        stop after N seconds (default: run until Ctrl-C)
  --displays N       number of simulated displays, 1 to 8 (default 2)
  --screenshot FILE  where the screenshot goes (default build/x86_64/thermolink-screen.png)
  --temp CELSIUS     have the sensor server publish this temperature instead of the
                     machine's own sensor (or a moving value where there is none)
  --offer-update     serve version 1.0.0.4 (a stand-in installer) from a local update
                     server: the program offers it at start; answering YES downloads,
                     unpacks and starts it, and the program ends
EOF
  exit 2
}

seconds=0
displays=2
screenshot="$root/build/x86_64/thermolink-screen.png"
temp=""
offer_update=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; seconds=$2; shift 2 ;;
    --displays) [ $# -ge 2 ] && [[ "$2" =~ ^[1-8]$ ]] || usage; displays=$2; shift 2 ;;
    --screenshot) [ $# -ge 2 ] && [ -n "$2" ] || usage; screenshot=$(realpath -m "$2"); shift 2 ;;
    --temp) [ $# -ge 2 ] && [[ "$2" =~ ^-?[0-9]+(\.[0-9]+)?$ ]] || usage; temp=$2; shift 2 ;;
    --offer-update) offer_update=1; shift ;;
    -h|--help) usage ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage ;;
  esac
done

scripts/install-packages.sh
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 --target program_folder simulated_hidapi ShowFromTray update_tree

# A copy of the program folder whose hidapi.dll is the simulated displays' one.
folder="$root/build/x86_64/run/Thermolink"
rm -rf "$folder"
mkdir -p "$(dirname "$folder")"
cp -a "$root/build/x86_64/Thermolink" "$folder"
cp "$root/build/x86_64/bin/simulated-hidapi/hidapi.dll" "$folder/hidapi.dll"
for i in $(seq 1 "$displays"); do echo "display display-$i"; done > "$folder/simulated-displays.txt"
if [ -n "$temp" ]; then
  for kit in SensorKit SensorKitWin7; do echo "--temp $temp" > "$folder/$kit/SensorHost.args"; done
fi
cp "$root/build/x86_64/bin/ShowFromTray.exe" "$root/build/x86_64/run/"

export RUN_FOLDER="$folder" RUN_SECONDS="$seconds" RUN_SCREENSHOT="$screenshot"
export RUN_UPDATE_TREE=""
[ "$offer_update" = 1 ] && RUN_UPDATE_TREE="$root/build/x86_64/bin/update-tree"
WITH_WINE_DISPLAY=user exec scripts/with-wine.sh bash scripts/run-inside-wine.sh
