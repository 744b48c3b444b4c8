#!/usr/bin/env bash
# Screenshots of Vardun's windows under Xvfb, one PNG per window and state.
# Each run uses a scratch home, so nothing of the user's is read or changed.
#   ./scripts/screenshots.sh [OUTPUT_FOLDER]    (default: docs/screenshots)
# Sourced (`. scripts/screenshots.sh`), it only defines the functions, so
# other scripts can send traffic through a Vardun they started themselves.
screenshots_script="$(realpath "${BASH_SOURCE[0]}")"
traffic_dir="$(dirname "$screenshots_script")/traffic"

# The HTTP proxy port of a running Vardun, from the "Listening on
# 127.0.0.1:PORT" line it prints to stdout (LOG: the file its stdout goes
# to). Waits up to 20 s for the line; fails without one.
vardun_proxy_port() {
  local log="$1" port="" _
  for _ in $(seq 1 200); do
    port="$(sed -n 's/^Listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$log" 2>/dev/null | head -n 1)"
    if [ -n "$port" ]; then
      echo "$port"
      return 0
    fi
    sleep 0.1
  done
  echo "no \"Listening on 127.0.0.1:PORT\" line in $log" >&2
  return 1
}

# Starts the local origin server, sends one of each kind of its traffic
# through the proxy at 127.0.0.1:PROXY_PORT (default 8888, the setting's
# default) and stops the origin. Fails when the origin did not start or an
# exchange failed.
#   capture_traffic [PROXY_PORT]
capture_traffic() {
  local proxy_port="${1:-8888}" origin_out origin_pid origin_port="" status=0 _
  origin_out="$(mktemp)"
  python3 "$traffic_dir/origin.py" >"$origin_out" 2>&1 &
  origin_pid=$!
  for _ in $(seq 1 100); do
    origin_port="$(sed -n '1s/^port \([0-9][0-9]*\)$/\1/p' "$origin_out")"
    [ -n "$origin_port" ] && break
    kill -0 "$origin_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$origin_port" ]; then
    echo "the origin server did not start: $(head -c 500 "$origin_out")" >&2
    status=1
  else
    "$traffic_dir/drive.sh" "$proxy_port" "$origin_port" || status=$?
  fi
  kill "$origin_pid" 2>/dev/null
  wait "$origin_pid" 2>/dev/null
  rm -f "$origin_out"
  return "$status"
}

# For shoot's third argument: traffic through the Vardun whose stdout is LOG.
traffic_through_vardun() {
  local port
  port="$(vardun_proxy_port "$1")" && capture_traffic "$port"
}

# For a prepare function: the proxy of the Vardun in home HOME listens on
# loopback only, on a port the system chooses, so runs never collide on
# 8888 or face the network. Other preferences in the file are kept.
proxy_on_loopback() {
  mkdir -p "$1/.config/vardun"
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, os, sys
path = sys.argv[1]
preferences = json.load(open(path)) if os.path.exists(path) else {}
preferences.update(httpProxyAutoAssignPort=True, httpProxyListenOnAllInterfaces=False)
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
  chmod 600 "$1/.config/vardun/preferences.json"
}

# Runs Vardun in a fresh home prepared by the function named $2, and takes
# a picture of the screen (1280x800, under a plain window manager) after it
# had time to show its window. A third argument names a function of this
# script run before the picture with the path of Vardun's output
# (traffic_through_vardun, say); its failure is reported and the picture
# still taken. Further arguments go to Vardun (files to open).
shoot() {
  local name="$1" prepare="$2" during="${3:-}" home="$scratch/$1"
  shift 3 || shift $#
  mkdir -p "$home"
  "$prepare" "$home"
  # shellcheck disable=SC2016 # the inner shell expands its arguments
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
      openbox >/dev/null 2>&1 &
      wm=$!
      sleep 0.5
      "$0" "${@:5}" >"$2/stdout.log" 2>&1 &
      pid=$!
      sleep 4
      # xvfb-run is a POSIX shell script, which drops exported functions:
      # the inner shell reads them from this script again.
      if [ -n "$3" ] && ! { . "$4" && "$3" "$2/stdout.log"; }; then
        echo "$3 failed for $1" >&2
      fi
      sleep 1
      import -window root "$1"
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      kill "$wm" 2>/dev/null || true' "$vardun" "$out/$name.png" "$home" "$during" "$screenshots_script" "$@"
  echo "$out/$name.png"
}

# The start-up alert for a CA whose files cannot be read.
unreadable_ca() {
  mkdir -p "$1/.local/share/Vardun/CA"
  echo "not a certificate" >"$1/.local/share/Vardun/CA/ostra_ca_cert.pem"
  echo "not a key" >"$1/.local/share/Vardun/CA/ostra_ca_key.pem"
}

