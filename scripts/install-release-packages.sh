#!/usr/bin/env bash
# Installs the Debian packages that scripts/release.sh and scripts/install-check.sh need
# beyond scripts/install-packages.sh (kept apart so that the test setup stays lean).
# Idempotent: packages already present are left alone and apt is not touched at all.
set -euo pipefail

"$(dirname "$0")/install-packages.sh"

packages=(nsis)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
