#!/usr/bin/env bash
# The server of `./run.sh --web [--port=N]` (scripts/serve.py): it serves the
# folder on the port given; a port already taken is one line on standard
# error, saying how to choose another, and exit code 1 (no traceback); a port
# that is no port is a usage line.
source "$(dirname "$0")/lib.bash"
have python3 && have curl || { echo "skipped: needs python3 and curl"; exit 77; }
serve=$(cd "$(dirname "$0")/../.." && pwd)/scripts/serve.py
cd "$work"
mkdir site
echo "the page" >site/amour.html

# A port nobody listens on: the one a listener of our own held and gave up.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

port=$(free_port)
python3 "$serve" "$port" site >out.txt 2>err.txt &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q Serving out.txt && break; sleep 0.1; done
expect_eq "$(cat out.txt)" "Serving the show on http://127.0.0.1:$port/amour.html (Ctrl+C stops)" "the serving line"
expect_eq "$(curl -s "http://127.0.0.1:$port/amour.html")" "the page" "the page served"

# The same port again, while the first server holds it.
code=0
python3 "$serve" "$port" site >out2.txt 2>err2.txt || code=$?
expect_eq "$code" 1 "exit code on a taken port"
expect_eq "$(cat err2.txt)" \
  "cannot serve on 127.0.0.1:$port: Address already in use; choose another port with ./run.sh --web --port=N" \
  "stderr on a taken port"
[ ! -s out2.txt ] || fail "a second server said it serves: $(cat out2.txt)"

for bad in 0 70000 abc ""; do
  code=0
  python3 "$serve" "$bad" site >/dev/null 2>err3.txt || code=$?
  expect_eq "$code" 1 "exit code for port '$bad'"
  grep -q '^usage: scripts/serve.py PORT FOLDER' err3.txt || fail "no usage line for port '$bad': $(cat err3.txt)"
done
echo "ok"
