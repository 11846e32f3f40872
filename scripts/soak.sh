#!/usr/bin/env bash
# The long reliability checks (make soak): the router fuzz target for a bounded
# time, then the crash and conflict checks with many rounds. Not part of make test.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS="${FUZZ_SECONDS:-300}"

# g++ builds the program; the fuzz target needs clang's libFuzzer runtime.
# Debian 12's clang 14 cannot read libstdc++ 12's <expected>, so clang 16.
debs=(clang-16 libclang-rt-16-dev)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVANTO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build-fuzz --target router_fuzz -j "${JOBS:-$(nproc)}"
mkdir -p build-fuzz/corpus
./build-fuzz/router_fuzz -max_total_time="$FUZZ_SECONDS" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
  build-fuzz/corpus

if [ -d tests/reliability ]; then
  RELIABILITY_ROUNDS="${RELIABILITY_ROUNDS:-20}" python3 tests/reliability/run.py build/trevanto
fi
