#!/usr/bin/env bash
# Runs web/page_test.py when the page and a browser are there; exit code 77 (skipped) otherwise.
set -euo pipefail
server="$1" page_dir="$2" script="$3" shots="$4"
if [ ! -f "$page_dir/velkarn.html" ]; then
    echo "no browser build in $page_dir (web/build.sh makes it): skipped"
    exit 77
fi
if ! command -v chromium >/dev/null || ! /usr/bin/python3 -c 'import websocket' 2>/dev/null; then
    echo "chromium or python3-websocket missing (web/packages.txt): skipped"
    exit 77
fi
exec /usr/bin/python3 "$(dirname "$0")/../../web/page_test.py" "$server" "$page_dir" "$script" "$shots"
