#!/usr/bin/env bash
# Installs what is missing, builds Vardun and starts it. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" vardun
exec "$root/build/app/vardun" "$@"
