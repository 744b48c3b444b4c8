#!/usr/bin/env bash
# The proxy benchmarks in one run: nginx on loopback as the origin, the same
# load direct (the limit), through a second nginx as a forward proxy (the
# practical limit of a proxy on these cores; plain HTTP cases only), through
# a second nginx terminating TLS in front of the origin (the same TLS work
# as an intercepting proxy; HTTPS cases only), through vardun_proxy_host
# and through mitmdump (the peer), in alternating rounds; prints the medians
# as one table, each proxy's rate beside its CPU time a request.
#
#   bench/proxy-bench.sh [--quick] [--rounds N] [--duration S] [--markdown FILE]
#                        [--no-mitm] [--no-nginx-proxy] [--no-nginx-tls] [--profile CASE]
#
#   --quick        2 s runs, 1 round, 20,000 recorded flows (a smoke run)
#   --rounds N     rounds of alternating runs (default 3)
#   --duration S   seconds per timed run (default 5)
#   --markdown F   also write the table as Markdown to F
#   --no-mitm      skip mitmdump (its columns say n/a)
#   --no-nginx-proxy  skip nginx as a forward proxy (its columns say n/a)
#   --no-nginx-tls skip nginx in front of the TLS origin (its columns say n/a)
#   --cases "A B"  run only these cases (default: all)
#   --profile CASE run only CASE through Vardun under `perf record` (DWARF
#                  call graphs, from before the load to its end: not the
#                  host's shutdown) and print the top of `perf report`;
#                  VARDUN_BENCH_PERF_DATA=FILE keeps the recording
#
# Cases: h1, h16, h64 plain HTTP keep-alive 100 B on 1/16/64 connections;
# s100, s10k HTTPS keep-alive 100 B / 10 KB JSON; snew HTTPS with a new
# connection per request; sres the same, each connection resuming the TLS
# session of the one before (as browsers do); m1 1 MB responses; g1 one 1 GB download (1 MB
# body record limit); g2 one 2 GB download, everything recorded (the
# RSS while the flow is held, then after it is removed); f100k 100,000
# recorded flows (Vardun only); i10k
# plain HTTP keep-alive on 16 connections while 10,000 idle client
# connections are held open on the proxy (direct: without them); r16 h16
# through a proxy with 1,000 enabled rules (Vardun only), each with a host
# and a URL match for another host than the load's, so that the cost is
# choosing the rules, not what they do. The other cases run without a rules
# folder. HTTP/2 (h2c with prior knowledge, to nginx's h2c listener direct and
# to the proxy's own listener, h2load naming nginx as :authority): h2k
# keep-alive 100 B on 16 connections of 10 streams each; h2s one connection
# keeping 1,000 streams open at once (10,000 requests; the proxy takes 1,000
# a connection); h2g one 1 GB download
# over one stream by a slow reader (bench/h2-slow-reader.py, 1 MB body
# record limit). mitmdump takes no h2c on its listener: n/a there. h2t
# h2k's load over TLS through a CONNECT, so that both proxies take it:
# h2load speaks TLS with ALPN h2 to a relay (vardun_relay, on the load's
# cores) that opens each connection with CONNECT to the proxy under test, which
# intercepts the TLS and must speak h2 to nginx's h2 TLS listener; direct,
# the same relay goes straight to that listener. The proxies' own records
# say whether every flow went as HTTP/2 on both sides (vardun's flow
# versions; mitmdump's through a small addon).
# nginx as a forward proxy runs h1, h16, h64, m1 and i10k: it takes
# absolute-form requests and passes them to the origin through an upstream
# with kept connections, with one worker per core the proxies run on and
# nothing written to temporary files; it records nothing. nginx TLS runs
# s100, s10k, snew and sres: the same nginx with its own certificate for the
# origin's name (from the run's test CA) terminates the load's TLS and
# passes the requests over kept TLS connections (sessions reused) to the
# origin's TLS listener; the load connects to it as to the origin, with the
# same URL (vardun_load --connect-to). Held equal with Vardun: the client's
# TLS terminated, the upstream TLS kept; Vardun also answers a CONNECT and
# records. A case that cannot run (h2load missing, no interpreter with the
# Python module h2g needs) says why in the log and under the table.
#
# Environment: VARDUN_BENCH_PIN=0 turns CPU pinning off (on by default with 8
# or more CPUs); VARDUN_BENCH_ORIGIN_CPUS, VARDUN_BENCH_PROXY_CPUS and
# VARDUN_BENCH_LOAD_CPUS override the cores (default 0-1, 2-3, 4-5).
# VARDUN_BENCH_BUILD_DIR overrides the build folder (default build-bench);
# VARDUN_BENCH_HOST runs another vardun_proxy_host binary (an earlier build,
# for a before-and-after comparison); with VARDUN_BENCH_LOAD (a vardun_load
# binary) too, nothing is built. VARDUN_BENCH_JOBS (or else
# CMAKE_BUILD_PARALLEL_LEVEL) caps the build's jobs.
# Everything runs on 127.0.0.1; all files live in a temporary folder that is
# removed on exit.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARDUN_BENCH_BUILD_DIR:-$root/build-bench}"
rounds=3
duration=5
flow_count=100000
markdown=""
use_mitm=1
use_nginx_proxy=1
use_nginx_tls=1
profile_case=""

all_cases="h1 h16 h64 s100 s10k snew sres m1 g1 g2 f100k i10k r16 h2k h2t h2s h2g"
usage() {
  sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d' | sed 's/^# \{0,1\}//'
  exit "${1:-0}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) rounds=1; duration=2; flow_count=20000 ;;
    --rounds) rounds="$2"; shift ;;
    --duration) duration="$2"; shift ;;
    --markdown) markdown="$2"; shift ;;
    --no-mitm) use_mitm=0 ;;
    --no-nginx-proxy) use_nginx_proxy=0 ;;
    --no-nginx-tls) use_nginx_tls=0 ;;
    --profile) profile_case="$2"; shift ;;
    --cases) all_cases="$2"; shift ;;
    -h|--help) usage 0 ;;
    *) echo "unknown option $1" >&2; usage 2 >&2 ;;
  esac
  shift
done
case "$rounds" in ''|*[!0-9]*|0) echo "--rounds must be a positive number" >&2; exit 2 ;; esac
[ -n "$markdown" ] && markdown="$(realpath -m "$markdown")"

log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

# --- what it needs ------------------------------------------------------------
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
apt_install() {
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "$@" >/dev/null 2>&1 && return 0
  "${as_root[@]}" apt-get update -q >/dev/null 2>&1 || true
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "$@" >/dev/null 2>&1
}
for tool in openssl:openssl python3:python3-minimal cmake:cmake; do
  command -v "${tool%%:*}" >/dev/null || apt_install "${tool#*:}" || { echo "cannot install ${tool#*:}" >&2; exit 1; }
