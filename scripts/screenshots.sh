#!/usr/bin/env bash
# Screenshots of Vardun's windows under Xvfb, one PNG per window and state.
# Each picture uses a scratch home, so nothing of the user's is read or
# changed, and an X server of its own, so runs side by side (and other
# programs' servers) never share a screen. Fails when a picture could not be
# taken or Vardun did not end cleanly after one.
#   ./scripts/screenshots.sh [OUTPUT_FOLDER]    (default: docs/screenshots)
# VARDUN_SHOTS_JOBS=N takes N pictures at once, each on its own screen (a
# picture takes most of a minute; the whole run some three hours at one).
# VARDUN_SHOTS_ONLY="NAME..." takes only the pictures of those names (no
# .png, separated by spaces; get-ready-states names the "Get Ready" checks'
# pictures). It builds what it needs with scripts/build.sh, in
# VARDUN_BUILD_DIR when given, with that script's other settings.
# Sourced (`. scripts/screenshots.sh`), it only defines the functions, so
# other scripts can send traffic through a Vardun they started themselves.
screenshots_script="$(realpath "${BASH_SOURCE[0]}")"
traffic_dir="$(dirname "$screenshots_script")/traffic"

# The screen, and where session windows go on it (the top left of their
# contents, below the title bar): the size the pictures are judged at.
screen_size=1280x800
window_position=(20 30)
window_size=(1240 720)
# Where the search bar's quick-filter button and query field are, in the
# session window at that size.
filter_button_x=373
search_field_x=520
# The Proxy menu's title in the menu bar, and its terminal submenu's item.
proxy_menu_x=200
terminal_item_y=100
# The Window menu's title.
window_menu_x=256
# How much lower than in a window without tabs the toolbar and everything
# below it are in a window with tabs: the tab bar's height.
tab_bar_height=32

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

# Runs COMMAND as a process tree of its own (adopted by init, its starter
# gone), prints its output and returns its status once it ends; fails after
# 300 s without an end. The proxy names a local client after the top of its
# process tree: traffic sent this way comes from the command's shell, not
# from whatever started this script.
#   run_detached COMMAND...
run_detached() {
  local dir status=1 _
  dir="$(mktemp -d)"
  # shellcheck disable=SC2016 # the inner shell expands its arguments
  setsid -f bash -c '"$@" >"$0/output" 2>&1; echo $? >"$0/status.part"; mv "$0/status.part" "$0/status"' "$dir" "$@"
  for _ in $(seq 1 3000); do
    [ -f "$dir/status" ] && break
    sleep 0.1
  done
  cat "$dir/output" 2>/dev/null
  if [ -f "$dir/status" ]; then
    status="$(cat "$dir/status")"
  else
    echo "$1 did not end within 300 s" >&2
  fi
  rm -rf "$dir"
  return "$status"
}

# Starts the local origin server in the background: its pid goes into
# origin_pid, its port into origin_port. Fails when it did not start.
start_origin() {
  local out _
  out="$(mktemp)"
  origin_port=""
  python3 "$traffic_dir/origin.py" >"$out" 2>&1 &
  origin_pid=$!
  for _ in $(seq 1 100); do
    origin_port="$(sed -n '1s/^port \([0-9][0-9]*\)$/\1/p' "$out")"
    [ -n "$origin_port" ] && break
    kill -0 "$origin_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$origin_port" ] || echo "the origin server did not start: $(head -c 500 "$out")" >&2
  rm -f "$out"
  [ -n "$origin_port" ]
}

# Starts the local origin server, sends one of each kind of its traffic
# through the proxy at 127.0.0.1:PROXY_PORT (default 8888, the setting's
# default) and stops the origin. Fails when the origin did not start or an
# exchange failed.
#   capture_traffic [PROXY_PORT]
capture_traffic() {
  local proxy_port="${1:-8888}" status=0
  if start_origin; then
    run_detached "$traffic_dir/drive.sh" "$proxy_port" "$origin_port" || status=$?
  else
    status=1
  fi
  kill "$origin_pid" 2>/dev/null
  wait "$origin_pid" 2>/dev/null
  return "$status"
}

# Leaves one exchange through the proxy at 127.0.0.1:PROXY_PORT unfinished:
# half of a response whose rest comes after a minute, from an origin of its
# own, which goes into shot_leftovers (ended after the picture; the client
# then ends too).
#   pending_exchange PROXY_PORT
pending_exchange() {
  local started=0
  start_origin && started=1
  shot_leftovers+=("$origin_pid")
  [ "$started" -eq 1 ] || return 1
  setsid -f curl -s --noproxy '' -x "http://127.0.0.1:$1" --max-time 90 -o /dev/null \
    -A "vardun-traffic/1.0" "http://127.0.0.1:$origin_port/slow?seconds=60"
  sleep 0.5
}

# Runs on the session window's screen. The window whose title matches
# TITLE (an extended regular expression), searched for up to 10 s: its id
# goes into window. Fails when there is none.
#   find_window TITLE
find_window() {
  local _
  window=""
  for _ in $(seq 1 100); do
    window="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)"
    [ -n "$window" ] && return 0
    sleep 0.1
  done
  echo "no window named /$1/ on the screen" >&2
  return 1
}

# Runs on the session window's screen. An alert of Vardun's (a dialog
# window; their titles are empty, which the window manager shows as
# "Vardun"), searched for up to SECONDS: its id goes into window. Fails
# when there is none.
#   find_alert SECONDS
find_alert() {
  local _ candidate
  window=""
  for _ in $(seq 1 $(($1 * 10))); do
    for candidate in $(xdotool search --onlyvisible --class '^Vardun$' 2>/dev/null); do
      if xprop -id "$candidate" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '= _NET_WM_WINDOW_TYPE_DIALOG'; then
        window="$candidate"
        return 0
      fi
    done
    sleep 0.1
  done
  echo "no alert on the screen" >&2
  return 1
}

# Puts the window whose title matches TITLE where the pictures' session
# windows go, at their size, in front.
#   place_window TITLE
place_window() {
  find_window "$1" || return
  xdotool windowsize --sync "$window" "${window_size[@]}" \
    windowmove --sync "$window" "${window_position[@]}" windowactivate --sync "$window"
  sleep 0.5
}

# A click of BUTTON (1 the left one, the default; 3 the right one) at X,Y
# inside the window found last.
#   click_at X Y [BUTTON]
click_at() {
  xdotool mousemove --window "$window" "$1" "$2" click "${3:-1}"
}

# The pointer moved to X,Y inside the window found last, where it shows no
# hover in the picture.
#   park_pointer X Y
park_pointer() {
  xdotool mousemove --window "$window" "$1" "$2"
}

# For shoot's third argument: the first session's window, placed.
session_window_placed() {
  place_window "^Session 1"
}

# For shoot's third argument: the window of the HAR files' tabs, placed.
tab_host_placed() {
  place_window "^login"
}

# For shoot's third argument: the window of the HAR files' tabs placed, the
# keys for Show Next Tab (Ctrl+Tab) pressed in its last tab, which brings
# its first round (Session 1, which records), then traffic into that, with
# one exchange left unfinished, and the table scrolled back to its first
# row.
tabs_with_traffic() {
  local port
  tab_host_placed || return
  xdotool key ctrl+Tab
  sleep 0.5
  port="$(vardun_proxy_port "$1")" && capture_traffic "$port" && pending_exchange "$port" && rows_from_top
}

# For shoot's third argument: traffic into the first of the three tabs,
# then the Window menu opened with a click on its title: the commands that
# go round the tabs, and the tabs.
tabs_then_window_menu() {
  tabs_with_traffic "$1" || return
  click_at "$window_menu_x" 8
  sleep 1
}

# For shoot's third argument: traffic into the first of the three tabs,
# then a click on its toolbar's status button: the status panel, a tool
# window of the tabs' window, below the button.
tabs_then_status_panel() {
  tabs_with_traffic "$1" || return
  click_at 206 $((40 + tab_bar_height))
  sleep 1
}

# For shoot's third argument: the session window placed, then traffic
# through the Vardun whose stdout is LOG, with one exchange left unfinished,
# and the table scrolled back to its first row.
traffic_through_vardun() {
  local port
  session_window_placed || return
  port="$(vardun_proxy_port "$1")" && capture_traffic "$port" && pending_exchange "$port" && rows_from_top
}

# The table follows its last row while that row shows, so where a row is
# depends on how many came. Scrolled to its first row, it stays there: row
# N is at 98 + 23 (N - 1) in the placed session window (row 12, at 351, is
# the last that shows in full above the detail).
rows_from_top() {
  xdotool mousemove --window "$window" 520 200 click --repeat 40 --delay 5 4
  sleep 0.5
}

# Row N selected: clicked where it shows, else with the keyboard from the
# last that shows (LAST: 12, or 9 with the detail raised; the table scrolls
# to the selection).
#   select_row N [LAST]
select_row() {
  local last="${2:-12}"
  if [ "$1" -le "$last" ]; then
    click_at 520 $((98 + 23 * ($1 - 1)))
  else
    click_at 520 $((98 + 23 * (last - 1)))
    xdotool key --repeat "$(($1 - last))" --delay 40 Down
  fi
  sleep 0.5
}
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

# Runs COMMAND on an X server of its own with a screen of SIZE
# (WIDTHxHEIGHT): Xvfb takes a display number no other server holds
# (-displayfd) and admits only clients with its cookie. Returns the
# command's status.
#   on_private_display SIZE COMMAND...
on_private_display() {
  local size="$1" dir cookie number="" xvfb status=0 _
  shift
  dir="$(mktemp -d)"
  cookie="$(mcookie)"
  # The display file too: sed may look before the background Xvfb's
  # redirection has made it.
  touch "$dir/server" "$dir/client" "$dir/display"
  xauth -q -f "$dir/server" add :0 . "$cookie"
  Xvfb -displayfd 3 -auth "$dir/server" -nolisten tcp -screen 0 "${size}x24" 3>"$dir/display" >"$dir/log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do
    number="$(sed -n '1s/^\([0-9][0-9]*\)$/\1/p' "$dir/display")"
    [ -n "$number" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "Xvfb did not start: $(head -c 500 "$dir/log")" >&2
    status=1
  else
    xauth -q -f "$dir/client" add ":$number" . "$cookie"
    (export DISPLAY=":$number" XAUTHORITY="$dir/client" && "$@") || status=$?
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
  return "$status"
}

# Runs Vardun in a fresh home prepared by the function named $2, and takes
# a picture of the screen (under a plain window manager) after it had time
# to show its window. A third argument names a function of this script run
# before the picture with the path of Vardun's output
# (traffic_through_vardun, say); its failure is reported and the picture
# still taken. Further arguments go to Vardun (files to open). Fails when
# Vardun did not end cleanly after the picture (it quits on SIGTERM).
shoot() {
  local name="$1" prepare="$2" during="${3:-}" home="$scratch/$1"
  shift 3 || shift $#
  mkdir -p "$home"
  "$prepare" "$home"
  on_private_display "$screen_size" take_picture "$name" "$home" "$during" "$@" || return
  echo "$out/$name.png"
}

# For a function run by shoot: the picture taken now, at a moment that
# passes (a search running), rather than once the function has returned.
picture_now() {
  import -window root "$out/$name.png"
  picture_taken=1
}

# Runs Vardun with ARGUMENTS in HOME, as take_picture prepared it: its
# folders, its runtime folder and its session bus (none unless the home's
# preparation started one), the programs of the home's own first on PATH
# (stand-ins for terminals), the roots the engine trusts towards servers (a
# home's own, for its origins over TLS) and the environment the home names
# in its file "environment" (NAME=VALUE, one a line). Started again while
# one runs, it hands the running one its files and ends. Vardun takes the
# place of the shell it runs in (its signals are Vardun's): run it as a job
# of its own (run_vardun … &).
#   run_vardun HOME [ARGUMENTS...]
run_vardun() {
  local home="$1" bus path_prefix settings=()
  shift
  bus="$(cat "$home/bus-address" 2>/dev/null || echo disabled:)"
  path_prefix="$(cat "$home/path-prefix" 2>/dev/null || true)"
  [ -f "$home/ssl-cert-file" ] && settings+=("SSL_CERT_FILE=$(cat "$home/ssl-cert-file")")
  [ -f "$home/environment" ] && mapfile -t -O "${#settings[@]}" settings <"$home/environment"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" DBUS_SESSION_BUS_ADDRESS="$bus" \
    PATH="${path_prefix:+$path_prefix:}$PATH" QT_QPA_PLATFORM=xcb exec env "${settings[@]}" "$vardun" "$@"
}

# shoot's work on its screen.
take_picture() {
  local name="$1" home="$2" during="$3" wm tray pid status=0 leftover
  shift 3
  shot_leftovers=()
  picture_taken=0
  openbox >/dev/null 2>&1 &
  wm=$!
  tray=""
  if [ -f "$home/with-tray" ]; then
    # A tray host at the screen's bottom right, where a desktop's panel
    # would hold it.
    trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
      --transparent false --tint 0xd0d0d0 >/dev/null 2>&1 &
    tray=$!
  fi
  sleep 0.5
  # A runtime folder of its own too: a Vardun of another run (or the
  # user's) would otherwise be found running and be handed the files.
  # No session bus, unless the home's preparation started one of its own.
  mkdir -p -m 700 "$home/runtime"
  # The "Get Ready" window opens at launch unless a picture asks otherwise:
  # only its own pictures show it.
  mkdir -p "$home/.config/vardun"
  python3 - "$home/.config/vardun/preferences.json" <<'PY'
import json, os, sys
path = sys.argv[1]
preferences = json.load(open(path)) if os.path.exists(path) else {}
preferences.setdefault("statusCenterShowGetReadyOnLaunch", False)
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
  chmod 600 "$home/.config/vardun/preferences.json"
  run_vardun "$home" "$@" >"$home/stdout.log" 2>&1 &
  pid=$!
  sleep 4
  if [ -n "$during" ] && ! "$during" "$home/stdout.log"; then
    echo "$during failed for $name" >&2
  fi
  if [ "$picture_taken" -eq 0 ]; then
    sleep 1
    import -window root "$out/$name.png"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" || status=$?
  for leftover in "${shot_leftovers[@]}"; do
    kill "$leftover" 2>/dev/null
    wait "$leftover" 2>/dev/null
  done
  stop_private_bus "$home"
  if [ -n "$tray" ]; then
    kill "$tray" 2>/dev/null
    wait "$tray" 2>/dev/null
  fi
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  if [ "$status" -gt 128 ]; then
    echo "Vardun was ended by signal $((status - 128)) after the picture $name; the end of its output:" >&2
    tail -n 20 "$home/stdout.log" >&2
    return 1
  fi
}
# A session bus of the home's own (the home's variables, so nothing of the
# user's is reached) that starts GNOME Keyring when asked, as a desktop's
# does; no login keyring was ever made, so the first passphrase is refused.
keyring_without_login() {
  proxy_on_loopback "$1"
  mkdir -p "$1/.run" && chmod 700 "$1/.run"
  HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" XDG_CACHE_HOME="$1/.cache" \
    XDG_RUNTIME_DIR="$1/.run" dbus-daemon --session --fork --print-address=3 --print-pid=4 \
    3>"$1/bus-address" 4>"$1/bus-pid"
}

# Ends the bus keyring_without_login started in HOME, and the keyring the
# bus started.
#   stop_private_bus HOME
stop_private_bus() {
  local keyring
  [ -f "$1/bus-pid" ] || return 0
  keyring="$(DBUS_SESSION_BUS_ADDRESS="$(cat "$1/bus-address")" dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
    string:org.freedesktop.secrets 2>/dev/null | sed -n 's/^ *uint32 \([0-9][0-9]*\)$/\1/p')"
  [ -n "$keyring" ] && kill "$keyring" 2>/dev/null
  kill "$(cat "$1/bus-pid")" 2>/dev/null
  rm -f "$1/bus-pid"
}

