#!/usr/bin/env bash
# The Debian package as an office machine gets it: built from this build folder,
# unpacked into a temporary root, its declared dependencies against the
# libraries its binaries load, the menu entry and icons, and the unpacked
# program serving two users, each with their own data.
set -u
bin=$(realpath "$1")
build=$(dirname "$bin")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
fail=0 passed=0
check() {  # description, then a command that must succeed
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; fail=$((fail + 1)); fi
}
finish() {
  echo "$passed passed, $fail failed"
  test "$fail" -eq 0
  exit
}
for tool in cpack dpkg-deb desktop-file-validate identify curl python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; fail=$((fail + 1)); finish; }
done

# Its own output folder, so a parallel `make package` is not disturbed.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1
deb=$(ls "$work"/out/trevanto_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no package was built"; cat "$work/cpack.log"; fail=$((fail + 1)); finish; }
root="$work/root"
dpkg -x "$deb" "$root"

check "the package is named trevanto" test "$(dpkg-deb -f "$deb" Package)" = trevanto
files=$(dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ {print substr($6, 2)}')
outside=$(grep -Ev '^/usr/(bin/trevanto|lib/[a-z0-9_-]+/trevanto/trevanto-desktop\.so|share/applications/trevanto\.desktop|share/icons/hicolor/[0-9]+x[0-9]+/apps/trevanto\.png)$' <<<"$files")
check "the package installs nothing else" test -z "$outside"
[ -z "$outside" ] || echo "$outside"
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Ev '^\./(control|md5sums)?$')
check "the package has no maintainer scripts, so removing it leaves nothing" test -z "$scripts"
check "the program is /usr/bin/trevanto" test -x "$root/usr/bin/trevanto"
module=$(grep -o '/usr/lib/.*/trevanto-desktop\.so' <<<"$files")

# Depends: every library the two binaries load comes from a declared package
# or from one that those depend on; the packages of the libraries they link
# directly are declared themselves. One dpkg query for all, as each costs 60 ms.
python3 - "$deb" "$root/usr/bin/trevanto" "$root$module" >"$work/coverage" <<'EOF'
import os, re, subprocess, sys

def run(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout

def names(field):  # the package names of a Depends field, alternatives included
    return {re.sub(r"\(.*?\)|:\S+", "", p).strip() for p in re.split(r"[,|]", field)} - {""}

deb, elves = sys.argv[1], sys.argv[2:]
declared = names(run("dpkg-deb", "-f", deb, "Depends"))
for name in sorted(declared):
    if name.endswith("-dev") or name in {"cmake", "g++", "gcc", "make", "pkg-config"}:
        print("build-only", name)

depends, providers = {}, {}
for line in run("dpkg-query", "-W", "-f=${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n").splitlines():
    package, needs, provides = line.split("\t")
    depends[package] = names(needs)
    for virtual in names(provides):
        providers.setdefault(virtual, set()).add(package)
reachable, queue = set(), list(declared)
while queue:
    package = queue.pop()
    if package in reachable:
        continue
    reachable.add(package)
    queue += depends.get(package, set()) | providers.get(package, set())

libraries, needed = {}, []  # soname → path
for elf in elves:
    for line in run("ldd", elf).splitlines():
        if "not found" in line:
            print("missing", line.strip())
        elif m := re.match(r"\s*(\S+) => (/\S+)", line):
            libraries[m[1]] = m[2]
        elif m := re.match(r"\s*(/\S+) \(", line):
            libraries[m[1]] = m[1]
    needed += re.findall(r"\(NEEDED\).*\[(.*)\]", run("readelf", "-d", elf))

def spellings(path):  # a merged /usr lists a library under either prefix
    for p in (path, os.path.realpath(path)):
        yield p
        yield p.removeprefix("/usr") if p.startswith("/usr/") else "/usr" + p

owners = {}
queries = sorted({s for path in libraries.values() for s in spellings(path)})
for line in run("dpkg", "-S", *queries).splitlines():
    if not line.startswith("diversion"):
        packages, path = line.rsplit(": ", 1)
        owners[path] = {p.split(":")[0] for p in packages.split(", ")}

def owner(path):
    return next((owners[s] for s in spellings(path) if s in owners), set())

for soname, path in sorted(libraries.items()):
    if not owner(path) & reachable:
        print("uncovered", path, *owner(path) or ["no package"])
for soname in sorted(set(needed)):
    if not owner(libraries.get(soname, soname)) & declared:
        print("undeclared", soname, *owner(libraries.get(soname, soname)) or ["no package"])
EOF
check "no build-only package is declared" bash -c "! grep '^build-only' '$work/coverage'"
check "every library is found" bash -c "! grep '^missing' '$work/coverage'"
check "every loaded library is covered by Depends" bash -c "! grep '^uncovered' '$work/coverage'"
check "every directly linked library's package is declared" bash -c "! grep '^undeclared' '$work/coverage'"
sed 's/^/  /' "$work/coverage"

# The menu entry and its icon.
entry="$root/usr/share/applications/trevanto.desktop"
field() { sed -n "s/^$1=//p" "$entry"; }
check "the entry passes desktop-file-validate" desktop-file-validate "$entry"
check "the entry is named 鹊程 Trevanto" test "$(field Name)" = "鹊程 Trevanto"
check "the entry has a Chinese generic name and comment" bash -c "grep -qP '^GenericName=.*\\p{Han}' '$entry' && grep -qP '^Comment=.*\\p{Han}' '$entry'"
check "the entry is in the Office menu" bash -c "grep -q '^Categories=\\(.*;\\)\\?Office;' '$entry'"
check "the entry starts the packaged program" test -x "$root/usr/bin/$(field Exec | cut -d' ' -f1)"
check "the entry names the icon" test "$(field Icon)" = trevanto
for size in 16 22 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/trevanto.png"
  check "the ${size}px icon is ${size} × ${size} with transparency" \
    test "$(identify -format '%w %h %[channels]' "$icon" 2>/dev/null)" = "$size $size srgba"
done

# The unpacked program.
program="$root/usr/bin/trevanto"
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME HOME="$work/nobody" "$program" >/dev/null 2>"$work/window.err"
check "the unpacked program loads its desktop module (and then finds no display)" grep -q '启动桌面程序失败: 未设置图形显示' "$work/window.err"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
serving() { curl -fs "http://127.0.0.1:$1/api/health" >/dev/null 2>&1; }
wait_serving() { for _ in $(seq 1 150); do serving "$1" && return 0; sleep 0.1; done; return 1; }
signs_in() {  # port, password
  curl -s -X POST -H 'Content-Type: application/json' \
    -d "{\"username\":\"admin\",\"password\":\"$2\"}" "http://127.0.0.1:$1/api/auth/login" |
    python3 -c 'import json, sys; a = json.load(sys.stdin); sys.exit(not (a["code"] == 0 and a["data"]["token"]))'
}

# Two users of one machine: one with XDG_CONFIG_HOME, one with only HOME (~/.config).
mkdir -p "$work/ann" "$work/bo"
port_ann=$(free_port)
env -u DISPLAY HOME="$work/ann" XDG_CONFIG_HOME="$work/ann/config" \
  TREVANTO_ADMIN_PASSWORD='Ann#2026' TREVANTO_DEFAULT_PASSWORD='Passw0rd!' \
  "$program" -web -port "$port_ann" >/dev/null 2>"$work/ann.err" &
port_bo=$(free_port)
env -u DISPLAY -u XDG_CONFIG_HOME HOME="$work/bo" \
  TREVANTO_ADMIN_PASSWORD='Bo#2027' TREVANTO_DEFAULT_PASSWORD='Passw0rd!' \
  "$program" -web -port "$port_bo" >/dev/null 2>"$work/bo.err" &
check "the unpacked program serves the first user" wait_serving "$port_ann"
check "the unpacked program serves the second user" wait_serving "$port_bo"
check "the first user signs in as admin" signs_in "$port_ann" 'Ann#2026'
check "the second user signs in as admin" signs_in "$port_bo" 'Bo#2027'
refused() { ! signs_in "$@"; }
check "the first user's data is not the second's" refused "$port_ann" 'Bo#2027'
check "the first user's data is in its XDG_CONFIG_HOME" test -s "$work/ann/config/Trevanto/data/trevanto.db"
check "the second user's data is in ~/.config" test -s "$work/bo/.config/Trevanto/data/trevanto.db"

finish
