#!/usr/bin/env bash
# Installs what is missing, builds, starts the local messaging server when this
# checkout has one, and starts the client.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
build="${PELTO_BUILD:-$root/build}"
# Starts the server in the background and writes the deployment configuration
# the client reads.
if [ -f "$root/scripts/start-loopback-server.sh" ]; then
  PELTO_BUILD="$build" bash "$root/scripts/start-loopback-server.sh"
fi
exec "$build/pelto"
