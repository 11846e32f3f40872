#!/usr/bin/env bash
# The desktop window as a person meets it, under Xvfb with a window manager:
# the window and its settings, signing in through the page with requests
# answered in-process, moving, maximising and minimising from the page, closing
# with a clean database, and the web storage surviving a restart.
set -u
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$here/../artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
started=()
cleanup() {
  for p in "${started[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail=0 passed=0
check() {  # description, then a command that must succeed
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; fail=$((fail + 1)); fi
}
skipped=0
finish() {
  echo "$passed passed, $fail failed, $skipped skipped"
  test "$fail" -eq 0
  exit
}
wait_for() {  # tenths of a second, then a command polled until it succeeds
  local tries="$1"; shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
export TREVANTO_ADMIN_PASSWORD='Admin#2026' TREVANTO_DEFAULT_PASSWORD='Passw0rd!'
unset WAYLAND_DISPLAY
mkdir -p "$HOME"
db="$XDG_CONFIG_HOME/Trevanto/data/trevanto.db"

env -u DISPLAY "$bin" >"$work/nodisplay.out" 2>"$work/nodisplay.err"; status=$?
check "without a display the start fails with 1" test "$status" -eq 1
check "without a display the reason is logged" grep -Eq '^[0-9/]{10} [0-9:]{8} 启动桌面程序失败: 未设置图形显示' "$work/nodisplay.err"

# The window's libraries come with its module, loaded only for the window.
mkdir "$work/alone" && cp "$bin" "$work/alone/"
DISPLAY=:0 "$work/alone/$(basename "$bin")" >/dev/null 2>"$work/alone.err"; status=$?
check "without its module the start fails with 1" test "$status" -eq 1
check "without its module the reason is logged" grep -Eq '^[0-9/]{10} [0-9:]{8} 启动桌面程序失败: 未找到桌面模块 trevanto-desktop.so' "$work/alone.err"
"$bin" -web -port 0 >/dev/null 2>"$work/web.err" &
web=$!
started+=($web)
serving() { grep -q '调试服务已启动' "$work/web.err"; }
check "web mode starts" wait_for 100 serving
check "web mode maps no GUI library" bash -c "! grep -Eq 'lib(gtk|gdk|webkit2gtk|javascriptcoregtk)-' /proc/$web/maps"
kill -TERM "$web"; wait "$web"

for tool in Xvfb openbox xdotool xprop xwininfo wmctrl import identify ss sqlite3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; fail=$((fail + 1)); finish; }
done
# The web process refuses its sandbox as root; that is the only reason to switch it off.
[ "$(id -u)" -eq 0 ] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
started+=($!)
exec 3>&-
wait_for 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; fail=$((fail + 1)); finish; }
export DISPLAY=":$(head -1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
started+=($!)
wait_for 100 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

