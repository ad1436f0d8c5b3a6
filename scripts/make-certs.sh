#!/usr/bin/env bash
# Makes a private certificate authority and a server certificate for the
# loopback messaging server (127.0.0.1, ::1 and localhost).
#
#   scripts/make-certs.sh DIR
#
# Writes DIR/ca.pem (the CA the client trusts through ca_file), DIR/server.pem
# and DIR/server-key.pem (readable by the owner only). The CA's own key is
# thrown away once the server certificate is signed, so nothing else can ever
# be issued under this CA. Existing files are kept; remove DIR to start again.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
chmod 700 "$dir"
umask 077

# Kept while they still verify and stay valid for another day.
if [ -s "$dir/ca.pem" ] && [ -s "$dir/server.pem" ] && [ -s "$dir/server-key.pem" ] \
  && openssl verify -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null 2>&1 \
  && openssl x509 -checkend 86400 -noout -in "$dir/server.pem" >/dev/null 2>&1; then
  exit 0
fi

tmp=$(mktemp -d "$dir/.make-certs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$tmp/ca-key.pem" -out "$tmp/ca.pem" -days 3650 \
  -subj "/CN=Pelto loopback CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" >/dev/null 2>&1

openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$tmp/server-key.pem" -out "$tmp/server.csr" \
  -subj "/CN=localhost" >/dev/null 2>&1

cat > "$tmp/server.ext" <<'EOF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyAgreement
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost
EOF

openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca-key.pem" \
  -CAcreateserial -out "$tmp/server.pem" -days 825 -extfile "$tmp/server.ext" >/dev/null 2>&1

openssl verify -CAfile "$tmp/ca.pem" "$tmp/server.pem" >/dev/null

chmod 644 "$tmp/ca.pem" "$tmp/server.pem"
mv "$tmp/ca.pem" "$tmp/server-key.pem" "$tmp/server.pem" "$dir/"
