#!/usr/bin/env bash
# Screenshots of Vardun's windows under Xvfb, one PNG per window and state.
# Each run uses a scratch home, so nothing of the user's is read or changed.
#   ./scripts/screenshots.sh [OUTPUT_FOLDER]    (default: docs/screenshots)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/screenshots}")"

missing=()
for p in xvfb imagemagick x11-utils; do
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

# Runs Vardun in a fresh home prepared by the function named $2, and takes
# a picture of the screen after it had time to show its window.
shoot() {
  local name="$1" prepare="$2" home="$scratch/$1"
  mkdir -p "$home"
  "$prepare" "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x640x24" bash -c '
      "$0" >"$2/stdout.log" 2>&1 &
      pid=$!
      sleep 4
      import -window root "$1"
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true' "$vardun" "$out/$name.png" "$home"
  echo "$out/$name.png"
}

# The start-up alert for a CA whose files cannot be read.
unreadable_ca() {
  mkdir -p "$1/.local/share/Vardun/CA"
  echo "not a certificate" >"$1/.local/share/Vardun/CA/ostra_ca_cert.pem"
  echo "not a key" >"$1/.local/share/Vardun/CA/ostra_ca_key.pem"
}
shoot startup-alert-ca-reset unreadable_ca
