#!/usr/bin/env bash
# The part of scripts/run.sh that runs inside scripts/with-wine.sh: starts the program,
# says in plain words what the displays receive, brings the window up from the tray icon,
# saves a screenshot and, on Ctrl-C or after the given time, closes the program the way
# the system does at logoff, so that it shuts down in order.
set -euo pipefail
wine=/usr/lib/wine/wine64
folder=$RUN_FOLDER
log="$folder/simulated-displays.log"
rm -f "$log"
touch "$log"

server=""
if [ -n "${RUN_UPDATE_TREE:-}" ]; then
  port_file=$(mktemp -u)
  python3 "$(dirname "$0")/../tests/update_server/update_server.py" --root "$RUN_UPDATE_TREE" \
    --port-file "$port_file" --max-seconds 3600 >/dev/null &
  server=$!
  for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
  echo "http://127.0.0.1:$(cat "$port_file")" > "$folder/update-server.txt"
  echo "A local update server offers version 1.0.0.4 at $(cat "$folder/update-server.txt")"
fi

echo "Starting Thermolink.exe from $folder"
echo "  It starts its sensor server, SensorHost.exe, from the SensorKit folder beside it."
echo "  Wine cannot register its logon task (no logon triggers there): the program says so"
echo "  in one line and runs on."
# A process group of its own: Ctrl-C reaches this script, which closes the program itself.
setsid "$wine" "$folder/Thermolink.exe" &
program=$!

# One plain line per report: the record is "<ms> <display> send|read <accepted|refused> <bytes>".
tail -n +1 -F "$log" 2>/dev/null | python3 -u -c '
import sys
for line in sys.stdin:
    words = line.split()
    if len(words) < 4:
        continue
    ms, display, kind, outcome, data = words[0], words[1], words[2], words[3], words[4:]
    at = "%7.1f s  %s" % (int(ms) / 1000, display)
    if kind == "send" and data[:3] == ["07", "FF", "FF"] and len(data) >= 6:
        digits = int(data[3], 16) * 100 + int(data[4], 16) * 10 + int(data[5], 16)
        verb = "received" if outcome == "accepted" else "refused"
        print("%s %s the temperature %d °C" % (at, verb, digits))
    elif kind == "read" and outcome == "accepted" and len(data) >= 3:
        print("%s answered its firmware version: %d.%02X" % (at, int(data[1], 16), int(data[2], 16)))
    elif kind == "send":
        print("%s %s a request: %s" % (at, "received" if outcome == "accepted" else "refused",
                                       " ".join(data[:4])))
' &
follower=$!

stopping=0
trap 'stopping=1' INT TERM

close_program() {
  echo "Closing Thermolink.exe"
  "$wine" taskkill /im Thermolink.exe >/dev/null 2>&1 || true
  local code=0
  wait "$program" || code=$?
  echo "Thermolink.exe ended with exit code $code"
  kill "$follower" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
}

started=$SECONDS
shown=0
while kill -0 "$program" 2>/dev/null; do
  if [ "$stopping" = 1 ]; then break; fi
  elapsed=$((SECONDS - started))
  if [ "$shown" = 0 ] && [ "$elapsed" -ge 5 ]; then
    shown=1
    echo "The window starts hidden, as at logon; clicking the tray icon to bring it up"
    "$wine" "$(dirname "$folder")/ShowFromTray.exe" || true
    sleep 2
    mkdir -p "$(dirname "$RUN_SCREENSHOT")"
    if import -window root "$RUN_SCREENSHOT" 2>/dev/null; then
      echo "Screenshot of the screen saved to $RUN_SCREENSHOT"
    else
      echo "Could not take a screenshot of display $DISPLAY"
    fi
  fi
  if [ "$RUN_SECONDS" -gt 0 ] && [ "$elapsed" -ge "$RUN_SECONDS" ]; then break; fi
  sleep 1 &
  wait $! || true
done

if kill -0 "$program" 2>/dev/null; then
  close_program
else
  code=0
  wait "$program" || code=$?
  kill "$follower" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  if [ -n "$server" ] && [ "$code" = 0 ]; then
    echo "Thermolink.exe started the update and ended (exit code 0), as it does for an installer"
    exit 0
  fi
  echo "Thermolink.exe ended by itself (exit code $code)"
  exit 1
fi