done
nginx_bin="$(command -v nginx || true)"
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ]; then
  log "installing nginx"
  apt_install nginx-light || apt_install nginx || { echo "cannot install nginx" >&2; exit 1; }
  nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
fi
mitm_bin=""
if [ "$use_mitm" = 1 ]; then
  mitm_bin="$(command -v mitmdump || true)"
  if [ -z "$mitm_bin" ]; then
    log "installing mitmproxy"
    apt_install mitmproxy || log "mitmproxy could not be installed: its columns say n/a"
    mitm_bin="$(command -v mitmdump || true)"
  fi
fi
[ -z "$mitm_bin" ] && use_mitm=0
h2load_bin="$(command -v h2load || true)"
if [ -z "$h2load_bin" ]; then
  log "installing nghttp2-client (h2load)"
  apt_install nghttp2-client || log "h2load could not be installed: the h2 cases say why they did not run"
  h2load_bin="$(command -v h2load || true)"
fi

# A case that cannot run says why, in the log and under the table; the
# others go on.
declare -A not_run=()
skip_case() { # case reason
  not_run[$1]="$2"
  log "$1 cannot run: $2"
}
wanted() { case " $all_cases " in *" $1 "*) return 0 ;; esac; return 1; }

# The interpreter for the cases written in Python with modules from apt:
# the PATH's python3 first, then Debian's, which has apt's modules when the
# PATH's is a pyenv shim or a virtual environment that lacks them. With
# neither, the Debian packages are installed and Debian's tried again. Sets
# python_found, or python_missing to the reason.
python_with() { # module:debian-package ...
  local spec py imports="" modules=() packages=() tried=() version
  python_found="" python_missing=""
  for spec in "$@"; do
    modules+=("${spec%%:*}")
    packages+=("${spec#*:}")
  done
  imports="$(IFS=,; echo "${modules[*]}")"
  for py in "$(command -v python3 || true)" /usr/bin/python3; do
    [ -n "$py" ] && [ -x "$py" ] || continue
    case " ${tried[*]-} " in *" $py "*) continue ;; esac
    if "$py" -c "import $imports" 2>/dev/null; then
      python_found="$py"
      return 0
    fi
    version="$("$py" -c 'import platform; print(platform.python_version())' 2>/dev/null || echo "does not start")"
    tried+=("$py")
    python_missing="${python_missing:+$python_missing, }$py (Python $version) lacks $(
      for spec in "$@"; do "$py" -c "import ${spec%%:*}" 2>/dev/null || printf '%s ' "${spec%%:*}"; done | sed 's/ $//')"
  done
  log "installing ${packages[*]} for Debian's python3"
  if apt_install python3 "${packages[@]}" && /usr/bin/python3 -c "import $imports" 2>/dev/null; then
    python_found=/usr/bin/python3
    python_missing=""
    return 0
  fi
  local noun=module
  [ ${#modules[@]} -gt 1 ] && noun=modules
  python_missing="needs the Python $noun ${modules[*]} (Debian: ${packages[*]}): ${python_missing:-no python3 found}; installing ${packages[*]} failed"
  return 1
}

# --- build --------------------------------------------------------------------
if [ -n "${VARDUN_BENCH_HOST:-}" ] && [ -n "${VARDUN_BENCH_LOAD:-}" ]; then
  log "using $VARDUN_BENCH_HOST and $VARDUN_BENCH_LOAD as they are"
else
  log "building vardun_load and vardun_proxy_host (Release) in $build"
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVARDUN_BUILD_BENCHMARKS=ON >/dev/null
  fi
  cmake --build "$build" --target vardun_load vardun_relay vardun_proxy_host --parallel "${VARDUN_BENCH_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}" \
    >/dev/null
fi
load_bin="${VARDUN_BENCH_LOAD:-$build/bench/vardun_load}"
# Built beside the load; an earlier build may not have it (h2t then says n/a).
relay_bin="$(dirname "$load_bin")/vardun_relay"
[ -x "$relay_bin" ] || relay_bin=""
host_bin="${VARDUN_BENCH_HOST:-$build/bench/vardun_proxy_host}"

# --- what each case needs ------------------------------------------------------
for id in h2k h2t h2s; do
  wanted "$id" && [ -z "$h2load_bin" ] && skip_case "$id" "needs h2load (Debian: nghttp2-client), which could not be installed"
done
if wanted h2t && [ -z "${not_run[h2t]:-}" ] && [ -z "$relay_bin" ]; then
  skip_case h2t "needs vardun_relay beside $load_bin, which that build does not have"
fi
h2_python=""
if wanted h2g; then
  if python_with h2:python3-h2; then
    h2_python="$python_found"
    log "h2g's slow reader runs on $h2_python"
  else
    skip_case h2g "$python_missing"
  fi
fi

# --- pinning ------------------------------------------------------------------
pin_origin=() pin_proxy=() pin_load=()
cpus="$(getconf _NPROCESSORS_ONLN)"
if [ "${VARDUN_BENCH_PIN:-1}" != 0 ] && [ "$cpus" -ge 8 ] && command -v taskset >/dev/null; then
  pin_origin=(taskset -c "${VARDUN_BENCH_ORIGIN_CPUS:-0-1}")
  pin_proxy=(taskset -c "${VARDUN_BENCH_PROXY_CPUS:-2-3}")
  pin_load=(taskset -c "${VARDUN_BENCH_LOAD_CPUS:-4-5}")
  pinning="origin ${pin_origin[2]}, proxy ${pin_proxy[2]}, load ${pin_load[2]}"
else
  pinning="none (CPUs $(taskset -pc $$ 2>/dev/null | sed 's/.*: //'))"
fi
# The forward-proxy nginx gets one worker per core the proxies run on.
proxy_workers=2
if [ ${#pin_proxy[@]} -gt 0 ]; then
  proxy_workers="$(python3 -c '
import sys
n = 0
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    n += int(b or a) - int(a) + 1
print(n)' "${pin_proxy[2]}")"
fi

# --- the temporary folder and cleanup -----------------------------------------
tmp="$(mktemp -d -t vardun-bench.XXXXXX)"
nginx_pid="" proxy_pid="" relay_pid=""
cleanup() {
  set +e
  [ -n "$relay_pid" ] && kill -TERM "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
  [ -n "$proxy_pid" ] && kill -TERM "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -TERM "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# nginx's workers drop to an unprivileged user when started as root; the
# files they serve must stay readable then (the keys are read before that).
chmod 0755 "$tmp"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_port() { # port seconds
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
cpu_ticks() { # pid: utime + stime in clock ticks, its live children's too
  local pid total=0 t
  for pid in "$1" $(cat "/proc/$1/task/"*/children 2>/dev/null); do
    t="$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }')"
    total=$((total + ${t:-0}))
  done
  echo "$total"
}
status_kb() { # pid field: summed over the process and its live children
  local pid total=0 v
  for pid in "$1" $(cat "/proc/$1/task/"*/children 2>/dev/null); do
    v="$(awk -v f="$2:" '$1 == f { print $2 }' "/proc/$pid/status" 2>/dev/null)"
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
ticks_per_second="$(getconf CLK_TCK)"

# --- certificates: a throwaway CA and the origin's certificate ------------------
log "making the test CA and the origin certificate"
mkdir -m 0700 "$tmp/pki"
(
  cd "$tmp/pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Vardun Bench Origin CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout origin.key -out origin.csr 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' >origin.ext
  openssl x509 -req -in origin.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 2 \
    -extfile origin.ext -out origin.pem 2>/dev/null
  # nginx in front of the origin answers for the origin's name with a
  # certificate of its own, as Vardun's interception does with its own.
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout front.key -out front.csr 2>/dev/null
  openssl x509 -req -in front.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 2 \
    -extfile origin.ext -out front.pem 2>/dev/null
)
origin_ca="$tmp/pki/ca.pem"

# --- the origin: nginx with its own configuration -------------------------------
mkdir -p "$tmp/www" "$tmp/nginx/tmp"
head -c 100 /dev/zero | tr '\0' 'a' >"$tmp/www/100b.txt"
python3 - "$tmp/www/10k.json" <<'EOF'
import json, sys
items, text = [], ""
while True:
    items.append({"id": len(items), "name": "item %d" % len(items), "active": len(items) % 2 == 0, "score": len(items) * 1.5})
    candidate = json.dumps({"items": items})
    if len(candidate) > 10240:
        break
    text = candidate
open(sys.argv[1], "w").write(text + " " * (10240 - len(text)))
EOF
head -c 1048576 /dev/urandom >"$tmp/www/1m.bin"
truncate -s 1G "$tmp/www/1g.bin" # sparse: no disk, read as zeros
truncate -s 2G "$tmp/www/2g.bin"
# Read once so the first download does not pay for filling the page cache.
cat "$tmp/www/1g.bin" >/dev/null
http_port="$(free_port)"
https_port="$(free_port)"
h2c_port="$(free_port)"
h2tls_port="$(free_port)"
# The HTTP/2 listeners take reuseport: with one shared socket the worker
# woken first took most of h2load's 16 connections in some rounds, and
# direct ran on one core at less than half its rate.
cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes 2;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 10000000;
  keepalive_timeout 120s;
  client_body_temp_path $tmp/nginx/tmp/body;
  proxy_temp_path $tmp/nginx/tmp/proxy;
  fastcgi_temp_path $tmp/nginx/tmp/fastcgi;
  uwsgi_temp_path $tmp/nginx/tmp/uwsgi;
  scgi_temp_path $tmp/nginx/tmp/scgi;
  types { text/plain txt; application/json json; application/octet-stream bin; }
  default_type application/octet-stream;
  open_file_cache max=100;
  ssl_certificate $tmp/pki/origin.pem;
  ssl_certificate_key $tmp/pki/origin.key;
  ssl_protocols TLSv1.2 TLSv1.3;
  server { listen 127.0.0.1:$http_port; root $tmp/www; }
  server { listen 127.0.0.1:$https_port ssl; root $tmp/www; }
  server { listen 127.0.0.1:$h2c_port http2 reuseport; root $tmp/www; http2_max_concurrent_streams 1000; }
  server { listen 127.0.0.1:$h2tls_port ssl http2 reuseport; root $tmp/www; http2_max_concurrent_streams 1000; }
}
EOF
log "starting nginx on 127.0.0.1:$http_port (HTTP) and :$https_port (HTTPS)"
"${pin_origin[@]}" "$nginx_bin" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/error.log" \
  -g 'daemon off;' 2>>"$tmp/nginx/error.log" &
nginx_pid=$!
if ! wait_port "$http_port" 10 || ! wait_port "$https_port" 10 || ! wait_port "$h2c_port" 10 \
  || ! wait_port "$h2tls_port" 10; then
  echo "nginx did not start:" >&2
  cat "$tmp/nginx/error.log" >&2
  exit 1
fi

# --- the rules folder of r16 ----------------------------------------------------
rules_root="$tmp/vardun/home/.vardun/rules"
write_rules() { # count
  rm -rf "$rules_root"
  python3 - "$rules_root" "$1" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(root, "Bench", "Rules"))
open(os.path.join(root, "state.toml"), "w").write('[profile]\nactive = "Bench"\n')
open(os.path.join(root, "Bench", "state.toml"), "w").write("")
for i in range(count):
    host = f"api{i}.example.com"
    open(os.path.join(root, "Bench", "Rules", f"rule{i:04d}.toml"), "w").write(
        f'[match]\nhost = ["{host}"]\nurl = ["https://{host}/v{i % 3}/*"]\n\n'
        f'[[action]]\nset_request_header = {{ name = "x-rule", value = "{i}" }}\n')
EOF
}

# --- the proxies, one fresh process per run --------------------------------------
proxy_port="" proxy_ca="" proxy_start_kb="" proxy_out=""
run_number=0
start_vardun() { # record-limit-bytes
  run_number=$((run_number + 1))
  proxy_out="$tmp/vardun.$run_number.out"
  mkdir -p "$tmp/vardun/config" "$tmp/vardun/data" "$tmp/vardun/home" "$tmp/vardun/cache"
  HOME="$tmp/vardun/home" XDG_CONFIG_HOME="$tmp/vardun/config" XDG_DATA_HOME="$tmp/vardun/data" \
    XDG_CACHE_HOME="$tmp/vardun/cache" \
    "${pin_proxy[@]}" "$host_bin" --port 0 --trust-ca "$origin_ca" --body-record-limit "$1" \
    >"$proxy_out" 2>"$proxy_out.err" &
  proxy_pid=$!
  local i
  for ((i = 0; i < 400; i++)); do
    grep -q '^start_rss_kb ' "$proxy_out" 2>/dev/null && break
    kill -0 "$proxy_pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! grep -q '^start_rss_kb ' "$proxy_out"; then
    echo "vardun_proxy_host did not start:" >&2
    cat "$proxy_out" "$proxy_out.err" >&2
    exit 1
  fi
  proxy_port="$(awk '$1 == "port" { print $2 }' "$proxy_out")"
  proxy_rules="$(awk '$1 == "rules" { print $2 }' "$proxy_out")"
  proxy_ca="$(sed -n 's/^ca //p' "$proxy_out")"
  proxy_start_kb="$(status_kb "$proxy_pid" VmRSS)"
}
# nginx on the proxies' cores: a forward proxy for plain HTTP, or with
# "tls" a TLS-terminating reverse proxy in front of the origin's TLS
# listener, which the load reaches as if it were the origin (the same URL,
# vardun_load --connect-to). Both keep their connections to the origin.
start_nginx_proxy() { # [tls]
  run_number=$((run_number + 1))
  proxy_port="$(free_port)"
  local dir="$tmp/fwd.$run_number"
  proxy_out="$dir/error.log"
  mkdir -p "$dir/tmp"
  # Kept upstream connections: 64 load connections on the workers need up
  # to 64 each; HTTP/1.1 without a Connection header keeps them open.
  # The idle case holds 10,000 client connections: as many descriptors as
  # the hard limit allows (a limit per worker).
  local files listen upstream=http://origin origin_port=$http_port upstream_tls=""
  files="$(ulimit -Hn)"
  [ "$files" = unlimited ] && files=1048576
  listen="127.0.0.1:$proxy_port"
  if [ "${1:-}" = tls ]; then
    # The upstream TLS as Vardun's: verified against the test CA (the
    # origin's certificate names localhost), sessions reused, and kept.
    origin_port=$https_port
    upstream=https://origin
    listen="$listen ssl"
    upstream_tls="
      proxy_ssl_protocols TLSv1.2 TLSv1.3;
      proxy_ssl_session_reuse on;
      proxy_ssl_verify on;
      proxy_ssl_trusted_certificate $origin_ca;
      proxy_ssl_name localhost;"
  fi
  cat >"$dir/nginx.conf" <<EOF
worker_processes $proxy_workers;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
worker_rlimit_nofile $files;
events { worker_connections $((files > 17000 ? 16000 : files - 1000)); }
http {
  access_log off;
  tcp_nodelay on;
  keepalive_requests 10000000;
  keepalive_timeout 120s;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  ssl_certificate $tmp/pki/front.pem;
  ssl_certificate_key $tmp/pki/front.key;
  ssl_protocols TLSv1.2 TLSv1.3;
  upstream origin {
    server 127.0.0.1:$origin_port;
    keepalive 128;
    keepalive_requests 10000000;
    keepalive_timeout 120s;
  }
  server {
    listen $listen;
    location / {
      proxy_pass $upstream;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$http_host;
      proxy_max_temp_file_size 0;$upstream_tls
    }
  }
}
EOF
  "${pin_proxy[@]}" "$nginx_bin" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" -g 'daemon off;' \
    2>>"$dir/error.log" &
  proxy_pid=$!
  if ! wait_port "$proxy_port" 10; then
    echo "nginx as a ${1:-forward} proxy did not start:" >&2
    cat "$dir/error.log" >&2
    exit 1
  fi
  proxy_start_kb="$(status_kb "$proxy_pid" VmRSS)"
}
start_mitm() { # extra mitmdump arguments
  run_number=$((run_number + 1))
  proxy_out="$tmp/mitm.$run_number.out"
  proxy_port="$(free_port)"
  mkdir -p "$tmp/mitm"
  "${pin_proxy[@]}" "$mitm_bin" --listen-host 127.0.0.1 -p "$proxy_port" -q \
    --set confdir="$tmp/mitm" --set ssl_verify_upstream_trusted_ca="$origin_ca" "$@" \
    >"$proxy_out" 2>&1 &
  proxy_pid=$!
  if ! wait_port "$proxy_port" 30; then
    echo "mitmdump did not start:" >&2
    cat "$proxy_out" >&2
    exit 1
  fi
  proxy_ca="$tmp/mitm/mitmproxy-ca-cert.pem"
  proxy_start_kb="$(status_kb "$proxy_pid" VmRSS)"
}
stop_proxy() {
  kill -TERM "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
  proxy_pid=""
}

# mitmdump's record of h2t: its flows by the HTTP versions of the client's
# request and of the server's answer, written when it stops.
mitm_versions="$tmp/mitm-versions.txt"
cat >"$tmp/h2-versions.py" <<EOF
import collections


class Versions:
    def __init__(self):
        self.counts = collections.Counter()

    def response(self, flow):
        self.counts[(flow.request.http_version, flow.response.http_version)] += 1

    def done(self):
        with open("$mitm_versions", "w") as out:
            for (asked, answered), n in self.counts.items():
                out.write(f"{asked} {answered} {n}\\n")


addons = [Versions()]
EOF

# h2t's relay on the load's cores: straight to nginx's h2 TLS listener
# (direct) or through a CONNECT to the proxy under test. Sets relay_port
# and relay_pid.
start_relay() { # proxy port, or nothing for direct
  local via=() i
  [ -n "${1:-}" ] && via=(--proxy "127.0.0.1:$1")
  rm -f "$tmp/relay.out"
  "${pin_load[@]}" "$relay_bin" --to "127.0.0.1:$h2tls_port" "${via[@]}" >"$tmp/relay.out" 2>"$tmp/relay.err" &
  relay_pid=$!
  for ((i = 0; i < 200; i++)); do
    relay_port="$(awk '$1 == "port" { print $2 }' "$tmp/relay.out")"
    [ -n "$relay_port" ] && return 0
    sleep 0.05
  done
  echo "the relay did not start:" >&2
  cat "$tmp/relay.err" >&2
  exit 1
}
# Stops the relay (in this shell, not a subshell: it is this shell's child);
# sets relay_cpu to its CPU seconds.
stop_relay() {
  local ticks
  ticks="$(cpu_ticks "$relay_pid")"
  kill -TERM "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" 2>/dev/null || true
  relay_pid=""
  relay_cpu="$(awk -v t="${ticks:-0}" -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }')"
}

# --- the cases ------------------------------------------------------------------
# id | scheme | path | connections | load options | expected body bytes
case_def() {
  case "$1" in
    h1) echo "http /100b.txt 1 - 100" ;;
    h16) echo "http /100b.txt 16 - 100" ;;
    h64) echo "http /100b.txt 64 - 100" ;;
    s100) echo "https /100b.txt 16 - 100" ;;
    s10k) echo "https /10k.json 16 - 10240" ;;
    snew) echo "https /100b.txt 16 --new-connection 100" ;;
    sres) echo "https /100b.txt 16 --resume 100" ;;
    m1) echo "http /1m.bin 16 - 1048576" ;;
    g1) echo "http /1g.bin 1 --requests=1 1073741824" ;;
    g2) echo "http /2g.bin 1 --requests=1 2147483648" ;;
    f100k) echo "http /100b.txt 16 --requests=$flow_count 100" ;;
    i10k) echo "http /100b.txt 16 --idle=10000 100" ;;
    r16) echo "http /100b.txt 16 - 100" ;;
    h2k) echo "h2c /100b.txt 16 -m10 100" ;;
    h2t) echo "h2 /100b.txt 16 -m10 100" ;;
    h2s) echo "h2c /100b.txt 1 -m1000 100" ;;
    h2g) echo "h2c /1g.bin 1 slow 1073741824" ;;
    *) return 1 ;;
  esac
}

