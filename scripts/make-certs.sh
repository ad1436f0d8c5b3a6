#!/usr/bin/env bash
# Makes a private certificate authority and a server certificate for the
# loopback messaging server (127.0.0.1, ::1 and localhost).
#
#   scripts/make-certs.sh DIR
#
# Writes DIR/ca.pem (the CA the client trusts through ca_file), DIR/server.pem
# and DIR/server-key.pem (readable by the owner only). The CA's own key is
# thrown away once the server certificate is signed, so nothing else can ever
# be issued under this CA. Existing files are kept while they serve; remove
# DIR to start again.
#
# Both certificates start two days before they are made, as public
# authorities backdate theirs: a client whose clock runs behind the server's
# (by up to a day) still accepts them.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
chmod 700 "$dir"
umask 077

now=$(date -u +%s)
backdate=$((2 * 86400))
# A client this far behind must still accept kept certificates.
behind=$((25 * 3600))

# Kept while they verify now, a day from now and for a clock that far behind
# (so ones made before they were backdated are made again).
if [ -s "$dir/ca.pem" ] && [ -s "$dir/server.pem" ] && [ -s "$dir/server-key.pem" ] \
  && openssl verify -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null 2>&1 \
  && openssl verify -attime $((now + 86400)) -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null 2>&1 \
  && openssl verify -attime $((now - behind)) -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null 2>&1; then
  exit 0
fi

tmp=$(mktemp -d "$dir/.make-certs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# openssl ca sets the start; x509 -req cannot before OpenSSL 3.4.
stamp() { date -u -d "@$1" +%Y%m%d%H%M%SZ; }
start=$(stamp $((now - backdate)))
ca_end=$(stamp $((now - backdate + 3650 * 86400)))
server_end=$(stamp $((now - backdate + 825 * 86400)))

: > "$tmp/index.txt"
cat > "$tmp/ca.cnf" <<EOF
[ca]
default_ca = loopback

[loopback]
database = $tmp/index.txt
new_certs_dir = $tmp
serial = $tmp/serial
rand_serial = yes
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none

[any_name]
commonName = supplied

[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash

[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyAgreement
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,IP:::1,DNS:localhost
authorityKeyIdentifier = keyid
EOF

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$tmp/ca-key.pem" -out "$tmp/ca.csr" -subj "/CN=Pelto loopback CA" >/dev/null 2>&1

openssl ca -batch -notext -config "$tmp/ca.cnf" -selfsign -keyfile "$tmp/ca-key.pem" \
  -in "$tmp/ca.csr" -out "$tmp/ca.pem" -startdate "$start" -enddate "$ca_end" \
  -extensions authority >/dev/null 2>&1

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$tmp/server-key.pem" -out "$tmp/server.csr" -subj "/CN=localhost" >/dev/null 2>&1

openssl ca -batch -notext -config "$tmp/ca.cnf" -cert "$tmp/ca.pem" -keyfile "$tmp/ca-key.pem" \
  -in "$tmp/server.csr" -out "$tmp/server.pem" -startdate "$start" -enddate "$server_end" \
  -extensions server >/dev/null 2>&1

openssl verify -CAfile "$tmp/ca.pem" "$tmp/server.pem" >/dev/null
openssl verify -attime $((now - behind)) -CAfile "$tmp/ca.pem" "$tmp/server.pem" >/dev/null

chmod 644 "$tmp/ca.pem" "$tmp/server.pem"
mv "$tmp/ca.pem" "$tmp/server-key.pem" "$tmp/server.pem" "$dir/"
