#!/usr/bin/env bash
# Installs a release under Wine and takes it away again, checking each step:
#   install-check.sh [<version>]      (default: the version in CMakeLists.txt)
# Builds the x86_64 installer with scripts/release.sh (wine64 runs no 32-bit programs
# here), installs it silently into a fresh prefix, checks the files, the shortcut and
# the uninstall entry, starts the installed program and finds its window, stops it,
# uninstalls silently and checks that only the program's registry settings are left.
# Prints a PASS or FAIL line per check; exits non-zero when any check fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
version=${1:-$(sed -n 's/^ *set(THERMOLINK_VERSION \([0-9.]*\)).*/\1/p' "$root/CMakeLists.txt")}
release="$root/build/release-$version"

if [ -z "${INSTALL_CHECK_INSIDE_WINE:-}" ]; then
  "$root/scripts/release.sh" --arch x86_64 "$version" >"$release.install-check-build.log" 2>&1 ||
    { cat "$release.install-check-build.log" >&2; echo "FAIL building the x86_64 installer"; exit 1; }
  # A probe that tells whether a top-level window of a title exists, shown or hidden.
  x86_64-w64-mingw32-gcc -O2 -o "$release/find-window.exe" -x c - <<'EOF'
#include <windows.h>
int main(int argc, char** argv) {
    return argc == 2 && FindWindowA(NULL, argv[1]) ? 0 : 1;
}
EOF
  INSTALL_CHECK_INSIDE_WINE=1 exec "$root/scripts/with-wine.sh" "$0" "$version"
fi

wine=/usr/lib/wine/wine64
drive="$WINEPREFIX/drive_c"
installed="$drive/Program Files/Thermolink"
installer="$release/out/x86_64/Thermolink-$version-setup.exe"
folder="$release/x86_64/Thermolink"
task_file="$drive/windows/system32/tasks/TEMP StartupTask"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Thermolink'
failures=0

check() { # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    echo "PASS $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}
run() { "$wine" "$@" </dev/null >/dev/null 2>&1; }
# wait_for <seconds> <command...>: true once the command is.
wait_for() {
  local tries=$(($1 * 4))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}
window_exists() { run "$release/find-window.exe" DIGITAL; }
# Wine's tasklist lists nothing: look for the process in this prefix among the host's.
program_running() {
  local process
  for process in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$process/cmdline" | grep -qi 'Thermolink\.exe$' &&
      tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      return 0
  done
  return 1
}
program_stopped() { ! program_running; }
# Everything on drive C but Wine's own files and the temporary folders.
snapshot() {
  (cd "$drive" && find . -path ./windows -prune -o -ipath '*/temp' -prune -o -print | sort)
}
same_files() { diff <(cd "$folder" && find . | sort) <(cd "$installed" && find . ! -name Uninstall.exe | sort) >/dev/null &&
  [ -f "$installed/Uninstall.exe" ]; }
shortcuts() { find "$drive" -path "$drive/windows" -prune -o -iname 'Thermolink.lnk' -print; }

before=$(snapshot)
# A logon task as the program leaves it, so that the uninstaller has one to remove (Wine
# cannot register it with a logon trigger itself).
cat >"$WINEPREFIX/task.xml" <<'EOF'
<?xml version="1.0"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Actions><Exec><Command>C:\Program Files\Thermolink\Thermolink.exe</Command></Exec></Actions>
</Task>
EOF
run schtasks /Create /TN "TEMP StartupTask" /XML "Z:${WINEPREFIX//\//\\}\\task.xml" || true
rm -f "$WINEPREFIX/task.xml"
task_made=""
if [ -f "$task_file" ]; then
  task_made=1
else
  echo "NOTE the logon task could not be made here, its removal is not checked"
fi

check "silent install of $(basename "$installer")" run "$installer" /S
check "program folder installed in Program Files\\Thermolink" same_files
check "Start-menu shortcut made" test -n "$(shortcuts)"
check "uninstall entry shows version $version" \
  bash -c "'$wine' reg query '$uninstall_key' /v DisplayVersion 2>/dev/null | grep -q '$version'"

setsid "$wine" "$installed/Thermolink.exe" </dev/null >/dev/null 2>&1 &
check "installed Thermolink.exe runs" wait_for 30 program_running
check "its window \"DIGITAL\" exists" wait_for 30 window_exists
run taskkill /IM Thermolink.exe || true
if ! wait_for 10 program_stopped; then
  echo "NOTE Thermolink.exe did not close when asked: ending it"
  run taskkill /F /IM Thermolink.exe || true
fi
check "program stopped" wait_for 10 program_stopped

# The uninstaller runs from a copy in the temporary folder and returns at once.
check "silent uninstall started" run "$installed/Uninstall.exe" /S
check "program folder removed" wait_for 60 test ! -e "$installed"
check "Start-menu shortcut removed" test -z "$(shortcuts)"
check "uninstall entry removed" bash -c "! '$wine' reg query '$uninstall_key' >/dev/null 2>&1"
[ -n "$task_made" ] && check "logon task removed" test ! -e "$task_file"
leftovers=$(diff <(echo "$before") <(snapshot) | sed -n 's/^> //p' || true)
check "nothing else left on drive C" test -z "$leftovers"
[ -z "$leftovers" ] || echo "$leftovers" | sed 's/^/  left: /'
if run reg query 'HKCU\SOFTWARE\TEMP'; then
  echo "INFO the settings in HKCU\\SOFTWARE\\TEMP stay, as meant"
fi

echo "install check $version: $([ "$failures" -eq 0 ] && echo PASS || echo "FAIL ($failures)")"
[ "$failures" -eq 0 ]