results="$tmp/results.tsv"
: >"$results"

# h2load's summary as the load's JSON: requests done, rate, failures, and
# the protocol TLS chose.
h2load_json() { # h2load arguments
  "${pin_load[@]}" "$h2load_bin" "$@" 2>/dev/null | awk '
    /^finished in/ { rps = $4 }
    /^requests:/ { done = $8; failed = $10 + $12 + $14 }
    /^Application protocol:/ { protocol = $3 }
    END {
      printf "{\"requests\":%d,\"rps\":%s,\"errors\":%d", done, rps == "" ? 0 : rps, failed == "" ? 1 : failed
      if (protocol != "") printf ",\"protocol\":\"%s\"", protocol
      printf "}"
    }'
}

# In profile mode: perf records the proxy until stop_profile (sets perf_pid).
start_profile() {
  [ -n "$profile_case" ] || return 0
  perf record -F 999 --call-graph dwarf,16384 -o "$tmp/perf.data" -p "$proxy_pid" >/dev/null 2>&1 &
  perf_pid=$!
  sleep 1
}
# Stops perf as the load ends: the host's shutdown (its drain of the last
# flows) is not part of the run.
stop_profile() {
  [ -n "${perf_pid:-}" ] || return 0
  kill -INT "$perf_pid" 2>/dev/null || true
  wait "$perf_pid" 2>/dev/null || true
  perf_pid=""
}

