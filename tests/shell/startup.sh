#!/usr/bin/env bash
# The program as a process: command line, first and second start, web mode and its clean end.
set -u
bin="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/cfg" TREVANTO_ADMIN_PASSWORD=Admin#2026 TREVANTO_DEFAULT_PASSWORD=Passw0rd!
fail=0 passed=0
check() {  # description, then a command that must succeed
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; fail=$((fail + 1)); fi
}

"$bin" -nope >"$work/out" 2>"$work/err"; status=$?
check "unknown option exits 2" test "$status" -eq 2
check "usage names both options" grep -q '仅启动本地 HTTP 服务，便于浏览器调试' "$work/err"
check "usage names the port" grep -q 'web 模式监听端口' "$work/err"
"$bin" -port=abc >/dev/null 2>&1; check "malformed port exits 2" test $? -eq 2

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_web() {  # port → pid in $pid, log in $work/web.err
  "$bin" -web -port "$1" >"$work/web.out" 2>"$work/web.err" &
  pid=$!
  for _ in $(seq 1 100); do
    curl -fs "http://127.0.0.1:$1/api/health" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

port=$(free_port)
check "web mode serves" start_web "$port"
check "start-up line names the address" grep -Eq "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 鹊程 Trevanto 调试服务已启动: http://127.0.0.1:$port\$" "$work/web.err"
check "no password in the log" bash -c "! grep -q -e 'Admin#2026' -e 'Passw0rd!' '$work/web.err' '$work/web.out'"
"$bin" -web -port "$port" >/dev/null 2>"$work/taken.err"; status=$?
check "a taken port exits 1" test "$status" -eq 1
check "a taken port is logged" grep -q "127.0.0.1:$port" "$work/taken.err"
kill -TERM "$pid"; wait "$pid"; status=$?
check "SIGTERM ends web mode with 0" test "$status" -eq 0
check "the database is closed cleanly" bash -c "test ! -e '$XDG_CONFIG_HOME/Trevanto/data/trevanto.db-wal' || test ! -s '$XDG_CONFIG_HOME/Trevanto/data/trevanto.db-wal'"

before=$(sqlite3 "$XDG_CONFIG_HOME/Trevanto/data/trevanto.db" 'SELECT (SELECT COUNT(1) FROM sys_user)||"/"||(SELECT COUNT(1) FROM sys_role)||"/"||(SELECT COUNT(1) FROM sys_config)')
port=$(free_port)
check "a second start serves" start_web "$port"
kill -INT "$pid"; wait "$pid"; check "SIGINT ends web mode with 0" test $? -eq 0
after=$(sqlite3 "$XDG_CONFIG_HOME/Trevanto/data/trevanto.db" 'SELECT (SELECT COUNT(1) FROM sys_user)||"/"||(SELECT COUNT(1) FROM sys_role)||"/"||(SELECT COUNT(1) FROM sys_config)')
check "a second start inserts nothing" test "$before" = "$after"

echo "$passed passed, $fail failed"
test "$fail" -eq 0