find_window() { win=$(xdotool search --onlyvisible --name 'Trevanto$' 2>/dev/null | head -1); [ -n "$win" ]; }
geometry() { xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'; }
size_is() { [ "$(geometry | cut -d' ' -f3-)" = "$1 $2" ]; }
state_is() { xprop -id "$win" WM_STATE | grep -q "window state: $1"; }
painted() {  # the page has drawn something besides the plain background
  import -window "$win" "$work/probe.png" 2>/dev/null &&
    [ "$(identify -format '%[fx:standard_deviation>0.02]' "$work/probe.png")" = 1 ]
}
logged() { grep -Eq "\\| $1 \\|.*\\| 127\\.0\\.0\\.1 \\| $2\$" "$work/out"; }
click_at() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
start_program() {
  "$bin" >"$work/out" 2>"$work/err" &
  pid=$!
  started+=($pid)
  wait_for 300 find_window
}

closed() { ! kill -0 "$pid" 2>/dev/null; }
ends_cleanly() {  # how the window was closed
  check "$1 ends the program" wait_for 150 closed
  wait "$pid"; local status=$?
  check "$1: exit status 0" test "$status" -eq 0
  check "$1: the database was closed cleanly" bash -c "test ! -s '$db-wal'"
  check "$1: nothing logged as failed" bash -c "! grep -q '失败' '$work/err'"
}

# Signing in, the window bar and closing, all from the page.
use_the_page() {
  check "the sign-in page is drawn" wait_for 300 painted
  # The sign-in page puts the cursor in the account field.
  xdotool windowactivate --sync "$win"
  xdotool type --delay 40 admin
  xdotool key Tab
  xdotool type --delay 40 "$TREVANTO_ADMIN_PASSWORD"
  xdotool key Return
  check "sign-in is answered 200 in-process" wait_for 150 logged 200 'POST /api/auth/login'
  check "the first page after sign-in, the dashboard, reads its figures in-process" wait_for 150 logged 200 'GET /api/dashboard'
  sleep 1.5
  import -window "$win" "$artifacts/desktop-signed-in.png"

  read -r x0 y0 w _ <<<"$(geometry)"
  xdotool mousemove --window "$win" 600 17 mousedown 1 sleep 0.3 mousemove_relative -- 40 30 sleep 0.2 mousemove_relative -- 60 50 sleep 0.3 mouseup 1
  moved() { read -r x y _ <<<"$(geometry)"; [ "$x" -eq $((x0 + 100)) ] && [ "$y" -eq $((y0 + 80)) ]; }
  check "dragging the window bar moves the window" wait_for 30 moved
  click_at 600 17
  sleep 0.5
  xdotool mousemove_relative -- 50 50
  sleep 0.5
  check "a click on the window bar does not start a move" moved
  xdotool mousemove --window "$win" 600 17 click --repeat 2 --delay 80 1
  check "a double click on the window bar maximises" wait_for 30 size_is 1920 1080
  sleep 1  # past the triple-click time, so the next presses make a new double click
  xdotool mousemove --window "$win" 600 17 click --repeat 2 --delay 80 1
  check "another double click restores" wait_for 30 size_is 1440 900
  click_at $((w - 63)) 17
  check "the maximise button maximises" wait_for 30 size_is 1920 1080
  click_at $((1920 - 63)) 17
  check "the button again restores" wait_for 30 size_is 1440 900
  click_at $((w - 105)) 17
  check "the minimise button minimises" wait_for 30 state_is Iconic
  wmctrl -ia "$win"
  wait_for 30 state_is Normal

  # The close button asks first; its confirm button "关闭" has the focus.
  click_at $((w - 21)) 17
  sleep 1
  xdotool key Return
  ends_cleanly "closing from the page"
}

check "the window appears" start_program
[ -n "${win:-}" ] || { cat "$work/err"; finish; }
check "the title is 鹊程 Trevanto" bash -c "xprop -id $win _NET_WM_NAME | grep -q '= \"鹊程 Trevanto\"'"
check "the window is 1440 × 900" size_is 1440 900
check "the minimum size is 1200 × 720" bash -c "xprop -id $win WM_NORMAL_HINTS | grep -q 'minimum size: 1200 by 720'"
check "the window has no frame" bash -c "xprop -id $win _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0,'"
check "no TCP port is open" bash -c "! ss -Htanp | grep -q 'pid=$pid,'"
client=$([ -f "$here/../../frontend/dist/index.html" ] && echo yes)
if [ -n "$client" ]; then
  use_the_page
else
  echo "SKIP: no client build in frontend/dist: sign-in and the window bar are not tried"
  skipped=1
  wmctrl -ic "$win"
  ends_cleanly "closing by the window manager"
fi

check "a second start shows the window" start_program
# The stored sign-in token survives the restart: the client asks whose it is.
[ -n "$client" ] && check "the stored token is sent again" wait_for 300 logged 401 'GET /api/auth/me'
wmctrl -ic "$win"
ends_cleanly "closing by the window manager"

check "a third start shows the window" start_program
kill -TERM "$pid"
ends_cleanly "SIGTERM"

finish