# One run of an HTTP/2 case (direct, vardun, and mitm for h2t); appends a
# line as run_case.
run_h2_case() { # case target round
  local id="$1" target="$2" round="$3" port=$h2c_port authority=() json relay_cpu=""
  local before=0 after=0 peak_kb=0 start_kb=0 flows=- perf_pid=""
  if [ "$target" = vardun ]; then
    rm -rf "$rules_root"
    start_vardun "$([ "$id" = h2g ] && echo 1048576 || echo 0)"
    port=$proxy_port
    authority=(-H ":authority: 127.0.0.1:$h2c_port")
    start_profile
    before="$(cpu_ticks "$proxy_pid")"
  elif [ "$target" = mitm ]; then
    rm -f "$mitm_versions"
    start_mitm -s "$tmp/h2-versions.py"
    before="$(cpu_ticks "$proxy_pid")"
  fi
  if [ "$id" = h2t ]; then
    if [ "$target" = direct ]; then start_relay; else start_relay "$proxy_port"; fi
  fi
  case "$id" in
    h2k) json="$(h2load_json -c 16 -m 10 -D "$duration" "${authority[@]}" "http://127.0.0.1:$port/100b.txt")" ;;
    h2t)
      json="$(h2load_json -c 16 -m 10 -D "$duration" --connect-to="127.0.0.1:$relay_port" \
        "https://127.0.0.1:$h2tls_port/100b.txt")"
      stop_relay ;;
    h2s) json="$(h2load_json -c 1 -m 1000 -n 10000 "${authority[@]}" "http://127.0.0.1:$port/100b.txt")" ;;
    h2g)
      json="$("${pin_load[@]}" "$h2_python" "$root/bench/h2-slow-reader.py" 127.0.0.1 "$port" "127.0.0.1:$h2c_port" \
        /1g.bin 2>"$tmp/load.err")" || true
      [ -s "$tmp/load.err" ] && log "  $id $target: $(head -c 300 "$tmp/load.err")" ;;
  esac
  [ -z "$json" ] && json='{"requests":0,"rps":0,"errors":1}'
  stop_profile
  if [ -n "$proxy_pid" ]; then
    after="$(cpu_ticks "$proxy_pid")"
    peak_kb="$(status_kb "$proxy_pid" VmHWM)"
    start_kb="$proxy_start_kb"
    stop_proxy
    [ -n "$perf_pid" ] && { wait "$perf_pid" 2>/dev/null || true; }
    local h2_flows=""
    if [ "$target" = vardun ]; then
      flows="$(awk '$1 == "flows" { print $2 }' "$proxy_out")"
      h2_flows="$(awk '$1 == "flows_h2" { print $2 }' "$proxy_out")"
    elif [ -f "$mitm_versions" ]; then
      h2_flows="$(awk '$1 == "HTTP/2.0" && $2 == "HTTP/2.0" { n += $3 } END { print n + 0 }' "$mitm_versions")"
      log "  $id mitm: flows by the versions of request and answer: $(tr '\n' ';' <"$mitm_versions")"
    fi
    [ "$id" = h2t ] && [ -n "$h2_flows" ] && json="${json%\}},\"h2_flows\":$h2_flows}"
  fi
  [ -n "$relay_cpu" ] && json="${json%\}},\"relay_cpu\":$relay_cpu}"
  local cpu
  cpu="$(awk -v a="$before" -v b="$after" -v t="$ticks_per_second" 'BEGIN { printf "%.2f", (b - a) / t }')"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$id" "$target" "$round" "$cpu" "$peak_kb" "$start_kb" "${flows:--}" "$json" >>"$results"
  log "  $id $target: $json cpu ${cpu}s peak ${peak_kb} KB start ${start_kb} KB flows ${flows:--}"
}

