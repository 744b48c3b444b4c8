#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says,
# with clang-format 14 (other versions format differently). Changes nothing.
# Exits 1 and lists the files that are not formatted; apply the format with
#   clang-format-14 -i FILE...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# Paths left alone: the editor's web page, and anything vendored or generated.
exclude='^(editor/web/|third_party/|vendor/|build[^/]*/)'

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1; then
    formatter="$candidate"
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check-format: clang-format 14 is not installed (apt-get install clang-format-14)" >&2
  exit 2
fi
version="$("$formatter" --version)"
major="$(sed -n 's/.*clang-format version \([0-9]*\).*/\1/p' <<<"$version")"
if [ "$major" != 14 ]; then
  echo "check-format: needs clang-format 14, found: $version" >&2
  exit 2
fi

files="$(mktemp)"
report="$(mktemp)"
trap 'rm -f "$files" "$report"' EXIT
git ls-files -z -- '*.h' '*.cpp' | tr '\0' '\n' | grep -Ev "$exclude" | tr '\n' '\0' >"$files" || true
count="$(tr -cd '\0' <"$files" | wc -c)"

# --dry-run --Werror reports each unformatted spot as "FILE:LINE:COL: error:
# code should be clang-formatted". Each batch prints its unformatted files in
# one write, so that the parallel batches do not mix their lines.
export formatter
xargs -0 -P "$(nproc)" -n 25 sh -c '
  out="$("$formatter" --style=file --dry-run --Werror --ferror-limit=1 "$@" 2>&1 >/dev/null)" && exit 0
  bad="$(printf "%s\n" "$out" | sed -n "s/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p")"
  if [ -n "$bad" ]; then printf "%s\n" "$bad"; else printf "FAILED: %s\n" "$out"; fi
' check-format <"$files" >"$report" || true

if grep -q '^FAILED: ' "$report"; then
  echo "check-format: $formatter failed:" >&2
  sed 's/^FAILED: //' "$report" >&2
  exit 2
fi
if [ -s "$report" ]; then
  echo "check-format: $(sort -u "$report" | wc -l) of $count files are not formatted:" >&2
  sort -u "$report" | sed 's/^/  /' >&2
  exit 1
fi
echo "check-format: $count files formatted"
