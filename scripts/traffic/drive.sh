#!/usr/bin/env bash
# Sends one of each kind of the origin's traffic through the HTTP proxy at
# 127.0.0.1:PROXY_PORT (curl -x, a request to a loopback port nothing
# listens on, which the proxy answers with 502, a WebSocket round trip, then
# an event stream; the users page sends a header of UTF-8 text)
# and checks what comes back. Prints one line per exchange; exits 1 when
# any failed.
#   scripts/traffic/drive.sh PROXY_PORT ORIGIN_PORT
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PROXY_PORT ORIGIN_PORT" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
proxy="http://127.0.0.1:$1"
origin="http://127.0.0.1:$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

# exchange NAME STATUS PATTERN CURL_ARGUMENTS...: the last response must
# have STATUS and its body (decoded) must match the extended regular
# expression PATTERN ("" for any body). --noproxy '' keeps a NO_PROXY in
# the environment from sending loopback traffic around the proxy.
exchange() {
  local name="$1" status="$2" pattern="$3"
  shift 3
  local got
  if ! got="$(curl -sS --noproxy '' -x "$proxy" --max-time 15 -o "$work/body" -D "$work/head" \
    -w '%{http_code}' -A "vardun-traffic/1.0" "$@" 2>"$work/error")"; then
    fail "$name" "curl: $(tr '\n' ' ' <"$work/error")"
  elif [ "$got" != "$status" ]; then
    fail "$name" "status $got, expected $status"
  elif [ -n "$pattern" ] && ! grep -Eq -- "$pattern" "$work/body"; then
    fail "$name" "body does not match /$pattern/: $(head -c 200 "$work/body" | tr '\n' ' ')"
  else
    echo "ok   $name ($got, $(wc -c <"$work/body") bytes)"
    return 0
  fi
  return 1
}

exchange "html page" 200 '<h1>Acme Dashboard</h1>' "$origin/"
exchange "json users" 200 '"email": "ada@example.com"' -H 'Accept: application/json' "$origin/api/users"
exchange "users page with cookies" 200 '"email": "ada@example.com"' -b 'session=0f3c9a2b7d41e8c6; theme=dark' \
  -H 'X-Name: Zoë ✓' \
  "$origin/api/users?page=2&sort=name&q=ada%20lovelace"
exchange "login json" 200 '"token": "[0-9a-f]{32}"' -H 'Content-Type: application/json' \
  --data-binary '{"username":"ada","password":"correct horse"}' "$origin/api/login"
exchange "login form" 200 '"user": "grace"' --data-urlencode 'username=grace' \
  --data-urlencode 'password=s3cret & more' "$origin/api/login"
exchange "login refused" 400 '"missing_credentials"' -H 'Content-Type: application/json' \
  --data-binary '{"username":"ada"}' "$origin/api/login"
if exchange "png image" 200 '' "$origin/image.png" \
  && [ "$(head -c 8 "$work/body" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
  fail "png image" "not a PNG signature"
fi
exchange "form urlencoded" 200 '"message": "Hello there, caf' --data-urlencode 'name=Ada Byron' \
  --data-urlencode 'email=ada@example.com' --data-urlencode 'message=Hello there, café ☕' "$origin/form"
printf 'id,total\n1,19.99\n2,5.00\n' >"$work/orders.csv"
exchange "form multipart" 200 '"filename": "orders.csv"' -F 'title=Quarterly orders' \
  -F "attachment=@$work/orders.csv;type=text/csv" "$origin/form"
exchange "redirect" 200 '"id": 4' -L "$origin/redirect"
grep -qi '^HTTP/[0-9.]* 302' "$work/head" || fail "redirect" "no 302 seen before the JSON"
exchange "server error" 500 '"upstream_timeout"' "$origin/error"
exchange "not found" 404 '"not_found"' "$origin/missing/page"
if exchange "gzip json" 200 '"p99": 480' --compressed "$origin/api/stats" \
  && ! grep -qi '^content-encoding: *gzip' "$work/head"; then
  fail "gzip json" "the response was not gzip-encoded"
fi

# A server that is not there: the proxy answers 502 itself and the flow fails.
closed_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
exchange "refused" 502 '' "http://127.0.0.1:$closed_port/api/health"

if output="$(python3 "$here/ws_client.py" "$2" "$1" 2>&1)"; then
  echo "ok   $output"
else
  fail "websocket" "$output"
fi

exchange "event stream" 200 'data: \[DONE\]' -N "$origin/events"

if [ "$failures" -ne 0 ]; then
  echo "$failures exchange(s) failed"
  exit 1
fi
echo "all exchanges passed"
