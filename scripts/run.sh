#!/usr/bin/env bash
# Installs what is missing, builds Vardun and starts it. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The helper too: "Use as System Proxy" needs it (docs/helper.md).
"$root/scripts/build.sh" vardun vardun-helper
exec "$root/build/app/vardun" "$@"