# One run of a case against a target (direct, vardun, mitm); appends a line:
# case target round cpu_s peak_kb start_kb flows json
run_case() { # case target round
  local id="$1" target="$2" round="$3" scheme path connections extra expect
  [ -n "${not_run[$id]:-}" ] && return 0
  case "$id" in
    h2k | h2s | h2g)
      [ "$target" != mitm ] && run_h2_case "$id" "$target" "$round"
      return 0 ;;
    h2t)
      run_h2_case "$id" "$target" "$round"
      return 0 ;;
  esac
  read -r scheme path connections extra expect <<<"$(case_def "$id")"
  local port=$http_port
  [ "$scheme" = https ] && port=$https_port
  local args=(--url "$scheme://127.0.0.1:$port$path" --connections "$connections" --expect-bytes "$expect")
  # Idle connections are held on the proxies only: the direct run is the
  # full speed they must not take away.
  [ "$target" = direct ] && [ "${extra#--idle=}" != "$extra" ] && extra=-
  case "$extra" in
    -) args+=(--duration "$duration") ;;
    --requests=*) args+=(--requests "${extra#--requests=}") ;;
    --resume) args+=(--new-connection --resume --duration "$duration") ;;
    *) args+=("$extra" --duration "$duration") ;;
  esac
  local record_limit=0 mitm_extra=()
  if [ "$id" = g1 ]; then
    record_limit=1048576
    mitm_extra=(--set stream_large_bodies=1m)
  fi
  case "$target" in
    direct) args+=(--cafile "$origin_ca") ;;
    vardun)
      rm -rf "$rules_root"
      [ "$id" = r16 ] && write_rules 1000
      start_vardun "$record_limit"
      if [ "$id" = r16 ] && [ "${proxy_rules:-0}" != 1000 ]; then
        echo "r16: the proxy has ${proxy_rules:-no} rules in force, not 1000" >&2
        exit 1
      fi
      args+=(--proxy "http://127.0.0.1:$proxy_port" --cafile "$proxy_ca") ;;
    mitm) start_mitm "${mitm_extra[@]}"; args+=(--proxy "http://127.0.0.1:$proxy_port" --cafile "$proxy_ca") ;;
    nginx) start_nginx_proxy; args+=(--proxy "http://127.0.0.1:$proxy_port") ;;
    nginxtls) start_nginx_proxy tls; args+=(--connect-to "127.0.0.1:$proxy_port" --cafile "$origin_ca") ;;
  esac
  local before=0 after=0 peak_kb=0 start_kb=0 flows=- perf_pid=""
  [ "$target" = vardun ] && start_profile
  [ -n "$proxy_pid" ] && before="$(cpu_ticks "$proxy_pid")"
  local json
  json="$("${pin_load[@]}" "$load_bin" "${args[@]}" 2>"$tmp/load.err")" || true
  [ -z "$json" ] && json='{"requests":0,"rps":0,"errors":1}'
  stop_profile
  if [ -s "$tmp/load.err" ]; then
    log "  $id $target: $(head -c 300 "$tmp/load.err")"
  fi
  if [ -n "$proxy_pid" ]; then
    after="$(cpu_ticks "$proxy_pid")"
    peak_kb="$(status_kb "$proxy_pid" VmHWM)"
    start_kb="$proxy_start_kb"
    if [ "$id" = g2 ] && [ "$target" = vardun ]; then
      # The flow is held, then removed: what it held must be given back.
      local held_kb cleared_kb="" i
      held_kb="$(status_kb "$proxy_pid" VmRSS)"
      kill -USR1 "$proxy_pid"
      for ((i = 0; i < 200; i++)); do
        cleared_kb="$(awk '$1 == "cleared_rss_kb" { print $2 }' "$proxy_out")"
        [ -n "$cleared_kb" ] && break
        sleep 0.05
      done
      json="${json%\}},\"held_rss_kb\":${held_kb:-0},\"cleared_rss_kb\":${cleared_kb:-0}}"
    fi
    stop_proxy
    [ -n "$perf_pid" ] && { wait "$perf_pid" 2>/dev/null || true; }
    [ "$target" = vardun ] && flows="$(awk '$1 == "flows" { print $2 }' "$proxy_out")"
  fi
  local cpu
  cpu="$(awk -v a="$before" -v b="$after" -v t="$ticks_per_second" 'BEGIN { printf "%.2f", (b - a) / t }')"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$id" "$target" "$round" "$cpu" "$peak_kb" "$start_kb" "${flows:--}" "$json" >>"$results"
  log "  $id $target: $json cpu ${cpu}s peak ${peak_kb} KB start ${start_kb} KB flows ${flows:--}"
}

