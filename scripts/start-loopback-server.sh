#!/usr/bin/env bash
# Starts the loopback messaging server for this user and points the client at it.
#
#   scripts/start-loopback-server.sh [BUILD_DIR]      (or PELTO_BUILD=BUILD_DIR)
#
# - keeps the server's state (store, certificates, credential, log) under
#   ${XDG_STATE_HOME:-~/.local/state}/pelto-server;
# - makes a local CA and server certificate when missing;
# - when this user's server already runs, keeps it; otherwise starts a new one
#   on 127.0.0.1, on the port the last server had when that port is free (else
#   a free one) and with the credential kept from the last start (a random one
#   the first time), so running clients reach a restarted server;
# - waits until it answers over TLS, then writes [server] host, credential and
#   ca_file into ${XDG_CONFIG_HOME:-~/.config}/pelto/deployment.conf, keeping
#   every other setting of that file.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-${PELTO_BUILD:-$here/../build}}
server_bin=$build/server/pelto-server
if [ ! -x "$server_bin" ]; then
  echo "start-loopback-server: $server_bin not found; build the target pelto-server first" >&2
  exit 1
fi
command -v openssl >/dev/null || { echo "start-loopback-server: openssl is needed" >&2; exit 1; }

umask 077
state=${XDG_STATE_HOME:-$HOME/.local/state}/pelto-server
config_dir=${XDG_CONFIG_HOME:-$HOME/.config}/pelto
config=$config_dir/deployment.conf
mkdir -p "$state" "$config_dir"
chmod 700 "$state"
# Two starts at once must not make two servers or mix their credentials.
exec 9>"$state/.lock"
if command -v flock >/dev/null; then
  flock -w 60 9 || { echo "start-loopback-server: another start is still running" >&2; exit 1; }
fi

bash "$here/make-certs.sh" "$state/certs"
ca=$state/certs/ca.pem

answers() { # port
  openssl s_client -connect "127.0.0.1:$1" -servername localhost -verify_hostname localhost \
    -CAfile "$ca" -verify_return_error </dev/null >/dev/null 2>&1
}

ours() { # pid: our own program, not whatever process reused the number
  [ "$(readlink "/proc/$1/exe" 2>/dev/null || true)" = "$(readlink -f "$server_bin")" ]
}

running() {
  [ -s "$state/server.pid" ] && [ -s "$state/port" ] || return 1
  ours "$(cat "$state/server.pid")" && answers "$(cat "$state/port")"
}

if running; then
  echo "Loopback messaging server already running (pid $(cat "$state/server.pid"))."
else
  # A server of ours that no longer answers (say, its certificate was renewed)
  # makes way for the new one.
  if [ -s "$state/server.pid" ] && ours "$(cat "$state/server.pid")"; then
    old_pid=$(cat "$state/server.pid")
    kill "$old_pid" 2>/dev/null || true
    # Its port is wanted again: wait (a little) until it is given up.
    for _ in $(seq 1 50); do
      kill -0 "$old_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  # The credential outlives the server: user name of 10 and password of 12
  # characters, as the client expects; made once, or again when damaged.
  random() { LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c "$1" || true; }
  if ! grep -Eqx '[A-Za-z0-9]{10}:[A-Za-z0-9]{12}' "$state/credential" 2>/dev/null; then
    printf '%s:%s\n' "$(random 10)" "$(random 12)" >"$state/credential"
  fi
  # The last server's port is tried first; taken by someone else, any free one.
  last_port=$(cat "$state/port" 2>/dev/null || true)
  [[ $last_port =~ ^[0-9]+$ ]] && [ "$last_port" -ge 1024 ] && [ "$last_port" -le 65535 ] || last_port=
  rm -f "$state/port"
  start_server() { # port
    nohup setsid "$server_bin" --cert "$state/certs/server.pem" --key "$state/certs/server-key.pem" \
      --db "$state/server.sqlite" --credential-file "$state/credential" \
      --host 127.0.0.1 --port "$1" --port-file "$state/port" >>"$state/server.log" 2>&1 </dev/null 9>&- &
    pid=$!
    echo "$pid" >"$state/server.pid"
  }
  # 0: the server answers; 1: it stopped; 2: it neither answers nor stopped.
  wait_answer() {
    for _ in $(seq 1 100); do
      if [ -s "$state/port" ] && answers "$(cat "$state/port")"; then
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || return 1
      sleep 0.1
    done
    return 2
  }
  result=0
  if [ -n "$last_port" ]; then
    start_server "$last_port"
    wait_answer || result=$?
    if [ "$result" = 1 ]; then
      echo "start-loopback-server: port $last_port is taken; the server gets another one" >&2
      rm -f "$state/port"
    fi
  fi
  if [ -z "$last_port" ] || [ "$result" = 1 ]; then
    result=0
    start_server 0
    wait_answer || result=$?
  fi
  if [ "$result" = 1 ]; then
    echo "start-loopback-server: the server stopped; see $state/server.log" >&2
    exit 1
  fi
  if [ "$result" != 0 ]; then
    echo "start-loopback-server: the server does not answer; see $state/server.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  echo "Loopback messaging server started (pid $pid)."
fi

port=$(cat "$state/port")
credential=$(head -n 1 "$state/credential")

# Rewrite only the three [server] keys; everything else in the file stays.
quote() { local v=${1//\\/\\\\}; printf '"%s"' "${v//\"/\\\"}"; }
tmp=$(mktemp "$config_dir/.deployment.conf.XXXXXX")
{
  if [ -f "$config" ]; then
    # Values go through the environment: "awk -v" would undo the quoting's
    # backslashes and show the credential to every user in the process list.
    PELTO_HOST=$(quote "127.0.0.1:$port") PELTO_CREDENTIAL=$(quote "$credential") PELTO_CA=$(quote "$ca") awk '
      function emit() {
        print "host=" ENVIRON["PELTO_HOST"]; print "credential=" ENVIRON["PELTO_CREDENTIAL"]
        print "ca_file=" ENVIRON["PELTO_CA"]; done = 1
      }
      /^[ \t]*\[/ { insection = ($0 ~ /^[ \t]*\[server\][ \t]*$/); print; if (insection) emit(); next }
      insection && /^[ \t]*(host|credential|ca_file)[ \t]*=/ { next }
      { print }
      END { if (!done) { print ""; print "[server]"; emit() } }
    ' "$config"
  else
    echo "[server]"
    echo "host=$(quote "127.0.0.1:$port")"
    echo "credential=$(quote "$credential")"
    echo "ca_file=$(quote "$ca")"
  fi
} >"$tmp"
chmod 600 "$tmp"
mv "$tmp" "$config"

echo "Serving https://127.0.0.1:$port/service/110/src; client configuration: $config"
echo "Server state and log: $state"
echo "To stop the server: kill $(cat "$state/server.pid")"
