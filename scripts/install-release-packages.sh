#!/usr/bin/env bash
# Installs what scripts/release.sh and scripts/install-check.sh need beyond the test
# setup (kept apart so that it stays lean): NSIS. Idempotent.
set -euo pipefail
exec "$(dirname "$0")/install-packages.sh" nsis