# --- profile mode -----------------------------------------------------------------
if [ -n "$profile_case" ]; then
  case_def "$profile_case" >/dev/null || { echo "unknown case $profile_case" >&2; exit 2; }
  command -v perf >/dev/null || { echo "perf is not installed (linux-perf)" >&2; exit 1; }
  if [ -n "${not_run[$profile_case]:-}" ]; then
    echo "$profile_case cannot run: ${not_run[$profile_case]}" >&2
    exit 1
  fi
  run_case "$profile_case" vardun 1
  perf report -i "$tmp/perf.data" --stdio --no-children --percent-limit 1.5 -g none 2>/dev/null | grep -v '^#' | grep -v '^$' | head -40
  [ -n "${VARDUN_BENCH_PERF_DATA:-}" ] && cp "$tmp/perf.data" "$VARDUN_BENCH_PERF_DATA"
  exit 0
fi

# --- the rounds ---------------------------------------------------------------------
targets="direct"
[ "$use_nginx_proxy" = 1 ] && targets="$targets nginx"
[ "$use_nginx_tls" = 1 ] && targets="$targets nginxtls"
targets="$targets vardun"
[ "$use_mitm" = 1 ] && targets="$targets mitm"
log "pinning: $pinning; $rounds round(s) of ${duration}s runs; targets: $targets"
for ((round = 1; round <= rounds; round++)); do
  log "round $round of $rounds"
  for id in $all_cases; do
    if [ "$id" = f100k ] || [ "$id" = r16 ]; then
      run_case "$id" vardun "$round"
      continue
    fi
    if [ "$id" = g2 ]; then
      # What recording holds is the question; mitmdump would keep the 2 GB
      # in memory.
      run_case "$id" direct "$round"
      run_case "$id" vardun "$round"
      continue
    fi
    for target in $targets; do
      if [ "$target" = nginx ]; then
        case "$id" in h1 | h16 | h64 | m1 | i10k) ;; *) continue ;; esac
      fi
      if [ "$target" = nginxtls ]; then
        case "$id" in s100 | s10k | snew | sres) ;; *) continue ;; esac
      fi
      run_case "$id" "$target" "$round"
    done
  done
done

# --- the table ------------------------------------------------------------------------
machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $cpus CPUs, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
not_run_file="$tmp/not-run.tsv"
: >"$not_run_file"
for id in "${!not_run[@]}"; do printf '%s\t%s\n' "$id" "${not_run[$id]}" >>"$not_run_file"; done
python3 - "$results" "$markdown" "$use_mitm" "$rounds" "$duration" "$flow_count" "$pinning" "$machine" \
  "$(date -u '+%Y-%m-%d %H:%M UTC')" "$not_run_file" "$all_cases" <<'EOF'
import json, statistics, sys

path, markdown, use_mitm, rounds, duration, flow_count, pinning, machine, when, not_run_path, wanted = sys.argv[1:12]
use_mitm = use_mitm == "1"
wanted = wanted.split()
not_run = dict(line.rstrip("\n").split("\t", 1) for line in open(not_run_path) if "\t" in line)
runs = {}
problems = []
for line in open(path):
    case, target, rnd, cpu, peak, start, flows, js = line.rstrip("\n").split("\t", 7)
    data = json.loads(js)
    data.update(cpu=float(cpu), peak_kb=int(peak or 0), start_kb=int(start or 0),
                flows=None if flows in ("-", "") else int(flows))
    runs.setdefault((case, target), []).append(data)
    if data.get("errors", 0) or data.get("wrong_size", 0):
        problems.append(f"{case} {target} round {rnd}: {data.get('errors', 0)} errors, "
                        f"{data.get('wrong_size', 0)} wrong sizes")
    # g2's flow is removed before the count, on purpose.
    if target == "vardun" and case != "g2" and data["flows"] is not None and data["flows"] < data.get("requests", 0):
        problems.append(f"{case} vardun round {rnd}: {data['flows']} flows recorded for {data['requests']} requests")

def med(case, target, key):
    values = [r[key] for r in runs.get((case, target), []) if r.get(key) is not None]
    return statistics.median(values) if values else None

def cpu_per_request(case, target):
    """The proxy's CPU over the run (nginx's workers, mitmdump's process) a request done, in µs."""
    values = [r["cpu"] * 1e6 / r["requests"] for r in runs.get((case, target), []) if r.get("requests")]
    return statistics.median(values) if values else None

