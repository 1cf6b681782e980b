#!/usr/bin/env bash
# Runs a test with the updater tests' HTTPS server (update_server.py):
#   run_with_update_server.sh <pki folder> <serve folder> <command...>
# The serve folder starts empty; the test finds it in QB_UPD_SERVE_DIR and
# the server's port in QB_UPD_TEST_PORT. The server stops with the test.
set -euo pipefail
pki=$1
serve=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$serve"
mkdir -p "$serve"
python3 "$here/update_server.py" --root "$serve" --cert "$pki/server.pem" --key "$pki/server.key" \
  --port-file "$serve/.port" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$serve/.port" ] && break
  kill -0 "$server" 2>/dev/null || { echo "update server did not start" >&2; exit 1; }
  sleep 0.1
done
QB_UPD_TEST_PORT=$(cat "$serve/.port")
export QB_UPD_TEST_PORT QB_UPD_SERVE_DIR=$serve
status=0
"$@" || status=$?
exit "$status"
