#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(
  cmake g++ make pkg-config
  libsqlite3-dev libboost-dev nlohmann-json3-dev libxlsxwriter-dev
  libcrypt-dev libssl-dev libgtest-dev libbenchmark-dev
  nodejs chromium fonts-wqy-microhei python3 python3-openpyxl sqlite3 curl
  libwebkit2gtk-4.1-dev xvfb openbox xdotool x11-utils wmctrl imagemagick iproute2
  dpkg-dev file desktop-file-utils poppler-utils
)

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machine's Node.js may bring its own npm; Debian's is only needed without it.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# Node packages of the client, from the lock file; skipped when nothing changed.
for dir in frontend tests/e2e; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.installed-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