def cpu_per_mb(case, target):
    values = [r["cpu"] * 1e6 / (r["bytes"] / 1e6) for r in runs.get((case, target), []) if r.get("bytes")]
    return statistics.median(values) if values else None

def fmt_rate(v, unit, case=None, target=None):
    if v is None:
        return "n/a"
    text = f"{v:,.0f} req/s" if unit == "rps" else f"{v:,.0f} MB/s"
    if target in (None, "direct"):
        return text
    if unit == "rps":
        c = cpu_per_request(case, target)
        return text if c is None else f"{text}, {c:,.0f} µs CPU/req"
    # A download is one request: its CPU is told by the MB, as its rate is.
    c = cpu_per_mb(case, target)
    return text if c is None else f"{text}, {c:,.0f} µs CPU/MB"

def ratio(a, b):
    return "n/a" if a is None or b in (None, 0) else f"{a / b:.2f}"

def pair(case, key, scale=1.0, digits=1):
    v = med(case, "vardun", key)
    m = med(case, "mitm", key) if use_mitm else None
    show = lambda x: "n/a" if x is None else f"{x * scale:,.{digits}f}"
    return f"{show(v)} / {show(m)}"

header = ["case", "goal", "direct", "nginx proxy", "nginx TLS", "vardun", "mitmdump", "vardun/direct",
          "vardun/nginx proxy", "vardun/nginx TLS", "vardun/mitm", "proxy CPU s (vardun / mitm)",
          "peak RSS MB (vardun / mitm)", "goal"]
rows = []

def not_run_row(case, label, goal):
    """A case asked for that could not run: its row says so; the notes say why."""
    if case in wanted and case in not_run:
        rows.append([label, goal] + ["not run"] * (len(header) - 3) + ["not run"])

# case, label, unit, goal, least share of direct, of nginx as a forward proxy, of nginx in front of the TLS
# origin, least times mitmdump
rate_cases = [
    ("h1", "plain HTTP, keep-alive, 100 B, 1 connection", "rps", "≥ 95 % of nginx proxy", None, 0.95, None, None),
    ("h16", "plain HTTP, keep-alive, 100 B, 16 connections", "rps", "≥ 80 % of nginx proxy", None, 0.80, None, None),
    ("h64", "plain HTTP, keep-alive, 100 B, 64 connections", "rps", "≥ 80 % of nginx proxy", None, 0.80, None, None),
    ("s100", "HTTPS interception, keep-alive, 100 B, 16 connections", "rps", "≥ 80 % of nginx TLS",
     None, None, 0.80, None),
    ("s10k", "HTTPS interception, keep-alive, 10 KB JSON, 16 connections", "rps", "≥ 80 % of nginx TLS",
     None, None, 0.80, None),
    ("snew", "HTTPS interception, new connection per request, 100 B, 16 connections", "rps", "≥ 90 % of direct",
     0.90, None, None, None),
    ("sres", "HTTPS interception, new connection per request resuming the session, 100 B, 16 connections", "rps",
     "none (how browsers come back)", None, None, None, None),
    ("m1", "1 MB responses, plain HTTP, 16 connections", "mb_per_s", "≥ 60 % of direct bytes/s; peak RSS < 512 MB",
     0.60, None, None, None),
    ("g1", "one 1 GB download, plain HTTP, 1 MB body record limit", "mb_per_s", "≥ 50 % of direct; RSS growth < 64 MB",
     0.50, None, None, None),
    ("g2", "one 2 GB download, plain HTTP, everything recorded", "mb_per_s",
     "RSS growth < 256 MB; given back when the flow is removed", None, None, None, None),
    ("i10k", "plain HTTP, keep-alive, 100 B, 16 connections beside 10,000 idle ones", "rps",
     "10,000 idle held; ≥ 95 % of the 16-connection rate", None, None, None, None),
    ("h2k", "h2c keep-alive, 100 B, 16 connections × 10 streams", "rps", "≥ 70 % of direct", 0.70, None, None, None),
    ("h2t", "h2 over TLS through a CONNECT, keep-alive, 100 B, 16 connections × 10 streams", "rps",
     "≥ 20× mitmdump", None, None, None, 20),
    ("h2s", "h2c, one connection, 1,000 streams open at once, 100 B", "rps",
     "every stream completes; RSS growth < 64 MB", None, None, None, None),
    ("h2g", "one 1 GB download over one h2c stream, slow reader, 1 MB body record limit", "mb_per_s",
     "RSS growth < 64 MB", None, None, None, None),
]
for case, label, key, goal, direct_goal, nginx_goal, tls_goal, mitm_goal in rate_cases:
    if not any(c == case for c, _ in runs):
        not_run_row(case, label, goal)
        continue
    d, v = med(case, "direct", key), med(case, "vardun", key)
    n, t = med(case, "nginx", key), med(case, "nginxtls", key)
    m = med(case, "mitm", key) if use_mitm else None
    verdicts = []
    if direct_goal is not None:
        verdicts.append(v is not None and d and v / d >= direct_goal)
    if nginx_goal is not None:
        verdicts.append(None if n in (None, 0) or v is None else v / n >= nginx_goal)
    if tls_goal is not None:
        verdicts.append(None if t in (None, 0) or v is None else v / t >= tls_goal)
    if case == "m1":
        peak = med(case, "vardun", "peak_kb")
        verdicts.append(peak is not None and peak < 512 * 1024)
    if mitm_goal is not None:
        verdicts.append(None if m in (None, 0) or v is None else v / m >= mitm_goal)
    extra = tls_extra = ""
    if case == "g1":
        growth = [(r["peak_kb"] - r["start_kb"]) / 1024 for r in runs.get((case, "vardun"), [])]
        g = statistics.median(growth) if growth else None
        verdicts.append(g is not None and g < 64)
        extra = "" if g is None else f"; RSS +{g:,.0f} MB"
    if case == "g2":
        rs = runs.get((case, "vardun"), [])
        growth = [(r["peak_kb"] - r["start_kb"]) / 1024 for r in rs]
        left = [(r.get("cleared_rss_kb", 0) - r["start_kb"]) / 1024 for r in rs if r.get("cleared_rss_kb")]
        g = statistics.median(growth) if growth else None
        k = statistics.median(left) if left else None
        verdicts.append(g is not None and g < 256)
        verdicts.append(k is not None and k < 64)
        extra = ("" if g is None else f"; RSS +{g:,.0f} MB") + ("" if k is None else f", +{k:,.0f} MB once removed")
    if case in ("h2s", "h2g"):
        rs = runs.get((case, "vardun"), [])
        growth = [(r["peak_kb"] - r["start_kb"]) / 1024 for r in rs]
        g = statistics.median(growth) if growth else None
        verdicts.append(g is not None and g < 64)
        verdicts.append(bool(rs) and all(r.get("errors", 1) == 0 for r in rs))
        if case == "h2s":
            verdicts.append(all(r.get("requests", 0) >= 10000 for r in rs))
        extra = "" if g is None else f"; RSS +{g:,.0f} MB"
    if case == "i10k":
        held = med(case, "vardun", "idle_held")
        plain = med("h16", "vardun", key)
        verdicts.append(held is not None and held >= 10000)
        if plain:
            verdicts.append(v is not None and v >= 0.95 * plain)
        extra = "" if held is None else f"; {held:,.0f} idle held"
    mitm_extra = ""
    if case == "h2t":
        # Every run must have gone as h2: the load's TLS chose it, and the
        # proxy recorded every request done as HTTP/2 on both of its sides.
        def h2_share(target):
            rs = runs.get((case, target), [])
            done = sum(r.get("requests", 0) for r in rs)
            h2 = sum(r.get("h2_flows", 0) for r in rs)
            if not rs:
                return ""
            if not all("h2_flows" in r for r in rs):
                return "; flows h2 on both sides: not known"
            return f"; {h2:,} flows h2 on both sides for {done:,} requests"
        for target in ("direct", "vardun", "mitm"):
            for r in runs.get((case, target), []):
                if r.get("protocol") != "h2":
                    problems.append(f"h2t {target}: the load spoke {r.get('protocol', 'nothing')}, not h2")
                if target != "direct" and r.get("h2_flows", -1) < r.get("requests", 0):
                    problems.append(f"h2t {target}: {r.get('h2_flows', 'unknown')} flows h2 on both sides "
                                    f"for {r.get('requests', 0)} requests")
        vs = runs.get((case, "vardun"), [])
        verdicts.append(bool(vs) and all(r.get("protocol") == "h2" and r.get("h2_flows", -1) >= r.get("requests", 0)
                                         for r in vs))
        extra, mitm_extra = h2_share("vardun"), h2_share("mitm")
        relay = [r["relay_cpu"] for r in runs.get((case, "vardun"), []) if "relay_cpu" in r]
        if relay:
            extra += f"; relay {statistics.median(relay):.1f} CPU s"
    if case == "sres":
        def resumed(target):
            share = [r.get("resumed", 0) / r["requests"] for r in runs.get((case, target), []) if r.get("requests")]
            return "" if not share else f"; {statistics.median(share):.0%} resumed"
        extra, tls_extra = resumed("vardun"), resumed("nginxtls")
    if not verdicts:
        met = "n/a"
    elif any(x is False for x in verdicts):
        met = "missed"
    elif all(x is True for x in verdicts):
        met = "met"
    else:
        met = "n/a"
    rows.append([label, goal, fmt_rate(d, key), fmt_rate(n, key, case, "nginx"),
                 fmt_rate(t, key, case, "nginxtls") + ("" if t is None else tls_extra),
                 fmt_rate(v, key, case, "vardun") + extra, fmt_rate(m, key, case, "mitm") + mitm_extra,
                 ratio(v, d), ratio(v, n), ratio(v, t), ratio(v, m), pair(case, "cpu"),
                 pair(case, "peak_kb", 1 / 1024, 0), met])