# A CA whose passphrase, as far as the home tells, a Secret Service kept:
# no file of secrets says otherwise, and none can be reached now.
ca_in_keyring_out_of_reach() {
  mkdir -p "$1/.local/share/Vardun/CA"
  echo "not a certificate" >"$1/.local/share/Vardun/CA/ostra_ca_cert.pem"
  echo "not a key" >"$1/.local/share/Vardun/CA/ostra_ca_key.pem"
}

# A CA that cannot be read, whose passphrase the private file kept (a
# Secret Service out of reach would be asked for instead).
unreadable_ca() {
  ca_in_keyring_out_of_reach "$1"
  printf '{"version": 1, "items": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "%s"}}, %s}\n' \
    "$(printf 'not the passphrase' | base64)" \
    '"lastKeptIn": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "file"}}' \
    >"$1/.local/share/Vardun/secrets.json"
  chmod 600 "$1/.local/share/Vardun/secrets.json"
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
  xdotool key ctrl+q
}

# For shoot's third argument: traffic, then a click on the toolbar's status
# button.
traffic_then_status_panel() {
  traffic_through_vardun "$1" || return
  click_at 206 40
  sleep 1
}

# The preferences of a home: the proxy on loopback, the look named by $2
# (light by default), and the system proxy taken over at launch unless $3
# is "manual".
system_proxy_preferences() {
  proxy_on_loopback "$1"
  python3 - "$1/.config/vardun/preferences.json" "${2:-light}" "${3:-launch}" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences["overrideSystemProxySettingsOnLaunch"] = sys.argv[3] != "manual"
if sys.argv[2] == "dark":
    preferences["appAppearance"] = "dark"
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}

# A home whose session bus (its own, as keyring_without_login's) offers
# only GNOME's settings store, dconf, which keeps them under the home: the
# helper writes the proxy there and Vardun reads it back, and nothing of the
# user's desktop is reached.
# With "without-dconf" ($4) the bus cannot start dconf's service (as where
# it is not installed): GSettings takes the helper's writes and dconf drops
# them.
#   system_proxy_on_gnome HOME [light|dark] [launch|manual] [without-dconf]
system_proxy_on_gnome() {
  system_proxy_preferences "$1" "${2:-light}" "${3:-launch}"
  # The runtime folder Vardun and its helper get too: dconf tells its
  # readers of a change through a file there.
  mkdir -p "$1/runtime" "$1/bus-services" && chmod 700 "$1/runtime"
  [ "${4:-}" = without-dconf ] || cp /usr/share/dbus-1/services/ca.desrt.dconf.service "$1/bus-services/"
  cat >"$1/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$1/runtime</listen>
  <servicedir>$1/bus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" XDG_CACHE_HOME="$1/.cache" \
    XDG_RUNTIME_DIR="$1/runtime" dbus-daemon --config-file="$1/bus.conf" --fork --print-address=3 --print-pid=4 \
    3>"$1/bus-address" 4>"$1/bus-pid"
}
system_proxy_on_gnome_dark() { system_proxy_on_gnome "$1" dark; }
# Left to the user: the system proxy is not taken over at launch.
system_proxy_by_hand() { system_proxy_on_gnome "$1" light manual; }
system_proxy_by_hand_dark() { system_proxy_on_gnome "$1" dark manual; }
# No desktop settings store at all: taking the system proxy over fails.
system_proxy_without_store() { system_proxy_preferences "$1"; }
system_proxy_without_store_dark() { system_proxy_preferences "$1" dark; }
# GNOME's settings without dconf's service: the take-over at launch fails.
# Vardun listens on a port of its own: it says where only once that alert
# is answered.
system_proxy_without_dconf() { system_proxy_on_gnome "$1" light launch without-dconf && own_proxy_port "$1"; }
system_proxy_without_dconf_dark() { system_proxy_on_gnome "$1" dark launch without-dconf && own_proxy_port "$1"; }

# The system proxy taken over at launch by the helper Vardun starts itself,
# whose messages (and Vardun's) go to standard error wherever a journal
# runs, so that Vardun's output tells when a new helper took over again.
helper_ends_home() {
  system_proxy_on_gnome "$1" "${2:-light}" && echo "VARDUN_LOG_STDERR=1" >>"$1/environment"
}
helper_ends_dark_home() { helper_ends_home "$1" dark; }

# The pid of the helper that the Vardun of HOME started (its runtime folder
# the home's) other than OLD, searched for up to 20 s: into helper_pid.
#   find_helper HOME [OLD]
find_helper() {
  local process _
  helper_pid=""
  for _ in $(seq 1 200); do
    for process in /proc/[0-9]*; do
      [ "$(readlink "$process/exe" 2>/dev/null)" = "$build/helper/vardun-helper" ] || continue
      [ "${process#/proc/}" != "${2:-}" ] || continue
      tr '\0' '\n' <"$process/cmdline" 2>/dev/null | grep -qx -- --client || continue
      tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$1/runtime" || continue
      helper_pid="${process#/proc/}"
      return 0
    done
    sleep 0.1
  done
  echo "no helper of $1 running" >&2
  return 1
}

# For shoot's third argument: traffic, then the helper that holds the system
# proxy killed (no restore: as a crash), a new one that takes it over again
# and that one killed too, within the minute: the alert that the helper
# keeps ending, over the session.
helper_keeps_ending() {
  local home _
  home="$(dirname "$1")"
  traffic_through_vardun "$1" || return
  find_helper "$home" || return
  kill -KILL "$helper_pid"
  find_helper "$home" "$helper_pid" || return
  for _ in $(seq 1 200); do
    grep -q "a new one took it over again" "$1" && break
    sleep 0.1
  done
  grep -q "a new one took it over again" "$1" || { echo "no helper took the system proxy over again" >&2; return 1; }
  kill -KILL "$helper_pid"
  find_alert 20 || return
  park_pointer 700 650
  sleep 1
}

# gsettings with ARGUMENTS on the GNOME settings of HOME (its bus, dconf
# under the home), as the user runs it there.
#   home_gsettings HOME ARGUMENTS...
home_gsettings() {
  local home="$1"
  shift
  DBUS_SESSION_BUS_ADDRESS="$(cat "$home/bus-address")" GSETTINGS_BACKEND=dconf XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$home/runtime" gsettings "$@"
}

# Proxy > the menu's first item (Use as System Proxy or Restore System
# Proxy), chosen from the menu bar.
choose_system_proxy_command() {
  xdotool key alt+p
  sleep 0.5
  xdotool mousemove 295 59 click 1
}

# For shoot's third argument: traffic, then the user adds a host to GNOME's
# bypass list outside Vardun, which holds the desktop, and chooses Restore
# System Proxy: the alert of what the restore left as the user changed it.
system_proxy_left_as_changed() {
  local home bypass="['localhost', '127.0.0.0/8', '::1', 'intranet.example']"
  home="$(dirname "$1")"
  traffic_through_vardun "$1" || return
  home_gsettings "$home" set org.gnome.system.proxy ignore-hosts "$bypass" || return
  choose_system_proxy_command
  find_alert 20 || return
  park_pointer 700 650
  sleep 1
}

# For shoot's third argument: traffic, then the helper Vardun started (no
# systemd user manager here) held still with SIGSTOP and Restore System
# Proxy chosen: the alert of a helper that did not answer in time, once
# Vardun's wait is over. The helper goes on after the picture.
helper_does_not_answer() {
  local home
  home="$(dirname "$1")"
  traffic_through_vardun "$1" || return
  find_helper "$home" || return
  kill -STOP "$helper_pid"
  choose_system_proxy_command
  find_alert 30 || { kill -CONT "$helper_pid"; return 1; }
  park_pointer 700 650
  sleep 1
  picture_now
  kill -CONT "$helper_pid"
}

# For shoot's third argument: traffic, then the Proxy menu opened from the
# menu bar (its first item names the system proxy's command).
traffic_then_proxy_menu() {
  traffic_through_vardun "$1" || return
  xdotool key alt+p
  sleep 1
}

# For shoot's third argument: traffic, then the Proxy menu's first item
# chosen (Use as System Proxy), and the picture while its panel shows.
traffic_then_system_proxy_panel() {
  traffic_through_vardun "$1" || return
  xdotool key alt+p
  sleep 0.5
  xdotool mousemove 295 59 click 1
  sleep 0.7
  picture_now
}

# For shoot's third argument: the alert of the take-over at launch, once
# the helper has given up (it finds no settings store to change).
system_proxy_alert() {
  sleep 6
}

# For shoot's third argument: that alert, then traffic behind it through
# the Vardun whose stdout is LOG, listening on its home's own_proxy_port,
# which the proxy records while the alert waits for an answer.
system_proxy_alert_over_traffic() {
  system_proxy_alert || return
  capture_traffic "$(cat "$(dirname "$1")/proxy-port")"
}

# Vardun of the home HOME listens on a port of its own, free now, written
# to the home's "proxy-port" (known before Vardun says it listens).
#   own_proxy_port HOME
own_proxy_port() {
  local port
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  echo "$port" >"$1/proxy-port"
  python3 - "$1/.config/vardun/preferences.json" "$port" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences.update(httpProxyAutoAssignPort=False, httpProxyPort=int(sys.argv[2]))
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}

