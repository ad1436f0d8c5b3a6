#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
build="${PELTO_BUILD:-$root/build}"
exec "$build/pelto"