v, plain = med("r16", "vardun", "rps"), med("h16", "vardun", "rps")
if v is not None:
    rows.append(["plain HTTP, keep-alive, 100 B, 16 connections, 1,000 rules", "≥ 90 % of the rate without rules",
                 "—", "n/a", "n/a", fmt_rate(v, "rps", "r16", "vardun"), "n/a", "—", "—", "—", "—", pair("r16", "cpu"),
                 pair("r16", "peak_kb", 1 / 1024, 0),
                 "n/a" if not plain else ("met" if v >= 0.9 * plain else "missed") + f" ({v / plain:.2f} of h16)"])

f = runs.get(("f100k", "vardun"), [])
per_flow = [(r["peak_kb"] - r["start_kb"]) * 1024 / r["flows"] for r in f if r["flows"]]
pf = statistics.median(per_flow) if per_flow else None
flows = statistics.median([r["flows"] for r in f if r["flows"] is not None]) if f else None
if f:
    rows.append([f"{int(flow_count):,} recorded small flows (100 B bodies)", "≤ 1.4 KB per flow beyond its bodies",
                 "—", "n/a (keeps no flows)", "n/a (keeps no flows)",
                 "n/a" if pf is None else f"{pf / 1024:.1f} KB/flow ({flows:,.0f} flows)", "n/a (keeps no flows)",
                 "—", "—", "—", "—", pair("f100k", "cpu"), pair("f100k", "peak_kb", 1 / 1024, 0),
                 "n/a" if pf is None else ("met" if pf <= 1.4 * 1024 else "missed")])

dp, vp = med("h1", "direct", "p50_us"), med("h1", "vardun", "p50_us")
mp = med("h1", "mitm", "p50_us") if use_mitm else None
np_ = med("h1", "nginx", "p50_us")
if vp is not None:
    added = None if dp is None else vp - dp
    nginx_added = None if dp is None or np_ is None else np_ - dp
    def show_us(x, base=None):
        if x is None:
            return "n/a"
        return f"p50 {x:.0f} µs" + ("" if base is None else f" ({x - base:+.0f} µs)")
    rows.append(["added latency, 1 connection, 100 B", "p50 added ≤ what nginx as a proxy adds", show_us(dp),
                 show_us(np_, dp), "n/a", show_us(vp, dp), show_us(mp, dp), "—", "—", "—", "—",
                 pair("h1", "cpu"), pair("h1", "peak_kb", 1 / 1024, 0),
                 "n/a" if added is None or nginx_added is None else ("met" if added <= nginx_added else "missed")])

lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
lines += ["| " + " | ".join(r) + " |" for r in rows]
notes = [f"Medians of {rounds} run(s) of {duration} s each (the 1 GB download and the recorded flows: one "
         f"transfer per run); pinning: {pinning}; {machine}; {when}.",
         "µs CPU/req: the proxy's CPU time over the run (nginx's master and workers; mitmdump's process) "
         "over the requests done; in the rows counted in MB/s, over the MB received (µs CPU/MB)."]
if any(t == "nginxtls" for _, t in runs):
    notes += ["nginx TLS: nginx in front of the origin's TLS listener, answering for the origin's name with its own "
              "certificate from the test CA, each request passed over kept TLS connections to the origin (HTTP/1.1, "
              "sessions reused, the origin's certificate checked); the load connects to it as to the origin, with the "
              "same URL. The comparison holds equal the client's TLS terminated and the upstream TLS kept; Vardun also "
              "answers a CONNECT on each client connection and records every flow."]
notes += ["Not run: " + "; ".join(f"{c}: {not_run[c]}" for c in wanted if c in not_run) + "."] \
    if any(c in not_run for c in wanted) else []
notes += ["Problems: " + "; ".join(problems) + "."] if problems else []
text = "\n".join(lines) + "\n\n" + "\n\n".join(notes) + "\n"

widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
print()
for r in [header] + rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
print()
print("\n".join(notes))
if markdown:
    open(markdown, "w").write(text)
    print(f"Markdown table written to {markdown}")
EOF
