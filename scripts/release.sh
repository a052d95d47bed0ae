#!/usr/bin/env bash
# Builds a release: the program folder with the given version, its zip, its installer
# and the update server's tree.
#   release.sh [--arch i686|x86_64] <version>        version: four numbers, e.g. 1.0.0.4
# i686, the shipped build, writes build/release-<version>/out/:
#   Thermolink-<version>.zip          the program folder
#   Thermolink-<version>-setup.exe    the installer (/S installs silently)
#   update-tree/                      the update server's files, from that installer
# x86_64 (the variant that the install check runs under wine64) writes the zip and the
# installer into build/release-<version>/out/x86_64/.
# Needs scripts/install-release-packages.sh once.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: $0 [--arch i686|x86_64] <version>   (four dot-separated numbers, e.g. 1.0.0.4)" >&2
  exit 2
}

arch=i686
if [ "${1:-}" = --arch ]; then
  [ $# -ge 2 ] || usage
  arch=$2
  shift 2
fi
case "$arch" in i686 | x86_64) ;; *) usage ;; esac
[ $# -eq 1 ] || usage
version=$1
# Four numbers without leading zeros that fit a Windows version resource (0..65535 each);
# the program reads at most 10 characters of the server's version file.
number='(0|[1-9][0-9]{0,4})'
[[ "$version" =~ ^$number\.$number\.$number\.$number$ ]] && [ ${#version} -le 10 ] || usage
IFS=. read -ra parts <<<"$version"
for part in "${parts[@]}"; do
  [ "$part" -le 65535 ] || usage
done

for tool in cmake ninja makensis python3; do
  command -v "$tool" >/dev/null ||
    { echo "release: $tool is missing: run scripts/install-release-packages.sh" >&2; exit 1; }
done

release="$root/build/release-$version"
build="$release/$arch"
out="$release/out"
[ "$arch" = i686 ] || out="$out/$arch"
mkdir -p "$out"

# Release settings whatever the preset says: no tests, no update-server.txt beside the
# program, the version given here.
cd "$root"
cmake --preset "$arch" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTHERMOLINK_UPDATE_SERVER_FILE=OFF -DTHERMOLINK_VERSION="$version" >"$release/configure-$arch.log"
cmake --build "$build" -j2 --target program_folder
folder="$build/Thermolink"
grep -q "L\"$version\"" "$build/app/generated/Version.h" ||
  { echo "release: the build does not carry version $version" >&2; exit 1; }

# The zip holds the folder itself, so that it unpacks into Thermolink\.
zip="$out/Thermolink-$version.zip"
rm -f "$zip"
python3 - "$build" "$zip" <<'EOF'
import os, sys, zipfile
base, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as bundle:
    for folder, dirs, files in os.walk(os.path.join(base, "Thermolink")):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            bundle.write(path, os.path.relpath(path, base))
EOF

# The uninstaller removes what the folder holds, file by file, then the emptied folders
# deepest first.
list="$release/uninstall-$arch.nsh"
(
  cd "$folder"
  find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
) >"$list"

installer="$out/Thermolink-$version-setup.exe"
nsis_arch=x86
[ "$arch" = x86_64 ] && nsis_arch=x64
makensis -V2 -DVERSION="$version" -DARCH="$nsis_arch" -DSOURCE="$folder" \
  -DUNINSTALL_LIST="$list" -DOUTFILE="$installer" "$root/installer/Thermolink.nsi"

if [ "$arch" = i686 ]; then
  rm -rf "$out/update-tree"
  python3 "$root/scripts/make-update-tree.py" --out "$out/update-tree" \
    --software-version "$version" --installer "$installer"
fi

echo "release $version ($arch):"
(cd "$out" && find . -maxdepth 1 -type f -printf '  %p  %s bytes\n' | sort)
[ "$arch" = i686 ] && (cd "$out" && find update-tree -type f | sort | sed 's|^|  |')
exit 0
