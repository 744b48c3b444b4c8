#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vardun needs.
# Idempotent: apt-get runs only when something is missing, and "update" at most once.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # the linker (a fraction of the GNU linker's time for the test programs)
  lld
  # the format check (version 14: others format differently)
  clang-format-14
  # the tests' builds (about half GCC's compile time) and their sanitizers
  clang-14 libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # models, services and windows
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # the windows' images: SVG files and icons, and the icon theme that draws
  # what neither they nor the desktop's theme have
  libqt6svg6 adwaita-icon-theme
  # the Image tab's readers beyond Qt's own (PNG, BMP, JPEG, GIF, ICO):
  # WebP, TIFF and the others of Qt's image formats plugins
  qt6-image-formats-plugins
  # the sound of a finished action (the desktop's player plays it; without
  # one it stays silent)
  sound-theme-freedesktop
  # the code editor: its page in a web view, talking over a web channel
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  # engine: regular expressions, compression, public suffixes, Markdown
  libpcre2-dev zlib1g-dev libbrotli-dev libzstd-dev libpsl-dev libmd4c-dev libmd4c-html0-dev
  # engine: international host names (IDNA)
  libidn2-dev
  # engine: certificates and TLS; the openssl tool checks them in tests
  libssl-dev openssl
  # engine: HTTP/2 framing and header compression
  libnghttp2-dev
  # engine: networking (Boost.Asio and Beast, header-only)
  libboost1.81-dev
  # engine: session archives
  libsqlite3-dev
  # real clients and peers of the proxy tests
  curl
  # the shells a copied cURL command is run in besides bash and dash
  zsh
  # HTTP/2 peers of the proxy tests and the benchmark's load
  python3-h2 python3-grpcio nghttp2-client
  # the origin of the HTTP/2 proxy tests
  nginx-light
  # HAR exports are checked against the HAR 1.2 schema
  python3-jsonschema
  # server locations; the location tests write their database with the MaxMind writer
  libmaxminddb-dev libmaxmind-db-writer-perl
  # the rules folder's TOML files
  libtomlplusplus-dev
  # platform layer: secret store, journald logging
  libsecret-1-dev libsystemd-dev libglib2.0-dev nlohmann-json3-dev
  # platform layer: the global shortcut's key grab on X11; its test presses
  # the key on a display of its own (and openbox there, below, tells the
  # frames of windows to come)
  libxcb1-dev libxcb-keysyms1-dev xvfb xdotool
  # real peers of the secret-store and trust-store tests
  dbus dbus-x11 gnome-keyring libnss3-tools
  # a real browser through the proxy: it loads a page over h2 in the proxy
  # tests and reads the NSS database in the certificates pane's tests
  chromium
  # the system proxy helper's desktops in its tests: GNOME's settings in
  # dconf (without dconf GSettings keeps values in memory) and its dump of
  # the user's database, KDE's own writer of kioslaverc, and setpriv for a
  # client of another user
  libglib2.0-bin gsettings-desktop-schemas dconf-gsettings-backend dconf-service dconf-cli libkf5config-bin util-linux
  # the application's icon, rendered at the icon theme's sizes; the desktop's
  # tools that check the installed entry, MIME types and AppStream description
  librsvg2-bin desktop-file-utils shared-mime-info appstream libfile-mimeinfo-perl
  # a system tray on the screenshots' X server, for the tray icon's pictures
  trayer
  # a fixed-width family the font tests can count on being installed
  fonts-dejavu-core
  # the journeys (tests/journeys): a window manager for the program on its
  # Xvfb, the accessibility bus that finds its widgets and reads its
  # questions with Debian's Python bindings, xauth for the display's cookie,
  # xprop for its windows, a picture of the screen when one fails, and
  # xclip for what another program put on the clipboard or selected
  openbox at-spi2-core python3-gi gir1.2-atspi-2.0 xauth x11-utils imagemagick xclip
)

# The editor page is bundled from npm packages at build time; a Node.js that
# did not come from Debian (with its own npm) serves as well.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