# The preferences of a home: the proxy on loopback, and a dark look.
dark_on_loopback() {
  proxy_on_loopback "$1"
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences["appAppearance"] = "dark"
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}

# For shoot's third argument: traffic, then the Quit command, which asks
# about the unsaved session.
traffic_then_quit() {
  traffic_through_vardun "$1" || return
  sleep 0.5
  xdotool search --name "Session 1" windowactivate --sync key ctrl+q
}

# For shoot's third argument: traffic, then a click on the toolbar's status
# button (where it sits in a window the window manager placed at its
# default position).
traffic_then_status_panel() {
  traffic_through_vardun "$1" || return
  sleep 0.5
  xdotool search --name "Session 1" windowactivate --sync
  xdotool mousemove 384 97 click 1
  sleep 1
}

# For shoot's third argument: traffic, then a right click on the flow
# table's header over the Host column, which opens the Columns menu.
traffic_then_columns_menu() {
  traffic_through_vardun "$1" || return
  sleep 0.5
  xdotool search --name "Session 1" windowactivate --sync
  xdotool mousemove 440 131 click 3
  sleep 1
}

# The proxy's port is taken by another program when Vardun starts.
port_taken() {
  mkdir -p "$1/.config/vardun"
  local port
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  printf '{"httpProxyAutoAssignPort": false, "httpProxyListenOnAllInterfaces": false, "httpProxyPort": %s}\n' \
    "$port" >"$1/.config/vardun/preferences.json"
  python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); time.sleep(20)' "$port" &
  sleep 0.3
}

# Two HAR files handed over on the command line, opened as tabs of the
# first session's window.
har_files_as_tabs() {
  proxy_on_loopback "$1"
  python3 - "$1" <<'PY'
import json, os, sys
home = sys.argv[1]
path = os.path.join(home, ".config/vardun/preferences.json")
preferences = json.load(open(path))
preferences["sessionOpeningBehavior"] = "newTab"
json.dump(preferences, open(path, "w"), indent=2, sort_keys=True)
def entry(method, url, status):
    return {"startedDateTime": "2026-12-12T10:00:00.000Z", "time": 12,
            "request": {"method": method, "url": url, "httpVersion": "HTTP/1.1", "cookies": [], "headers": [],
                        "queryString": [], "headersSize": -1, "bodySize": 0},
            "response": {"status": status, "statusText": "", "httpVersion": "HTTP/1.1", "cookies": [], "headers": [],
                         "content": {"size": 0, "mimeType": "application/json"}, "redirectURL": "",
                         "headersSize": -1, "bodySize": 0},
            "cache": {}, "timings": {"send": 1, "wait": 10, "receive": 1}}
for name, entries in {"checkout": [entry("GET", "https://shop.example/api/cart", 200),
                                   entry("POST", "https://shop.example/api/checkout", 201)],
                      "login": [entry("POST", "https://auth.example/token", 401)]}.items():
    har = {"log": {"version": "1.2", "creator": {"name": "screenshots", "version": "1"}, "entries": entries}}
    json.dump(har, open(os.path.join(home, name + ".har"), "w"))
PY
}

# A session archive that cannot be read, handed over on the command line.
damaged_archive() {
  proxy_on_loopback "$1"
  echo "not an archive" >"$1/Damaged.vardun"
}

main() {
  set -euo pipefail
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  out="$(realpath -m "${1:-$root/docs/screenshots}")"

  missing=()
  for p in xvfb imagemagick x11-utils curl openbox xdotool; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
  fi

  "$root/scripts/build.sh" vardun
  vardun="$root/build/app/shell/vardun"
  mkdir -p "$out"
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT

  shoot startup-alert-ca-reset unreadable_ca
  shoot session-window-empty proxy_on_loopback
  shoot session-window proxy_on_loopback traffic_through_vardun
  shoot session-window-dark dark_on_loopback traffic_through_vardun
  shoot columns-menu proxy_on_loopback traffic_then_columns_menu
  shoot open-session-error damaged_archive "" "$scratch/open-session-error/Damaged.vardun"
  shoot quit-save-question proxy_on_loopback traffic_then_quit
  shoot quit-save-question-dark dark_on_loopback traffic_then_quit
  shoot status-panel proxy_on_loopback traffic_then_status_panel
  shoot status-panel-dark dark_on_loopback traffic_then_status_panel
  shoot session-tabs har_files_as_tabs "" "$scratch/session-tabs/checkout.har" "$scratch/session-tabs/login.har"
  shoot proxy-start-failure port_taken
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