# The desktop's proxy of a home made by system_proxy_on_gnome, set as a
# user would in GNOME's settings: manual, the HTTP and the HTTPS proxy at
# HOST:PORT each (an empty host leaves that one off). Vardun listens on a
# port of its own (own_proxy_port); a PORT of "ours" stands for it.
#   gnome_proxy_by_hand HOME HTTP_HOST HTTP_PORT HTTPS_HOST HTTPS_PORT
gnome_proxy_by_hand() {
  local home="$1" port http_port="$3" https_port="$5"
  own_proxy_port "$home"
  port="$(cat "$home/proxy-port")"
  [ "$http_port" = ours ] && http_port="$port"
  [ "$https_port" = ours ] && https_port="$port"
  gnome_settings() {
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
      XDG_RUNTIME_DIR="$home/runtime" DBUS_SESSION_BUS_ADDRESS="$(cat "$home/bus-address")" gsettings set "$@"
  }
  gnome_settings org.gnome.system.proxy.http host "$2"
  gnome_settings org.gnome.system.proxy.http port "$http_port"
  gnome_settings org.gnome.system.proxy.https host "$4"
  gnome_settings org.gnome.system.proxy.https port "$https_port"
  gnome_settings org.gnome.system.proxy mode manual
}

# The status panel's system proxy row in its other states, the desktop's
# proxy set by hand before Vardun starts (the take-over at launch off).
# Not configured: GNOME's proxy off.
system_proxy_not_configured() { system_proxy_on_gnome "$1" "${2:-light}" manual; }
# Another proxy: both web proxies elsewhere.
system_proxy_elsewhere() {
  system_proxy_on_gnome "$1" "${2:-light}" manual && gnome_proxy_by_hand "$1" proxy.lan 3128 proxy.lan 3128
}
# Partial: only the HTTP proxy, at Vardun.
system_proxy_partial() {
  system_proxy_on_gnome "$1" "${2:-light}" manual && gnome_proxy_by_hand "$1" 127.0.0.1 ours "" 0
}
# Conflict: the HTTP proxy at Vardun, the HTTPS proxy elsewhere.
system_proxy_conflict() {
  system_proxy_on_gnome "$1" "${2:-light}" manual && gnome_proxy_by_hand "$1" 127.0.0.1 ours proxy.lan 3128
}
# Unavailable: no desktop settings store at all.
system_proxy_unavailable() { system_proxy_preferences "$1" "${2:-light}" manual; }
system_proxy_not_configured_dark() { system_proxy_not_configured "$1" dark; }
system_proxy_elsewhere_dark() { system_proxy_elsewhere "$1" dark; }
system_proxy_partial_dark() { system_proxy_partial "$1" dark; }
system_proxy_conflict_dark() { system_proxy_conflict "$1" dark; }
system_proxy_unavailable_dark() { system_proxy_unavailable "$1" dark; }

# A home with a system tray (take_picture starts one when the home has the
# file "with-tray"), the system proxy taken over at launch.
tray_with_system_proxy() { system_proxy_on_gnome "$1" "${2:-light}" && touch "$1/with-tray"; }
tray_with_system_proxy_dark() { tray_with_system_proxy "$1" dark; }

# For shoot's third argument: traffic, then the tray icon's menu opened
# with a right click on the icon in the tray.
traffic_then_tray_menu() {
  traffic_through_vardun "$1" || return
  # The tray holds only Vardun's icon, in the screen's bottom right corner;
  # a click at its top edge leaves it in sight below the menu.
  xdotool mousemove 1266 774 click 3
  sleep 1
}

# A home whose helper is registered with the user's service manager, as
# after "Install": the units in place, the manager's socket in the runtime
# folder, and a systemctl first on PATH that answers for them as systemd
# does for enabled units.
helper_installed() {
  mkdir -p "$1/runtime/systemd" "$1/.config/systemd/user" "$1/bin"
  chmod 700 "$1/runtime"
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1/runtime/systemd/private"
  for unit in com.vardunapp.Vardun.Helper.socket com.vardunapp.Vardun.Helper.service \
    com.vardunapp.Vardun.Helper-restore.service; do
    echo "[Unit]" >"$1/.config/systemd/user/$unit"
  done
  cat >"$1/bin/systemctl" <<'SH'
#!/bin/sh
# systemctl --user for units enabled and running.
[ "$1" = --user ] && shift
case "$1" in
  is-enabled) echo enabled ;;
  is-active) echo active ;;
  is-failed) echo active; exit 1 ;;
esac
exit 0
SH
  chmod 755 "$1/bin/systemctl"
  echo "$1/bin" >"$1/path-prefix"
}
settings_helper_installed() { settings_on_loopback "$1" && helper_installed "$1"; }
settings_helper_installed_dark() { settings_dark_on_loopback "$1" && helper_installed "$1"; }

# A home without a systemd user manager (no manager's socket in the runtime
# folder, as in every scratch home) where Vardun started the helper itself
# before: the restore at login it then put in place, the XDG autostart
# entry, is there, as Vardun writes it.
helper_restore_entry() {
  mkdir -p "$1/.config/autostart"
  cat >"$1/.config/autostart/com.vardunapp.Vardun.Helper-restore.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Vardun System Proxy Restore
Comment=Gives back the proxy settings Vardun's helper left behind
Exec="$build/helper/vardun-helper" --restore
TryExec=$build/helper/vardun-helper
Terminal=false
NoDisplay=true
ENTRY
}
settings_helper_without_systemd() { settings_on_loopback "$1" && helper_restore_entry "$1"; }
settings_helper_without_systemd_dark() { settings_dark_on_loopback "$1" && helper_restore_entry "$1"; }

