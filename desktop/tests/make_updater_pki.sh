#!/usr/bin/env bash
# Makes the keys and certificates of the updater's Wine tests in <out>:
#   manifest-key.pem, manifest-pub.b64  Ed25519 key that signs test manifests
#   ca.pem/.der, ca.key                 test CA, named like the release issuer
#   server.pem, server.key              TLS certificate for 127.0.0.1
#   sign-<who>.pem, sign-<who>.key      code-signing certificates:
#     ours     the release signer's names (accepted by name)
#     thumb    other names; its thumbprint is the test build's (accepted by it)
#     foreign  other names, other thumbprint (refused)
#     twoorg   the release names plus a second organisation (refused)
#   thumb.sha1                          upper-case hex SHA-1 of sign-thumb
# Everything stays in the build folder; nothing here is ever committed.
set -euo pipefail
out=$1
issuer=$2  # the release issuer's common name
org=$3     # the release signer's organisation
regno=$4   # the release signer's registration number
mkdir -p "$out"
cd "$out"
umask 077
days=3650

openssl genpkey -algorithm ed25519 -out manifest-key.pem 2>/dev/null
openssl pkey -in manifest-key.pem -pubout -outform DER | tail -c 32 | base64 -w0 > manifest-pub.b64

cat > ca.cnf <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = $issuer
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days $days -config ca.cnf \
  -extensions ca -sha256 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der

# leaf <name> <subject> <extensions>
leaf() {
  cat > "$1.ext" <<EXT
$3
authorityKeyIdentifier = keyid
EXT
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" -multivalue-rdn 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days $days \
    -sha256 -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
# Wine matches the host against DNS names only, Windows an address against
# IP entries: both name 127.0.0.1.
leaf server "/CN=127.0.0.1" "subjectAltName = IP:127.0.0.1, DNS:127.0.0.1, DNS:localhost
extendedKeyUsage = serverAuth
keyUsage = critical, digitalSignature, keyEncipherment"
signing="extendedKeyUsage = codeSigning
keyUsage = critical, digitalSignature"
leaf sign-ours "/CN=$org/O=$org/serialNumber=$regno" "$signing"
leaf sign-thumb "/CN=Thumbprint Signer/O=Thumbprint Signer Org" "$signing"
leaf sign-foreign "/CN=Foreign Software Ltd./O=Foreign Software Ltd./serialNumber=999-99-99999" "$signing"
leaf sign-twoorg "/CN=$org/O=$org/O=Second Org/serialNumber=$regno" "$signing"
openssl x509 -in sign-thumb.pem -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' | tr a-f A-F > thumb.sha1
touch .made
