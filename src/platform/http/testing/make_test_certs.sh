#!/usr/bin/env bash
# Makes the certificates of the TLS tests in directory $1: a test CA (ca.pem) that the tests
# trust through SSL_CERT_FILE, a second CA nobody trusts, and server certificates:
#   localhost        for localhost and 127.0.0.1, from the test CA
#   wrong-name       for other.example only, from the test CA
#   unknown-issuer   for localhost and 127.0.0.1, from the untrusted CA
#   expired          for localhost and 127.0.0.1, from the test CA, valid only in 2020
set -euo pipefail
cd "$1"
key_options=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

openssl req -x509 "${key_options[@]}" -keyout ca.key -out ca.pem -days 3 \
  -subj "/CN=Morvella Test CA" 2>/dev/null
openssl req -x509 "${key_options[@]}" -keyout other-ca.key -out other-ca.pem -days 3 \
  -subj "/CN=Untrusted Test CA" 2>/dev/null

leaf() {  # name, subjectAltName, issuing CA
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" \
    > "$1.ext"
  openssl req -new "${key_options[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
leaf localhost "DNS:localhost,IP:127.0.0.1" ca
leaf wrong-name "DNS:other.example" ca
leaf unknown-issuer "DNS:localhost,IP:127.0.0.1" other-ca

# A certificate whose validity ended long ago needs explicit dates, which only `openssl ca` takes.
openssl req -new "${key_options[@]}" -keyout expired.key -out expired.csr -subj "/CN=expired" \
  2>/dev/null
: > index.txt
echo 1000 > serial
cat > ca.cnf <<'CONF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
x509_extensions = leaf
[any]
commonName = supplied
[leaf]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
CONF
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200102000000Z -notext 2>/dev/null
