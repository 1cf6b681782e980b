#!/usr/bin/env bash
# The UI text probe's samples, beside the archive a probe run opens:
#   make_probe_samples.sh <output folder>
#   sample.zip          zip:  readme.txt, docs/guide.txt, docs/img/logo.txt
#   qb_i18n_locked.zip  7zz:  readme.txt with the password "secret" (the
#                             engine's test asks for the password)
#   qb_i18n_broken.egg  "EGGA" and junk: the EGG signature, nothing listable
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"
mkdir -p docs/img
printf 'read me\n' > readme.txt
printf 'a guide\n' > docs/guide.txt
printf 'logo\n' > docs/img/logo.txt
zip -q -X -r "$out/sample.zip" readme.txt docs
7zz a -bd -bso0 -bsp0 -tzip -psecret "$out/qb_i18n_locked.zip" readme.txt >/dev/null
{ printf 'EGGA'; head -c 200 /dev/urandom; } > "$out/qb_i18n_broken.egg"
