#!/usr/bin/env bash
# Makes a manifest signed by the openssl tool with a key made for this build:
# <out>/manifest.txt and the raw 32-byte public key <out>/pub.raw. The
# private key is removed again; nothing secret stays behind.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
umask 077
openssl genpkey -algorithm ed25519 -out key.pem
openssl pkey -in key.pem -pubout -outform DER | tail -c 32 > pub.raw
printf '%s' '{"v":1,"apps":{"zip":{"latest":"0.12.0","min_supported":"0.11.0","key":"zip/QuorbitZip-0.12.0.exe","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","size":4}}}' > body.json
openssl pkeyutl -sign -rawin -inkey key.pem -in body.json -out signature.bin
rm -f key.pem
{ printf 'QBUPD1 '; base64 -w0 signature.bin; printf '\n'; cat body.json; } > manifest.txt
rm -f signature.bin body.json