# A GeoIP database of the tests' (loopback is in Germany there) in the
# home, and the Location column after the Host column.
geoip_memory() {
  perl "$(dirname "$screenshots_script")/../tests/engine/tools/make-test-geoip.pl" "$1/test.mmdb" || return
  python3 - "$1/.config/vardun/preferences.json" "$1/test.mmdb" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences["geoIPDatabasePath"] = sys.argv[2]
preferences["flowListColumns"] = ["Number", "Status Indicator", "Host", "Location", "Path & Query",
                                  "Total Payload Size", "Duration", "Client"]
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
geoip_on_loopback() { proxy_on_loopback "$1" && geoip_memory "$1"; }
geoip_dark_on_loopback() { dark_on_loopback "$1" && geoip_memory "$1"; }

# For shoot's third argument: traffic, then the JSON users row selected,
# so the overview shows its place.
traffic_then_location() {
  traffic_through_vardun "$1" || return
  click_at 520 121
  sleep 0.5
  # A click on the status line closes the one-time copy tip.
  click_at 40 709
  park_pointer 700 600
  sleep 1
}

# For shoot's third argument: traffic, then a right click on the flow
# table's header over the Host column, which opens the Columns menu.
traffic_then_columns_menu() {
  traffic_through_vardun "$1" || return
  click_at 300 74 3
  sleep 1
}

# For shoot's third argument: traffic, then two clicks on the Size header:
# the table sorted by size, largest first.
traffic_sorted_by_size() {
  traffic_through_vardun "$1" || return
  click_at 880 74
  sleep 0.5
  click_at 880 74
  park_pointer 700 600
  sleep 1
}

# For shoot's third argument: traffic, then a right click on a row, which
# opens the rows' context menu.
traffic_then_row_menu() {
  traffic_through_vardun "$1" || return
  click_at 520 213 3
  sleep 1
}

# For shoot's third argument: traffic, the rows' context menu, its Copy
# submenu opened with the keys, then Alt held in it: the alternates in
# place of the items before them, the first under the keyboard.
traffic_then_copy_alternates() {
  traffic_then_row_menu "$1" || return
  xdotool key --delay 40 Down Down Down Down Right
  sleep 0.5
  xdotool keydown Alt_L
  sleep 1
  picture_now
  xdotool keyup Alt_L
}

# For shoot's third argument: traffic, a row selected, then the Edit menu
# opened from the menu bar.
traffic_then_edit_menu() {
  traffic_through_vardun "$1" || return
  click_at 520 121
  sleep 0.5
  click_at 57 8
  sleep 1
}

# Drags the navigation bar between the flow table and the detail from 380,
# where a new window has it, up to 330 in the placed session window (the
# pauses let a loaded machine follow the drag).
raise_detail() {
  xdotool mousemove --window "$window" 230 380 sleep 0.1 mousedown 1 sleep 0.1 \
    mousemove --window "$window" 230 355 sleep 0.1 mousemove --window "$window" 230 330 sleep 0.1 mouseup 1
  sleep 0.5
}

# For shoot's third argument: traffic, then row N of the table selected
# (2 the JSON users, 3 the users page with query and cookies, 4 the JSON
# login, 7 the PNG image, 8 the urlencoded form, 9 the multipart form, 17
# the event stream), the detail raised by dragging the navigation bar up,
# and the inspector segment at X of the bar chosen (553 Request, 609
# Response, 692 Combined).
#   traffic_then_flow_inspector N X LOG
traffic_then_flow_inspector() {
  traffic_through_vardun "$3" || return
  # Raised first: a table made shorter would hide a row chosen at its foot.
  raise_detail
  select_row "$1" 9
  click_at "$2" 329
  park_pointer 700 600
  sleep 1
}

# For shoot's third argument: traffic, then the JSON users row selected:
# the overview's one-time "Click here to copy the URL" tip at its method.
traffic_then_copy_tip() {
  traffic_through_vardun "$1" || return
  click_at 520 121
  park_pointer 700 600
  sleep 1
}

# The JSON users row in the inspector at X of the bar.
#   traffic_then_inspector X LOG
traffic_then_inspector() { traffic_then_flow_inspector 2 "$1" "$2"; }
traffic_then_response() { traffic_then_inspector 609 "$1"; }
traffic_then_combined() { traffic_then_inspector 692 "$1"; }

# For shoot's third argument: traffic_then_flow_inspector, then the tab at
# X of the message inspector's tab strip. The strip begins at 210; a tab is
# its label's width plus 16 wide, a separator 9 (Headers, the first, at 240;
# Query at 296; after Headers, Query and a separator the body tab at 351,
# Multipart at 364; on a response, the tab after Headers at 302 and after
# Headers and a separator at 305).
#   traffic_then_tab N X TAB_X LOG
traffic_then_tab() {
  traffic_then_flow_inspector "$1" "$2" "$4" || return
  click_at "$3" 359
  park_pointer 700 600
  sleep 1
}

# One tab each, for shoot's third argument: the request of the users page
# (query, cookies, a header of UTF-8 text), of the urlencoded and of the
# multipart form; the response of the JSON login (its Set-Cookie), of the
# PNG (Image, and Hex after Text) and of the JSON users (JSON after a
# separator, then Text).
request_headers_tab() { traffic_then_tab 3 553 240 "$1"; }
request_cookies_tab() { traffic_then_tab 3 553 351 "$1"; }
query_tab() { traffic_then_tab 3 553 296 "$1"; }
form_tab() { traffic_then_tab 8 553 351 "$1"; }
multipart_tab() { traffic_then_tab 9 553 364 "$1"; }
response_headers_tab() { traffic_then_tab 4 609 240 "$1"; }
response_cookies_tab() { traffic_then_tab 4 609 302 "$1"; }
image_tab() { traffic_then_tab 7 609 305 "$1"; }
image_hex_tab() { traffic_then_tab 7 609 389 "$1"; }
json_text_tab() { traffic_then_tab 2 609 340 "$1"; }
json_tree_tab() { traffic_then_tab 2 609 299 "$1"; }

# A home with the proxy on loopback (a dark look with "dark") whose record
# limit keeps the first 64 KiB of each body.
#   record_limit_home HOME [dark]
record_limit_home() {
  if [ "${2:-}" = dark ]; then dark_on_loopback "$1"; else proxy_on_loopback "$1"; fi
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences["maximumRecordedMessageBodyBytes"] = 65536
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
record_limit_dark_home() { record_limit_home "$1" dark; }

# Uploads a server log of some 100 KB as text through the proxy at
# 127.0.0.1:PROXY_PORT to the echo of an origin of its own. Fails when the
# origin did not start or the upload failed.
#   upload_log PROXY_PORT
upload_log() {
  local status=0 log
  start_origin || return
  log="$(mktemp)"
  python3 - >"$log" <<'PY'
statuses = ("shipped", "pending", "returned")
for n in range(1500):
    print("2026-12-17T09:%02d:%02dZ INFO orders: order %d %s, %d items, total %.2f"
          % (n // 60 % 60, n % 60, 100000 + n, statuses[n % 3], n % 7 + 1, 10 + n * 0.37))
PY
  run_detached curl -sS --noproxy '' -x "http://127.0.0.1:$1" --max-time 15 -o /dev/null \
    -A "vardun-traffic/1.0" -H 'Content-Type: text/plain; charset=utf-8' --data-binary "@$log" \
    "http://127.0.0.1:$origin_port/echo" || status=$?
  rm -f "$log"
  kill "$origin_pid" 2>/dev/null
  wait "$origin_pid" 2>/dev/null
  return "$status"
}

# Fetches the origin's large JSON of orders through the proxy at
# 127.0.0.1:PROXY_PORT from an origin of its own. Fails when the origin did
# not start or the fetch failed.
#   fetch_orders PROXY_PORT
fetch_orders() {
  local status=0
  start_origin || return
  run_detached curl -sS --noproxy '' -x "http://127.0.0.1:$1" --max-time 15 -o /dev/null \
    -A "vardun-traffic/1.0" -H 'Accept: application/json' "http://127.0.0.1:$origin_port/api/orders" || status=$?
  kill "$origin_pid" 2>/dev/null
  wait "$origin_pid" 2>/dev/null
  return "$status"
}

# Traffic, then one more exchange the record limit cut, sent by the function
# named SEND with the proxy's port (row 18), and the tab at TAB_X of its
# inspector at X of the bar (see traffic_then_tab).
#   traffic_then_cut_body SEND X TAB_X LOG
traffic_then_cut_body() {
  local port
  session_window_placed || return
  port="$(vardun_proxy_port "$4")" && capture_traffic "$port" && "$1" "$port" || return
  rows_from_top
  raise_detail
  select_row 18 9
  click_at "$2" 329
  click_at "$3" 359
  park_pointer 700 600
}

# For shoot's third argument: traffic, then the upload of a log the record
# limit cut, its request's Text tab: the notice over the cut text, pictured
# while it shows (3 s).
traffic_then_content_limit() {
  traffic_then_cut_body upload_log 553 351 "$1" || return
  sleep 0.6
  picture_now
}

# For shoot's third argument: traffic, then the JSON of orders the record
# limit cut, its response's JSON tab: what was recorded does not parse, and
# the placeholder says the body was cut at the limit.
traffic_then_json_cut() {
  traffic_then_cut_body fetch_orders 609 299 "$1" || return
  sleep 1
}

# For shoot's third argument: the PNG's Image tab, then a right click on
# the image (at the middle of the tab) and "Share…", the menu's last item:
# the picker beside the image, with what this machine's desktop offers.
image_share_picker() {
  image_tab "$1" || return
  click_at 580 537 3
  sleep 0.5
  xdotool key Up Return
  park_pointer 700 650
  sleep 1
}

# For shoot's third argument: the PNG's Image tab, its Quick Preview opened
# with the eye button above the image, then the PNG's row clicked in the
# list: the preview, a tool window of the session window, stays above it.
image_quick_preview() {
  image_tab "$1" || return
  click_at 903 360
  sleep 1
  select_row 7 9
  park_pointer 700 650
  sleep 1
}

# A home with the proxy on loopback (a dark look with "dark") and an
# origin certificate for localhost from a CA of its own, which the engine
# trusts (for h2_trailers_headers).
#   h2_origin_home HOME [dark]
h2_origin_home() {
  local d="$1/h2-origin"
  if [ "${2:-}" = dark ]; then dark_on_loopback "$1"; else proxy_on_loopback "$1"; fi
  mkdir -p "$d"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Shots Origin CA" \
    -keyout "$d/ca-key.pem" -out "$d/ca.pem" 2>/dev/null &&
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$d/key.pem" -out "$d/cert.csr" \
      2>/dev/null &&
    openssl x509 -req -in "$d/cert.csr" -CA "$d/ca.pem" -CAkey "$d/ca-key.pem" -CAcreateserial -days 2 \
      -extfile <(printf 'subjectAltName=DNS:localhost\n') -out "$d/cert.pem" 2>/dev/null || return
  echo "$d/ca.pem" >"$1/ssl-cert-file"
}
h2_origin_dark_home() { h2_origin_home "$1" dark; }

# For shoot's third argument: gRPC-like HTTP/2 over TLS through the proxy,
# decrypted: curl asks the engine tests' h2 origin (Python's h2, offering
# only h2) for a body with trailers, then for a plain answer; then the first
# row's response and its Headers tab, where the trailers follow the headers.
h2_trailers_headers() {
  local home port h2_port="" out _
  home="$(dirname "$1")"
  session_window_placed || return
  port="$(vardun_proxy_port "$1")" || return
  out="$(mktemp)"
  /usr/bin/python3 "$(dirname "$screenshots_script")/../tests/engine/tools/h2_origin.py" \
    --cert "$home/h2-origin/cert.pem" --key "$home/h2-origin/key.pem" >"$out" 2>&1 &
  shot_leftovers+=("$!")
  for _ in $(seq 1 100); do
    h2_port="$(sed -n '1s/^port \([0-9][0-9]*\)$/\1/p' "$out")"
    [ -n "$h2_port" ] && break
    sleep 0.1
  done
  rm -f "$out"
  [ -n "$h2_port" ] || { echo "the h2 origin did not start" >&2; return 1; }
  run_detached curl -s --noproxy '' --http2 -x "http://127.0.0.1:$port" \
    --cacert "$home/.local/share/Vardun/CA/ostra_ca_cert.pem" -A "grpc-shots/1.0" -H "te: trailers" \
    -o /dev/null "https://localhost:$h2_port/trailers" -o /dev/null "https://localhost:$h2_port/hello" || return
  sleep 0.5
  click_at 520 98
  sleep 0.5
  raise_detail
  click_at 609 329
  click_at 240 359
  park_pointer 700 600
  sleep 1
}

# For shoot's third argument: the JSON users' text, then the word "example"
# of the first e-mail address (line 5, from column 22) selected with the
# keyboard and searched for with the editor's Use Selection for Find
# (Ctrl+E), which opens the find bar. The click that gives the page the
# keyboard is made at screen coordinates: a click made with --window does
# not reach the web view.
json_text_find() {
  json_text_tab "$1" || return
  sleep 1
  # The placed window's inside begins 17 below its position (the title bar).
  xdotool mousemove $((window_position[0] + 425)) $((window_position[1] + 17 + 453)) sleep 0.3 click 1 sleep 0.5
  xdotool key ctrl+Home Down Down Down Down
  xdotool key --repeat 22 --delay 20 Right
  xdotool key --repeat 7 --delay 20 shift+Right
  xdotool key ctrl+e mousemove --window "$window" 700 600
  sleep 1.5
}

# For shoot's third argument: the JSON users' tree, the query $[*].name
# typed into the JSONPath field of the bar below, and the second name of the
# result selected (its JSON beside it, its path in the bar).
json_tree_query() {
  json_tree_tab "$1" || return
  xdotool mousemove --window "$window" 780 681 click 1 sleep 0.5 type --delay 80 '$[*].name'
  sleep 0.5
  click_at 330 429
  park_pointer 700 600
  sleep 1.5
}

# For shoot's third argument: the response inspector, then a click on its
# category button, which opens the Export and View as menu.
traffic_then_category_menu() {
  traffic_then_response "$1" || return
  click_at 941 360
  sleep 1
}

# For shoot's third argument: traffic, then the users page (with its query)
# opened in the URL viewer from its row's context menu (the second item),
# the viewer placed over the session window.
traffic_then_url_viewer() {
  traffic_through_vardun "$1" || return
  click_at 520 144 3
  sleep 1
  click_at 580 176
  sleep 1
  find_window "^URL #" || return
  xdotool windowsize --sync "$window" 760 360 windowmove --sync "$window" 200 150 windowactivate --sync "$window"
  sleep 0.5
}

# For shoot's third argument: traffic, then the WebSocket row selected: the
# info bar's overview of a WebSocket connection, without the copy tip.
traffic_then_websocket_overview() {
  traffic_through_vardun "$1" || return
  select_row 16
  sleep 1
  # A click on the status line closes the one-time copy tip.
  click_at 40 709
  sleep 0.5
}

# For shoot's third argument: traffic, then the WebSocket row selected, the
# detail raised, the WebSocket segment of its bar chosen and the first
# message of the list selected: the inspector with its messages (the
# waits let the editor page show the message on a loaded machine).
traffic_then_websocket_inspector() {
  traffic_through_vardun "$1" || return
  raise_detail
  select_row 16 9
  click_at 735 329
  sleep 1
  click_at 300 381
  park_pointer 900 600
  sleep 3
}

# For shoot's third argument: traffic, then the event-stream row (the
# last but one) selected, the detail raised, its "Event Stream" segment
# chosen and the second event of its list (a JSON price) selected.
traffic_then_event_stream() {
  traffic_then_flow_inspector 17 734 "$1" || return
  click_at 300 405
  park_pointer 700 600
  sleep 4
}

# For shoot's third argument: traffic, then the JSON users row opened in a
# detached inspector by a double click, the window placed over the session
# window and the pointer moved off its toolbar.
traffic_then_detached_inspector() {
  traffic_through_vardun "$1" || return
  xdotool mousemove --window "$window" 520 121 click 1 sleep 0.3 click --repeat 2 --delay 80 1
  sleep 1
  find_window "^Request #" || return
  xdotool windowsize --sync "$window" 900 560 windowmove --sync "$window" 160 120 windowactivate --sync "$window"
  park_pointer 450 400
  sleep 1
}

# For shoot's third argument: traffic, then rows 2 to 6 selected: the
# detail shows how many.
traffic_then_several_rows() {
  traffic_through_vardun "$1" || return
  xdotool mousemove --window "$window" 520 121 click 1 mousemove --window "$window" 520 213 keydown shift click 1 \
    keyup shift
  sleep 0.5
  raise_detail
  park_pointer 700 600
  sleep 1
}

# The rules window remembers the rule set Examples expanded and its rule
# Welcome selected, so that it opens with that rule in the editor.
rules_memory() {
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, os, sys
path = sys.argv[1]
preferences = json.load(open(path)) if os.path.exists(path) else {}
preferences["RulesSidebarExpandedRuleSets"] = {"Default": ["Examples"]}
preferences["RulesSidebarSelectedItem"] = {"Default": "rule:Examples/Welcome"}
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
rules_on_loopback() { proxy_on_loopback "$1" && rules_memory "$1"; }
rules_dark_on_loopback() { dark_on_loopback "$1" && rules_memory "$1"; }

# For shoot's third argument: the rules window opened with Proxy > Rules…
# (Ctrl+Shift+R) over the session window and placed; the editor page waited for.
rules_window_placed() {
  session_window_placed || return
  xdotool key ctrl+shift+r
  # On a busy machine the window first found may be replaced by another as
  # it fills in (its editor page): placed three times, the last one stays.
  local _
  for _ in 1 2 3; do
    sleep 1
    find_window "^(Welcome\.toml|Rules|logging\.toml|Examples)$" || return
    xdotool windowsize --sync "$window" 1000 640 windowmove --sync "$window" 120 80 \
      windowactivate --sync "$window" 2>/dev/null || true
  done
  park_pointer 990 630
  sleep 4
}

# The rules window with the profile actions' menu open.
rules_profile_menu() {
  rules_window_placed || return
  click_at 197 75
  sleep 1
}

# The rules window with the add-profile sheet, a name typed in it.
rules_add_profile() {
  rules_profile_menu || return
  xdotool key Down Down Return
  sleep 1
  xdotool type --delay 40 "Staging"
  sleep 1
}

# The rules window asking about the rule changed on disk under an edit: a
# line typed in the editor, the file rewritten behind it, then Save.
rules_conflict() {
  local home
  home="$(dirname "$1")"
  rules_window_placed || return
  click_at 600 220
  xdotool key ctrl+Home
  xdotool type --delay 30 "# mine"
  xdotool key Return
  sleep 1
  printf '# changed elsewhere\n' >>"$home/.vardun/rules/Default/Examples/Welcome.toml"
  sleep 2
  # The toolbar's Save button.
  click_at 968 36
  sleep 1.5
}

# The rules window's recovery prompt: the rule set Examples' state.toml is
# damaged before the window first opens.
rules_recovery() {
  local home
  home="$(dirname "$1")"
  session_window_placed || return
  printf '[ruleset\nenabled = \n' >"$home/.vardun/rules/Default/Examples/state.toml"
  rules_window_placed
  sleep 1
}

# The rules window on a rule whose text the rules check refuses (a bare word
# for a value): the finding above the editor, the row marked.
rules_broken() {
  local home
  home="$(dirname "$1")"
  session_window_placed || return
  printf '\n[[action]]\nset_response_header = { name = "X-Debug", value = on }\n' \
    >>"$home/.vardun/rules/Default/Examples/Welcome.toml"
  rules_window_placed
}

# The rules window on the rule set Examples turned off: its details say so
# and its rule is drawn as not active.
rules_set_memory() {
  rules_memory "$1"
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences["RulesSidebarSelectedItem"] = {"Default": "ruleSet:Examples"}
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
rules_set_on_loopback() { proxy_on_loopback "$1" && rules_set_memory "$1"; }
rules_set_dark_on_loopback() { dark_on_loopback "$1" && rules_set_memory "$1"; }
rules_disabled_set() {
  local home
  home="$(dirname "$1")"
  session_window_placed || return
  printf '[ruleset]\nenabled = false\norder = ["Welcome"]\n' >"$home/.vardun/rules/Default/Examples/state.toml"
  rules_window_placed
}

# A stored custom filter of several criteria, in the home's Filters.json.
shop_filter() {
  mkdir -p "$1/.local/share/Vardun"
  cat >"$1/.local/share/Vardun/Filters.json" <<'JSON'
[
  {
    "id": "6A1B3C4D-5E6F-4A70-8B91-A2B3C4D5E6F7",
    "icon": {"baseColor": "blue", "symbolName": "cat.fill"},
    "name": "Shop API",
    "modifier": "All",
    "evaluateSameSubjectAsAny": true,
    "usesWildcardMatching": false,
    "criteria": [
      {"enabled": true, "subject": "Host", "expression": {"string": {"comparisonOperator": "ends with", "value": "127.0.0.1"}}},
      {"enabled": true, "subject": "Path", "expression": {"string": {"comparisonOperator": "starts with", "value": "/api/"}}},
      {"enabled": true, "subject": "Method", "expression": {"method": {"selection": "in", "listValue": "GET, POST"}}},
      {"enabled": true, "subject": "Status Code", "expression": {"numeric": {"comparisonOperator": "in range", "baseline": 200, "upperBound": 299}}},
      {"enabled": false, "subject": "Request Header", "expression": {"pair": {"comparisonOperator": "contains", "key": "Accept", "value": "json"}}},
      {"enabled": true, "subject": "Response", "expression": {"responseContentType": {"value": "JSON"}}},
      {"enabled": true, "subject": "Response Body Size", "expression": {"size": {"comparisonOperator": "greater than", "baseline": 2, "unit": "KB"}}}
    ]
  }
]
JSON
}
custom_filter_on_loopback() { proxy_on_loopback "$1" && shop_filter "$1"; }
custom_filter_dark_on_loopback() { dark_on_loopback "$1" && shop_filter "$1"; }

# For shoot's third argument: the stored filter's editor, opened with Edit…
# from the menu of its sidebar row (the row below Starred), and placed.
filter_editor_placed() {
  session_window_placed || return
  click_at 70 151 3
  sleep 1
  xdotool key Down Down Return
  sleep 1
  find_window "^Filter Editor" || return
  xdotool windowsize --sync "$window" 900 440 windowmove --sync "$window" 190 150 windowactivate --sync "$window"
  park_pointer 880 420
  sleep 1
}

# The stored filter's editor with the icon builder open under its icon.
filter_editor_icons() {
  filter_editor_placed || return
  click_at 376 19
  sleep 1
  park_pointer 880 420
  sleep 0.5
}

# The stored filter's editor with the criteria options open under the gear.
filter_editor_options() {
  filter_editor_placed || return
  click_at 791 65
  sleep 1
  park_pointer 880 420
  sleep 0.5
}

# Stand-ins for three terminals on the home's PATH (scripts that do
# nothing), so that the launch menu's terminal submenu lists them.
stand_in_terminals() {
  local terminal
  mkdir -p "$1/bin"
  for terminal in gnome-terminal konsole xterm; do
    printf '#!/bin/sh\n' >"$1/bin/$terminal"
    chmod +x "$1/bin/$terminal"
  done
  echo "$1/bin" >"$1/path-prefix"
}
launch_home() { proxy_on_loopback "$1" && stand_in_terminals "$1"; }
launch_dark_home() { dark_on_loopback "$1" && stand_in_terminals "$1"; }

# Opens the Proxy menu of the placed session window.
proxy_menu_open() {
  session_window_placed || return
  click_at "$proxy_menu_x" 8
  sleep 0.5
}

# For shoot's third argument: the Proxy menu with the terminal submenu open.
launch_terminal_menu() {
  proxy_menu_open || return
  click_at $((proxy_menu_x + 40)) "$terminal_item_y"
  park_pointer $((proxy_menu_x + 330)) "$terminal_item_y"
  sleep 1
}

# For shoot's third argument: "Open Google Chrome with Proxy…": its dialog.
launch_chrome_dialog() {
  proxy_menu_open || return
  click_at $((proxy_menu_x + 40)) $((terminal_item_y - 23))
  sleep 1.5
}

# For shoot's third argument: "Open Application with Proxy…": the chooser,
# filtered by "chr".
launch_application_chooser() {
  proxy_menu_open || return
  click_at $((proxy_menu_x + 40)) $((terminal_item_y - 46))
  sleep 1.5
  xdotool type --delay 80 chr
  sleep 0.5
}

# For shoot's third argument: a composer opened with File > New Request…,
# placed where the pictures' composers go, the keyboard in its URL field.
composer_window_placed() {
  session_window_placed || return
  xdotool key ctrl+shift+n
  sleep 1
  find_window "^Composer" || return
  xdotool windowsize --sync "$window" 1000 640 windowmove --sync "$window" 120 80 windowactivate --sync "$window"
  sleep 1
}

# The composer with a request to a local origin typed in, on the tab at X
# of its tab strip (URL Params 358, Headers 452, Body 546, Options 641).
#   composer_on_tab X
composer_on_tab() {
  composer_window_placed || return
  xdotool type --delay 20 "http://127.0.0.1:8080/api/users"
  click_at "$1" 83
  sleep 0.5
}
composer_headers() {
  composer_window_placed || return
  xdotool type --delay 20 "http://127.0.0.1:8080/api/users"
  click_at 300 122
  xdotool type --delay 20 "Accept"
  click_at 650 122
  xdotool type --delay 20 "application/json"
  park_pointer 900 400
  sleep 0.5
}
composer_options() { composer_on_tab 641 && park_pointer 900 500; }

# The body tab on the kind at X of its strip (None 386, Form 442, Text 498,
# Hex 556, File 612).
#   composer_body_kind X
composer_body_kind() {
  composer_on_tab 546 || return
  click_at "$1" 616
  sleep 1
}
composer_body_form() {
  composer_body_kind 442 || return
  click_at 300 122
  xdotool type --delay 20 "name"
  click_at 650 122
  xdotool type --delay 20 "Jane Doe"
  park_pointer 900 400
  sleep 0.5
}
# A pasted command's JSON body in the Text tab, prettified.
composer_body_text() {
  composer_curl_import || return
  # The editor page may still be loading on a busy machine.
  sleep 2
  click_at 30 616
  park_pointer 900 400
  sleep 2
}
composer_body_hex() {
  composer_body_kind 556 || return
  click_at 300 200
  xdotool type --delay 20 "48656c6c6f2c20776f726c6421"
  park_pointer 900 400
  sleep 0.5
}
composer_body_file() { composer_body_kind 612 && park_pointer 900 400; }
composer_body_kind_none() { composer_body_kind 386 && park_pointer 900 400; }

# The composer after a call to the local origin: its status in the toolbar.
composer_response() {
  local started=0
  start_origin && started=1
  shot_leftovers+=("$origin_pid")
  [ "$started" -eq 1 ] || return 1
  composer_window_placed || return
  xdotool type --delay 20 "http://127.0.0.1:$origin_port/api/users"
  xdotool key Return
  sleep 2
  park_pointer 900 400
}

# A call that fails while the session records nothing: the status click
# explains the failure in a popover.
composer_error_popover() {
  session_window_placed || return
  click_at 165 40
  sleep 0.5
  composer_window_placed || return
  xdotool type --delay 20 "http://127.0.0.1:1/"
  xdotool key Return
  sleep 2
  click_at 700 40
  sleep 1
}

# A file chosen for the body with Choose File… and moved away before Send:
# the sheet says what failed and, below it, why.
composer_file_gone() {
  local upload
  upload="$(dirname "$1")/report.json"
  printf '{"quarter": 3}\n' >"$upload"
  composer_body_kind 612 || return
  click_at 499 398
  sleep 1
  find_window "^Choose File" || return
  xdotool type --delay 10 "$upload"
  xdotool key Return
  sleep 0.5
  # A list of completions the typing opened takes the first Return.
  if xdotool search --onlyvisible --name "^Choose File" >/dev/null 2>&1; then
    xdotool key Return
    sleep 0.5
  fi
  find_window "^Composer" || return
  mv "$upload" "$upload.moved"
  click_at 977 40
  park_pointer 900 500
  sleep 1
}

# A curl command pasted into the URL field (cut from the field first, which
# puts it on the clipboard) fills the composer.
composer_curl_import() {
  composer_window_placed || return
  xdotool type --delay 5 "curl 'http://127.0.0.1:8080/api/login?next=%2Fhome' -H 'Content-Type: application/json' -H 'X-Trace: 7' --data-raw '{\"user\":\"jane\",\"roles\":[\"admin\",\"editor\"],\"remember\":true}'"
  xdotool key ctrl+a ctrl+x ctrl+v
  sleep 1
  click_at 546 83
  park_pointer 900 400
  sleep 3
}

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
  "${2:-proxy_on_loopback}" "$1"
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
har_files_as_tabs_dark() { har_files_as_tabs "$1" dark_on_loopback; }

# A browser's HAR export, handed over on the command line, whose third
# entry holds only the start of the log its server returned: the text is
# some 100 KB, the size the file gives 1.8 MB.
#   har_with_part_of_a_body HOME [PREPARE]
har_with_part_of_a_body() {
  "${2:-proxy_on_loopback}" "$1"
  python3 - "$1/orders-export.har" <<'PY'
import json, sys
lines, n = [], 0
while sum(map(len, lines)) < 100000:
    lines.append("2026-12-17T09:%02d:%02dZ INFO orders: order %d %s, %d items, total %.2f\n"
                 % (n // 60 % 60, n % 60, 100000 + n, ("shipped", "pending", "returned")[n % 3], n % 7 + 1,
                    10 + n * 0.37))
    n += 1
def entry(second, url, status, mime, text, size):
    return {"startedDateTime": "2026-12-17T09:30:%02d.000Z" % second, "time": 40,
            "request": {"method": "GET", "url": url, "httpVersion": "HTTP/1.1", "cookies": [],
                        "headers": [{"name": "Host", "value": "shop.example"},
                                    {"name": "Accept", "value": "*/*"}],
                        "queryString": [], "headersSize": -1, "bodySize": 0},
            "response": {"status": status, "statusText": "OK", "httpVersion": "HTTP/1.1", "cookies": [],
                         "headers": [{"name": "Content-Type", "value": mime}],
                         "content": {"size": size, "mimeType": mime, "text": text}, "redirectURL": "",
                         "headersSize": -1, "bodySize": size},
            "cache": {}, "timings": {"send": 1, "wait": 30, "receive": 9}}
page = "<!doctype html>\n<title>Orders</title>\n<h1>Orders</h1>\n"
summary = json.dumps({"orders": 4981, "shipped": 1661, "pending": 1660, "returned": 1660})
log = "".join(lines)
entries = [entry(1, "https://shop.example/orders", 200, "text/html; charset=utf-8", page, len(page)),
           entry(2, "https://shop.example/api/orders/summary", 200, "application/json", summary, len(summary)),
           entry(3, "https://shop.example/export/orders.log", 200, "text/plain; charset=utf-8", log, 1843200)]
har = {"log": {"version": "1.2", "creator": {"name": "browser", "version": "1"}, "pages": [], "entries": entries}}
json.dump(har, open(sys.argv[1], "w"), indent=1)
PY
}
har_with_part_of_a_body_dark() { har_with_part_of_a_body "$1" dark_on_loopback; }

# For shoot's third argument: the window of the file's session placed, the
# log's row chosen and its response's Text tab, once the notice of the cut
# text is gone: the line above the text says the file holds only part of
# the body.
part_of_a_body_text_tab() {
  place_window "^orders-export" || return
  raise_detail
  select_row 3
  click_at 609 329
  click_at 300 359
  park_pointer 700 600
  sleep 4
}

# Files Vardun used before, in the desktop's recent files beside another
# application's.
recent_files() {
  "${2:-proxy_on_loopback}" "$1"
  mkdir -p "$1/captures/staging" "$1/.local/share"
  local archive
  archive="$(dirname "$screenshots_script")/../engine/fuzz/corpus/archive/exchanges.vardun"
  cp "$archive" "$1/captures/Checkout flow.vardun"
  cp "$archive" "$1/captures/Login.vardun"
  cp "$archive" "$1/captures/staging/Login.vardun"
  cp "$archive" "$1/captures/API smoke test.vardun"
  python3 - "$1" <<'PY'
import sys
from urllib.parse import quote
home = sys.argv[1]
def entry(path, mime, app, exec_, stamp):
    return (f'  <bookmark href="file://{quote(home + "/" + path)}" added="{stamp}" modified="{stamp}" visited="{stamp}">\n'
            f'    <info><metadata owner="http://freedesktop.org"><mime:mime-type type="{mime}"/>\n'
            f'      <bookmark:applications><bookmark:application name="{app}" exec="{exec_}" modified="{stamp}" count="1"/>'
            f'</bookmark:applications></metadata></info>\n  </bookmark>\n')
vardun = "&apos;vardun %f&apos;"
with open(home + "/.local/share/recently-used.xbel", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<xbel version="1.0" '
            'xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" '
            'xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">\n')
    f.write(entry("captures/staging/Login.vardun", "application/x-vardun-session", "Vardun", vardun, "2026-12-10T09:00:00Z"))
    f.write(entry("notes.txt", "text/plain", "gedit", "&apos;gedit %u&apos;", "2026-12-12T09:00:00Z"))
    f.write(entry("captures/Login.vardun", "application/x-vardun-session", "Vardun", vardun, "2026-12-11T09:00:00Z"))
    f.write(entry("captures/API smoke test.vardun", "application/x-vardun-session", "Vardun", vardun, "2026-12-12T10:00:00Z"))
    f.write(entry("captures/Checkout flow.vardun", "application/x-vardun-session", "Vardun", vardun, "2026-12-13T08:00:00Z"))
    f.write('</xbel>\n')
PY
}
recent_files_dark() {
  recent_files "$1" dark_on_loopback
}

# For shoot's third argument: the File menu's Open Recent submenu.
open_recent_menu() {
  session_window_placed || return
  click_at 20 8
  sleep 0.5
  click_at 60 98
  park_pointer 250 98
  sleep 1
}

# For shoot's third argument: traffic, then a query typed into the search
# bar: its "#status" emphasised and the completion panel open for "#re".
traffic_then_search_completion() {
  traffic_through_vardun "$1" || return
  click_at "$search_field_x" 40
  sleep 0.3
  xdotool type --delay 60 "api #status>=200 #re"
  sleep 1
}

# For shoot's third argument: traffic, then "#help" and Return in the
# search bar: the query-syntax help window.
traffic_then_query_help() {
  traffic_through_vardun "$1" || return
  click_at "$search_field_x" 40
  sleep 0.3
  xdotool type --delay 60 "#help"
  xdotool key Escape Return
  sleep 1.5
}

# For shoot's third argument: traffic, then the quick-filter button: the
# popover, with JSON responses chosen.
traffic_then_quick_filters() {
  traffic_through_vardun "$1" || return
  click_at "$filter_button_x" 40
  sleep 1
  click_at "$((filter_button_x + 116))" 285
  sleep 1
}

# For shoot's third argument: traffic, then the quick-filter popover on
# its WebSocket or gRPC page (X: the page's segment, from the button).
traffic_then_quick_filters_page() {
  traffic_through_vardun "$1" || return
  click_at "$filter_button_x" 40
  sleep 1
  click_at "$((filter_button_x + $2))" 109
  sleep 1
}
traffic_then_quick_filters_websocket() { traffic_then_quick_filters_page "$1" 218; }
traffic_then_quick_filters_grpc() { traffic_then_quick_filters_page "$1" 364; }

# The quick-filter popover of the placed session window opened and dragged
# off by its title (at 590,77) into a window of its own, then a click into
# the search field: it stays open beside the list. DY: how much lower the
# toolbar is than in a window without tabs (tab_bar_height in one with).
#   detach_quick_filters [DY]
detach_quick_filters() {
  local step dy="${1:-0}"
  click_at "$filter_button_x" $((40 + dy))
  sleep 1
  xdotool mousemove --window "$window" 590 $((77 + dy)) mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove --window "$window" $((590 + step * 45)) $((77 + dy + step * 15))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 1
  click_at "$search_field_x" $((40 + dy))
  park_pointer 700 600
  sleep 1
}

# For shoot's third argument: traffic, then the quick filters detached.
traffic_then_quick_filters_detached() {
  traffic_through_vardun "$1" || return
  detach_quick_filters
}

# For shoot's third argument: traffic into the first tab of the window of
# the HAR files' tabs, then its quick filters detached: the panel stands
# over the window and belongs to the tab in front.
tabs_then_quick_filters_detached() {
  tabs_with_traffic "$1" || return
  detach_quick_filters "$tab_bar_height"
}

# For shoot's third argument: traffic, then the quick-filter popover
# dragged off into a window of its own, where the user then works: a click
# on JSON responses (the window manager brings it in front and gives it the
# keyboard; the quick filters come on). The session window behind keeps the
# look of the main window: its rows whole, its funnel in the accent.
traffic_then_quick_filters_detached_in_front() {
  traffic_then_quick_filters_detached "$1" || return
  click_at 755 380
  park_pointer 560 690
  sleep 1
}

# For shoot's third argument: traffic, then Search in Session's window,
# placed over the session window and waiting for a query.
search_window_placed() {
  traffic_through_vardun "$1" || return
  # Session > Search in Session…
  click_at 148 8
  sleep 1
  click_at 208 255
  sleep 1
  find_window '^Search in "Session 1"$' || return
  xdotool windowsize --sync "$window" 1000 620 windowmove --sync "$window" 140 90 windowactivate --sync "$window"
  park_pointer 990 610
  sleep 1
}

# The search window after QUERY was searched for (typed into its field,
# which has the focus, and Return).
#   search_window_query LOG QUERY
search_window_query() {
  search_window_placed "$1" || return
  xdotool type --delay 60 "$2"
  xdotool key Return
  sleep 2
}
search_window_results() {
  search_window_query "$1" "application" || return
  # The first origin and its first flow opened, a match selected.
  click_at 60 141
  sleep 0.5
  click_at 80 165
  sleep 0.5
  click_at 200 187
  park_pointer 990 610
  sleep 1
}
search_window_no_results() { search_window_query "$1" "no such words"; }

# The search window over a session with much to search: 400 exports of
# 16 MB each (gzip-encoded, small to capture, each decoded when searched),
# sent through the Vardun whose stdout is LOG once the window is placed,
# then a word none of them holds searched for.
#   search_window_long_search LOG
search_window_long_search() {
  local port started=0 list i
  search_window_placed "$1" || return
  port="$(vardun_proxy_port "$1")" || return
  start_origin && started=1
  if [ "$started" -eq 1 ]; then
    # One curl, one connection: the URLs and where each body goes (nowhere).
    list="$(mktemp)"
    for i in $(seq 1 400); do
      printf 'url = "http://127.0.0.1:%s/export?part=%s"\noutput = "/dev/null"\n' "$origin_port" "$i"
    done >"$list"
    run_detached curl -sS --noproxy '' -x "http://127.0.0.1:$port" --max-time 120 -A "vardun-traffic/1.0" \
      -H 'Accept-Encoding: gzip' -K "$list"
    rm -f "$list"
  fi
  kill "$origin_pid" 2>/dev/null
  wait "$origin_pid" 2>/dev/null
  [ "$started" -eq 1 ] || return 1
  sleep 1
  xdotool type --delay 60 "refund"
  xdotool key Return
}
# Caught while it runs (some seconds): Cancel has taken the Search
# button's place (0.5 s in) and the progress shows.
search_window_searching() {
  search_window_long_search "$1" || return
  sleep 1
  picture_now
}
# Cancelled with the Cancel button a second in.
search_window_cancelled() {
  search_window_long_search "$1" || return
  sleep 1
  click_at 976 42
  park_pointer 990 610
  sleep 1
}
search_window_failed() { search_window_query "$1" "(unclosed"; }

# Homes whose session search looks for regular expressions.
search_regex_on_loopback() {
  proxy_on_loopback "$1"
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences["sessionSearchUseRegex"] = True
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
search_regex_dark_on_loopback() {
  search_regex_on_loopback "$1"
  dark_on_loopback "$1"
}

# A home with two custom filters and a pinned host that has sent nothing
# (the sidebar's pictures).
sidebar_home() {
  proxy_on_loopback "$1"
  mkdir -p "$1/.local/share/Vardun"
  cat >"$1/.local/share/Vardun/Filters.json" <<'JSON'
[
  {"id": "6F1C2A3B-0D4E-4F50-8A61-7B8C9D0E1F21", "icon": {"baseColor": "purple", "symbolName": "cat.fill"},
   "name": "My Custom", "modifier": "All", "criteria": []},
  {"id": "2B3C4D5E-6F70-4812-9A3B-4C5D6E7F8091", "icon": {"baseColor": "orange", "symbolName": "server.rack"},
   "name": "Slow Responses", "modifier": "Any", "criteria": []}
]
JSON
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences["pinnedRootHosts"] = ["api.example.test"]
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
sidebar_dark_home() {
  sidebar_home "$1"
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
preferences["appAppearance"] = "dark"
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}

# For shoot's third argument: traffic, the second row starred with the
# toolbar's star, then the sidebar's first application row (bash, the
# traffic's shell) expanded by a double click.
traffic_then_sidebar() {
  traffic_through_vardun "$1" || return
  click_at 520 121
  sleep 0.3
  click_at 1055 40
  sleep 0.5
  xdotool mousemove --window "$window" 90 247 click --repeat 2 --delay 80 1
  sleep 0.5
  park_pointer 700 600
  sleep 1
}

# For shoot's third argument: traffic, then "example" typed into the host
# filter field under the sidebar (only the pinned host's row is left).
traffic_then_host_filter() {
  traffic_through_vardun "$1" || return
  click_at 100 "$((window_size[1] - 43))"
  sleep 0.3
  xdotool type --delay 60 "example"
  sleep 1
}

# For shoot's third argument: traffic, then "example" typed into the host
# filter field and kept with Return, then the field's magnifier clicked: the
# recent filters open above the field.
traffic_then_recent_filters() {
  traffic_then_host_filter "$1" || return
  xdotool key Return
  sleep 0.3
  click_at 22 "$((window_size[1] - 43))"
  sleep 1
}

# A session archive that cannot be read, handed over on the command line.
damaged_archive() {
  proxy_on_loopback "$1"
  echo "not an archive" >"$1/Damaged.vardun"
}

# A file of requests that is neither a session archive nor a HAR file (an
# API client's collection, JSON as HAR is), for handing to Vardun.
requests_collection() {
  "${2:-proxy_on_loopback}" "$1"
  printf '%s\n' '{"info": {"name": "Shop API", "schema": "collection/v2.1.0"},' \
    ' "item": [{"name": "Users", "request": {"method": "GET", "url": "http://127.0.0.1:8080/api/users"}}]}' \
    >"$1/requests.json"
}
requests_collection_dark() { requests_collection "$1" dark_on_loopback; }

# For shoot's third argument: traffic, then the collection handed to the
# running Vardun as a desktop hands it a file (a second start with the
# file, which passes it on): it is told as a file that cannot be opened.
traffic_then_file_handed_over() {
  local home
  home="$(dirname "$1")"
  traffic_through_vardun "$1" || return
  run_vardun "$home" "$home/requests.json" >"$home/handed-over.log" 2>&1 &
  # Ended after the picture, should it not end by itself.
  shot_leftovers+=("$!")
  sleep 2
}

# The settings the settings window's pictures show: two access rules and a
# GeoIP database.
settings_memory() {
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, os, sys
path = sys.argv[1]
preferences = json.load(open(path)) if os.path.exists(path) else {}
preferences["accessControlList"] = [
    json.dumps({"accessDecision": "Allow", "network": "192.168.1.0/24"}, separators=(",", ":")),
    json.dumps({"accessDecision": "Deny", "network": "10.0.0.7"}, separators=(",", ":")),
]
preferences["geoIPDatabasePath"] = "/var/lib/GeoIP/GeoLite2-City.mmdb"
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
settings_on_loopback() { proxy_on_loopback "$1" && settings_memory "$1"; }
settings_dark_on_loopback() { dark_on_loopback "$1" && settings_memory "$1"; }

# A show/hide shortcut the window manager holds: openbox's own Ctrl+Alt+Left
# (to the desktop on the left), so the General pane has its note.
shortcut_taken_memory() {
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, os, sys
path = sys.argv[1]
preferences = json.load(open(path)) if os.path.exists(path) else {}
preferences["toggleVardunShortcut"] = "Ctrl+Alt+Left"
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
shortcut_taken_on_loopback() { settings_on_loopback "$1" && shortcut_taken_memory "$1"; }
shortcut_taken_dark_on_loopback() { settings_dark_on_loopback "$1" && shortcut_taken_memory "$1"; }

# For shoot's third argument: the settings window opened with File >
# Settings… (Ctrl+,) over the session window, and placed; given the path
# of Vardun's output (LOG), over traffic_through_vardun's traffic.
#   settings_window_placed [LOG]
settings_window_placed() {
  if [ -n "${1:-}" ]; then
    traffic_through_vardun "$1" || return
  else
    session_window_placed || return
  fi
  xdotool key ctrl+comma
  sleep 1
  find_window "^General$" || return
  xdotool windowmove --sync "$window" 380 60 windowactivate --sync "$window"
  sleep 1
}

# The settings window on the pane whose toolbar item is at X (General 35,
# Display & Editing 128, Proxies 218, Certificates 291, Access Control
# 387, Advanced 478; the items are an icon above their text, 58 pixels
# high, so the panes start 58 pixels down), the pointer out of the way.
#   settings_pane X [LOG]
settings_pane() {
  settings_window_placed "${2:-}" || return
  click_at "$1" 28
  sleep 1
  park_pointer 560 -20
  sleep 0.5
}
settings_general() { settings_pane 35; }
settings_display_and_editing() { settings_pane 128; }
settings_proxies() { settings_pane 218; }
settings_certificates() { settings_pane 291; }
# The certificates pane over traffic through the Vardun whose output is LOG.
#   certificates_over_traffic LOG
certificates_over_traffic() { settings_pane 291 "$1"; }
settings_access_control() { settings_pane 387; }
settings_advanced() { settings_pane 478; }

# The question that switching "Override system proxy settings on launch"
# on asks (the system proxy is not Vardun's): whole in the box.
settings_override_question() {
  settings_general || return
  click_at 169 87
  sleep 1.5
}

# The external proxies sheet, over the Proxies pane.
settings_external_proxies() {
  settings_proxies || return
  click_at 441 349
  sleep 1
  find_window "^External Proxies$"
}

# A click of BUTTON (as click_at's) at X,Y of the certificates pane, which
# starts below the settings window's toolbar. The certificate's icon is at
# 59,52; the actions row at Y 296: View… at X 59, Export… 147, the share
# control 206, then, kept right by the row's stretch, Reset 280, Customize…
# 369 and Import 459.
#   certificates_click X Y [BUTTON]
certificates_click() {
  click_at "$1" $(("$2" + certificates_top)) "${3:-1}"
}
certificates_top=57

# The certificates pane after "Install": the CA in the home's NSS database.
certificates_pane_trusted() {
  settings_certificates || return
  certificates_click 451 110
  sleep 2
  park_pointer 560 -20
  sleep 0.5
}

# The customise sheet, a new name and organisation typed in.
certificates_customize() {
  settings_certificates || return
  certificates_click 369 296
  sleep 1
  find_window "^Customize Root Certificate$" || return
  xdotool key ctrl+a type --delay 30 "Team Proxy CA"
  xdotool key Tab ctrl+a type --delay 30 "Example Team"
  xdotool key Tab Tab ctrl+a type --delay 30 "DE"
  sleep 0.5
}

# The Import button's menu, then its item at ITEM (1 PEM…, 2 PKCS#12…).
#   certificates_import ITEM
certificates_import() {
  settings_certificates || return
  certificates_click 459 296
  sleep 1
  xdotool key --repeat "$1" Down key Return
  sleep 1.5
}

# The PEM import sheet, the start of a certificate pasted in.
certificates_pem() {
  certificates_import 1 || return
  # Dashes first would read as an option of xdotool's.
  xdotool key --repeat 5 minus type --delay 10 "BEGIN CERTIFICATE"
  xdotool key --repeat 5 minus
  xdotool key Return type --delay 10 "MIIDazCCAlOgAwIBAgIU..."
  sleep 0.5
}
certificates_pkcs12() { certificates_import 2; }

# The panel Export… opens, its format and password accessory below.
certificates_export() {
  settings_certificates || return
  certificates_click 147 296
  sleep 2
}

# View…: the certificate details window, beside the settings window.
certificates_details() {
  settings_certificates || return
  certificates_click 59 296
  sleep 1
  find_window "^Vardun CA" || return
  xdotool windowsize --sync "$window" 720 480 windowmove --sync "$window" 460 200 windowactivate --sync "$window"
  sleep 1
}

# The share control's menu, under it: what this machine's desktop opens
# the certificate's type with, and "Email" once the desktop has answered.
share_menu_open() {
  certificates_click 206 296
  park_pointer 560 -20
  sleep 1.5
}
certificates_share() { settings_certificates && share_menu_open; }

# Reset asks first.
certificates_reset() {
  settings_certificates || return
  certificates_click 280 296
  sleep 1.5
}

# A session bus of the home's own (as keyring_without_login's) whose GNOME
# Keyring holds a login keyring unlocked with its password, as a desktop's
# login leaves it: the new CA's passphrase is kept there.
keyring_unlocked() {
  keyring_without_login "$1" || return
  settings_memory "$1"
  printf 'shots-login-password' | HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" \
    XDG_CACHE_HOME="$1/.cache" XDG_RUNTIME_DIR="$1/.run" DBUS_SESSION_BUS_ADDRESS="$(cat "$1/bus-address")" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
}
keyring_unlocked_dark() { keyring_unlocked "$1" && dark_on_loopback "$1"; }

# Reset with the login keyring locked behind Vardun's back (as the user or
# a screen lock may lock it), then confirmed: the alert that offers the
# keyring's unlock prompt, over a session with traffic.
certificates_reset_keyring_locked() {
  local home
  home="$(dirname "$1")"
  certificates_over_traffic "$1" || return
  DBUS_SESSION_BUS_ADDRESS="$(cat "$home/bus-address")" dbus-send --session --print-reply \
    --dest=org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock \
    array:objpath:/org/freedesktop/secrets/collection/login >/dev/null || return
  certificates_click 280 296
  sleep 1
  xdotool key Return
  sleep 1.5
}

# A desktop without a mail program: xdg-email, finding none, tries web
# browsers, here only text ones, none of which is installed (rather than
# a browser this machine may have, which would open).
no_mail_program() {
  settings_on_loopback "$1"
  echo "BROWSER=www-browser:links2:elinks:links:lynx:w3m" >"$1/environment"
}
no_mail_program_dark() { no_mail_program "$1" && dark_on_loopback "$1"; }

# The share control's menu and its last item, Email: the alert that the
# desktop has no mail program (once xdg-email has tried every way), with
# xdg-email's own words in its details, shown (Show Details…, after OK),
# over a session with traffic.
certificates_email_failure() {
  certificates_over_traffic "$1" && share_menu_open || return
  xdotool key Up Return
  # xdg-email asks the desktop for each way in turn, which takes some
  # seconds.
  find_alert 40 || return
  sleep 0.5
  xdotool key Tab space
  sleep 1
}

# Show in Folder, the certificate icon's context menu's one item, on that
# desktop, which has no file manager either: the alert that it could not
# open the folder, over a session with traffic.
certificates_show_in_folder_failure() {
  certificates_over_traffic "$1" || return
  certificates_click 59 52 3
  sleep 0.5
  xdotool key Down Return
  park_pointer 560 -20
  find_alert 40
}

# The add-rule sheet, over the Access Control pane, with an address begun
# (not valid yet, so red).
settings_add_access_rule() {
  settings_access_control || return
  click_at 60 396
  sleep 1
  xdotool type --delay 40 "10.0.0."
  sleep 2
}

# The settings window of the running application, light and dark: each
# pane, the external proxies and add-rule sheets, the General pane with a
# shortcut another program holds, then the certificates
# pane trusted and with each sheet, panel, menu and window its actions open.
take_settings() {
  local what
  for what in general display-and-editing proxies certificates access-control advanced external-proxies \
    add-access-rule override-question; do
    take "settings-$what" settings_on_loopback "settings_${what//-/_}"
    take "settings-$what-dark" settings_dark_on_loopback "settings_${what//-/_}"
  done
  take settings-general-shortcut-taken shortcut_taken_on_loopback settings_general
  take settings-general-shortcut-taken-dark shortcut_taken_dark_on_loopback settings_general
  for what in pane-trusted customize pem pkcs12 export share details reset; do
    take "certificates-$what" settings_on_loopback "certificates_${what//-/_}"
    take "certificates-$what-dark" settings_dark_on_loopback "certificates_${what//-/_}"
  done
  take certificates-reset-keyring-locked keyring_unlocked certificates_reset_keyring_locked
  take certificates-reset-keyring-locked-dark keyring_unlocked_dark certificates_reset_keyring_locked
  for what in email-failure show-in-folder-failure; do
    take "certificates-$what" no_mail_program "certificates_${what//-/_}"
    take "certificates-$what-dark" no_mail_program_dark "certificates_${what//-/_}"
  done
}

# The "Get Ready" window opens at launch.
get_ready_memory() {
  python3 - "$1/.config/vardun/preferences.json" <<'PY'
import json, os, sys
path = sys.argv[1]
preferences = json.load(open(path)) if os.path.exists(path) else {}
preferences["statusCenterShowGetReadyOnLaunch"] = True
with open(path, "w") as file:
    json.dump(preferences, file, indent=2, sort_keys=True)
PY
}
get_ready_on_loopback() { proxy_on_loopback "$1" && get_ready_memory "$1"; }
get_ready_dark_on_loopback() { dark_on_loopback "$1" && get_ready_memory "$1"; }

# For shoot's third argument: the session window placed, and the "Get
# Ready" window that opened over it brought back in front with its CA
# card open (the scratch home's new root CA, not in its NSS database).
get_ready_in_front() {
  session_window_placed || return
  find_window "^Get Ready$" || return
  xdotool windowactivate --sync "$window"
  sleep 0.5
  click_at 200 122
  park_pointer 420 540
  sleep 1
}

# The "Get Ready" window of the running application, light and dark, then
# each check in each of its states, drawn by its pictures test.
take_get_ready() {
  take get-ready get_ready_on_loopback get_ready_in_front
  take get-ready-dark get_ready_dark_on_loopback get_ready_in_front
  wanted get-ready-states || return 0
  VARDUN_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen \
    "$build/tests/status_center/status_center_tests" --gtest_filter='StatusCenterPicturesTest.*' >/dev/null \
    || failed+=(get-ready-states)
}

# Whether the picture NAME is to be taken: named in VARDUN_SHOTS_ONLY, or
# all are when that is unset or empty.
#   wanted NAME
wanted() {
  [ -z "${VARDUN_SHOTS_ONLY:-}" ] || [[ " $VARDUN_SHOTS_ONLY " == *" $1 "* ]]
}

main() {
  set -euo pipefail
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  out="$(realpath -m "${1:-$root/docs/screenshots}")"

  missing=()
  for p in xvfb xauth imagemagick x11-utils curl openbox xdotool trayer; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
  fi

  # The folder build.sh builds in (VARDUN_BUILD_DIR), so a build made with
  # other settings is the one pictured.
  build="$(realpath -m "${VARDUN_BUILD_DIR:-$root/build}")"
  "$root/scripts/build.sh" vardun vardun-helper status_center_tests
  vardun="$build/app/vardun"
  [ -x "$vardun" ] || { echo "the build made no program at $vardun" >&2; exit 1; }
  mkdir -p "$out"
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT

  failed=()
  local parallel="${VARDUN_SHOTS_JOBS:-1}"
  take() {
    wanted "$1" || return 0
    if [ "$parallel" -le 1 ]; then
      shoot "$@" || failed+=("$1")
      return
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
      wait -n || true
    done
    { shoot "$@" || echo "$1" >>"$scratch/failed"; } &
  }
  take startup-alert-ca-reset unreadable_ca
  take startup-alert-keyring keyring_without_login
  take startup-alert-keyring-out-of-reach ca_in_keyring_out_of_reach
  take session-window-empty proxy_on_loopback session_window_placed
  take session-window proxy_on_loopback traffic_through_vardun
  take session-window-dark dark_on_loopback traffic_through_vardun
  take columns-menu proxy_on_loopback traffic_then_columns_menu
  take location-column geoip_on_loopback traffic_then_location
  take location-column-dark geoip_dark_on_loopback traffic_then_location
  take flows-sorted-by-size proxy_on_loopback traffic_sorted_by_size
  take flow-context-menu proxy_on_loopback traffic_then_row_menu
  take flow-copy-alternates proxy_on_loopback traffic_then_copy_alternates
  take edit-menu proxy_on_loopback traffic_then_edit_menu
  take open-session-error damaged_archive "" "$scratch/open-session-error/Damaged.vardun"
  take open-session-unknown-file requests_collection traffic_then_file_handed_over
  take open-session-unknown-file-dark requests_collection_dark traffic_then_file_handed_over
  take quit-save-question proxy_on_loopback traffic_then_quit
  take quit-save-question-dark dark_on_loopback traffic_then_quit
  take status-panel proxy_on_loopback traffic_then_status_panel
  take status-panel-dark dark_on_loopback traffic_then_status_panel
  # The system proxy through the real helper, which the build tree's Vardun finds.
  take status-panel-system-proxy system_proxy_on_gnome traffic_then_status_panel
  take status-panel-system-proxy-dark system_proxy_on_gnome_dark traffic_then_status_panel
  take proxy-menu-system-proxy system_proxy_on_gnome traffic_then_proxy_menu
  take proxy-menu-system-proxy-dark system_proxy_on_gnome_dark traffic_then_proxy_menu
  take system-proxy-panel system_proxy_by_hand traffic_then_system_proxy_panel
  take system-proxy-panel-dark system_proxy_by_hand_dark traffic_then_system_proxy_panel
  take system-proxy-alert system_proxy_without_store system_proxy_alert
  take system-proxy-alert-dark system_proxy_without_store_dark system_proxy_alert
  take system-proxy-alert-without-dconf system_proxy_without_dconf system_proxy_alert_over_traffic
  take system-proxy-alert-without-dconf-dark system_proxy_without_dconf_dark system_proxy_alert_over_traffic
  take helper-keeps-ending helper_ends_home helper_keeps_ending
  take helper-keeps-ending-dark helper_ends_dark_home helper_keeps_ending
  take system-proxy-left-as-changed system_proxy_on_gnome system_proxy_left_as_changed
  take system-proxy-left-as-changed-dark system_proxy_on_gnome_dark system_proxy_left_as_changed
  take helper-does-not-answer helper_ends_home helper_does_not_answer
  take helper-does-not-answer-dark helper_ends_dark_home helper_does_not_answer
  for what in not-configured elsewhere partial conflict unavailable; do
    take "status-panel-system-proxy-$what" "system_proxy_${what//-/_}" traffic_then_status_panel
    take "status-panel-system-proxy-$what-dark" "system_proxy_${what//-/_}_dark" traffic_then_status_panel
  done
  take tray-menu-system-proxy tray_with_system_proxy traffic_then_tray_menu
  take tray-menu-system-proxy-dark tray_with_system_proxy_dark traffic_then_tray_menu
  take settings-general-helper-installed settings_helper_installed settings_general
  take settings-general-helper-installed-dark settings_helper_installed_dark settings_general
  take settings-general-helper-without-systemd settings_helper_without_systemd settings_general
  take settings-general-helper-without-systemd-dark settings_helper_without_systemd_dark settings_general
  take response-inspector proxy_on_loopback traffic_then_response
  take message-category-menu proxy_on_loopback traffic_then_category_menu
  take combined-messages proxy_on_loopback traffic_then_combined
  take combined-messages-dark dark_on_loopback traffic_then_combined
  take multi-flow-overview proxy_on_loopback traffic_then_several_rows
  take overview-copy-tip proxy_on_loopback traffic_then_copy_tip
  take overview-copy-tip-dark dark_on_loopback traffic_then_copy_tip
  take url-viewer proxy_on_loopback traffic_then_url_viewer
  take url-viewer-dark dark_on_loopback traffic_then_url_viewer
  take custom-filter-editor custom_filter_on_loopback filter_editor_placed
  take custom-filter-editor-dark custom_filter_dark_on_loopback filter_editor_placed
  take custom-filter-editor-icons custom_filter_on_loopback filter_editor_icons
  take custom-filter-editor-options custom_filter_dark_on_loopback filter_editor_options
  take websocket-overview proxy_on_loopback traffic_then_websocket_overview
  take detached-inspector proxy_on_loopback traffic_then_detached_inspector
  take detached-inspector-dark dark_on_loopback traffic_then_detached_inspector
  take search-window-idle proxy_on_loopback search_window_placed
  take search-window-idle-dark dark_on_loopback search_window_placed
  take search-window-results proxy_on_loopback search_window_results
  take search-window-results-dark dark_on_loopback search_window_results
  take search-window-no-results proxy_on_loopback search_window_no_results
  take search-window-no-results-dark dark_on_loopback search_window_no_results
  take search-window-failed search_regex_on_loopback search_window_failed
  take search-window-failed-dark search_regex_dark_on_loopback search_window_failed
  take search-window-searching proxy_on_loopback search_window_searching
  take search-window-searching-dark dark_on_loopback search_window_searching
  take search-window-cancelled proxy_on_loopback search_window_cancelled
  take search-window-cancelled-dark dark_on_loopback search_window_cancelled
  take websocket-overview-dark dark_on_loopback traffic_then_websocket_overview
  take websocket-inspector proxy_on_loopback traffic_then_websocket_inspector
  take websocket-inspector-dark dark_on_loopback traffic_then_websocket_inspector
  take inspector-event-stream proxy_on_loopback traffic_then_event_stream
  take inspector-event-stream-dark dark_on_loopback traffic_then_event_stream
  take inspector-request-headers proxy_on_loopback request_headers_tab
  take inspector-request-headers-dark dark_on_loopback request_headers_tab
  take inspector-request-cookies proxy_on_loopback request_cookies_tab
  take inspector-query proxy_on_loopback query_tab
  take inspector-form proxy_on_loopback form_tab
  take inspector-multipart proxy_on_loopback multipart_tab
  take inspector-multipart-dark dark_on_loopback multipart_tab
  take inspector-response-headers proxy_on_loopback response_headers_tab
  take inspector-response-trailers h2_origin_home h2_trailers_headers
  take inspector-response-trailers-dark h2_origin_dark_home h2_trailers_headers
  take inspector-response-cookies proxy_on_loopback response_cookies_tab
  take inspector-response-cookies-dark dark_on_loopback response_cookies_tab
  take inspector-image proxy_on_loopback image_tab
  take inspector-image-dark dark_on_loopback image_tab
  take image-share-picker proxy_on_loopback image_share_picker
  take image-share-picker-dark dark_on_loopback image_share_picker
  take image-quick-preview proxy_on_loopback image_quick_preview
  take image-quick-preview-dark dark_on_loopback image_quick_preview
  take inspector-hex proxy_on_loopback image_hex_tab
  take inspector-hex-dark dark_on_loopback image_hex_tab
  take inspector-text proxy_on_loopback json_text_tab
  take inspector-text-dark dark_on_loopback json_text_tab
  take inspector-content-limit record_limit_home traffic_then_content_limit
  take inspector-content-limit-dark record_limit_dark_home traffic_then_content_limit
  take inspector-json-cut record_limit_home traffic_then_json_cut
  take inspector-json-cut-dark record_limit_dark_home traffic_then_json_cut
  take inspector-body-part-in-file har_with_part_of_a_body part_of_a_body_text_tab \
    "$scratch/inspector-body-part-in-file/orders-export.har"
  take inspector-body-part-in-file-dark har_with_part_of_a_body_dark part_of_a_body_text_tab \
    "$scratch/inspector-body-part-in-file-dark/orders-export.har"
  take inspector-text-find proxy_on_loopback json_text_find
  take inspector-text-find-dark dark_on_loopback json_text_find
  take inspector-json-query proxy_on_loopback json_tree_query
  take inspector-json-query-dark dark_on_loopback json_tree_query
  take session-tabs har_files_as_tabs tab_host_placed "$scratch/session-tabs/checkout.har" "$scratch/session-tabs/login.har"
  for what in window-menu quick-filters-detached status-panel; do
    take "$what-tabs" har_files_as_tabs "tabs_then_${what//-/_}" \
      "$scratch/$what-tabs/checkout.har" "$scratch/$what-tabs/login.har"
    take "$what-tabs-dark" har_files_as_tabs_dark "tabs_then_${what//-/_}" \
      "$scratch/$what-tabs-dark/checkout.har" "$scratch/$what-tabs-dark/login.har"
  done
  take proxy-start-failure port_taken
  take search-bar-completion proxy_on_loopback traffic_then_search_completion
  take search-bar-help proxy_on_loopback traffic_then_query_help
  take search-bar-help-dark dark_on_loopback traffic_then_query_help
  take quick-filters proxy_on_loopback traffic_then_quick_filters
  take quick-filters-dark dark_on_loopback traffic_then_quick_filters
  take open-recent-menu recent_files open_recent_menu
  take open-recent-menu-dark recent_files_dark open_recent_menu
  take quick-filters-websocket proxy_on_loopback traffic_then_quick_filters_websocket
  take quick-filters-websocket-dark dark_on_loopback traffic_then_quick_filters_websocket
  take quick-filters-grpc proxy_on_loopback traffic_then_quick_filters_grpc
  take quick-filters-grpc-dark dark_on_loopback traffic_then_quick_filters_grpc
  take quick-filters-detached proxy_on_loopback traffic_then_quick_filters_detached
  take quick-filters-detached-dark dark_on_loopback traffic_then_quick_filters_detached
  take quick-filters-detached-in-front proxy_on_loopback traffic_then_quick_filters_detached_in_front
  take quick-filters-detached-in-front-dark dark_on_loopback traffic_then_quick_filters_detached_in_front
  take sidebar sidebar_home traffic_then_sidebar
  take sidebar-dark sidebar_dark_home traffic_then_sidebar
  take sidebar-host-filter sidebar_home traffic_then_host_filter
  take sidebar-host-filter-dark sidebar_dark_home traffic_then_host_filter
  take sidebar-recent-filters sidebar_home traffic_then_recent_filters
  take rules-window rules_on_loopback rules_window_placed
  take rules-window-dark rules_dark_on_loopback rules_window_placed
  take rules-profile-menu rules_on_loopback rules_profile_menu
  take rules-profile-menu-dark rules_dark_on_loopback rules_profile_menu
  take rules-add-profile rules_on_loopback rules_add_profile
  take rules-add-profile-dark rules_dark_on_loopback rules_add_profile
  take rules-conflict rules_on_loopback rules_conflict
  take rules-conflict-dark rules_dark_on_loopback rules_conflict
  take rules-recovery rules_on_loopback rules_recovery
  take rules-recovery-dark rules_dark_on_loopback rules_recovery
  take rules-broken rules_on_loopback rules_broken
  take rules-broken-dark rules_dark_on_loopback rules_broken
  take rules-disabled-set rules_set_on_loopback rules_disabled_set
  take rules-disabled-set-dark rules_set_dark_on_loopback rules_disabled_set
  take composer-headers proxy_on_loopback composer_headers
  take composer-headers-dark dark_on_loopback composer_headers
  take composer-options proxy_on_loopback composer_options
  take composer-options-dark dark_on_loopback composer_options
  take composer-body-none proxy_on_loopback composer_body_kind_none
  take composer-body-form proxy_on_loopback composer_body_form
  take composer-body-form-dark dark_on_loopback composer_body_form
  take composer-body-hex proxy_on_loopback composer_body_hex
  take composer-body-hex-dark dark_on_loopback composer_body_hex
  take composer-body-file proxy_on_loopback composer_body_file
  take composer-body-file-dark dark_on_loopback composer_body_file
  take composer-file-gone proxy_on_loopback composer_file_gone
  take composer-file-gone-dark dark_on_loopback composer_file_gone
  take composer-body-text proxy_on_loopback composer_body_text
  take composer-body-text-dark dark_on_loopback composer_body_text
  take composer-curl-import proxy_on_loopback composer_curl_import
  take composer-curl-import-dark dark_on_loopback composer_curl_import
  take composer-response proxy_on_loopback composer_response
  take composer-response-dark dark_on_loopback composer_response
  take composer-error-popover proxy_on_loopback composer_error_popover
  take composer-error-popover-dark dark_on_loopback composer_error_popover
  take launch-terminal-menu launch_home launch_terminal_menu
  take launch-terminal-menu-dark launch_dark_home launch_terminal_menu
  take launch-chrome-dialog launch_home launch_chrome_dialog
  take launch-chrome-dialog-dark launch_dark_home launch_chrome_dialog
  take launch-application-chooser launch_home launch_application_chooser
  take launch-application-chooser-dark launch_dark_home launch_application_chooser
  take_settings
  take_get_ready
  wait
  [ -f "$scratch/failed" ] && mapfile -t -O "${#failed[@]}" failed <"$scratch/failed"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}" >&2
    return 1
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
