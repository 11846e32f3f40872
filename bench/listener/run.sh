#!/usr/bin/env bash
# The web listener side by side with nginx on the same cores, the order page
# through HTTP against its raw statements, idle and slow clients, and memory
# for bodies at the limit. Prints one table; called by `make bench`.
#   run.sh TREVANTO_BINARY LISTENER_PROBE
set -euo pipefail
bin="$1" probe="$2"
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh"

trials=3 seconds=3 orders=20000
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The servers share the last one or two cores; wrk gets up to four of the cores before them.
cores=$(nproc)
if [ "$cores" -ge 6 ]; then served=2; else served=1; fi
first=$((cores - served))
server_cpus=$(seq -s, "$first" $((cores - 1)))
if [ "$first" -gt 0 ]; then
  low=$((first > 4 ? first - 4 : 0))
  load_cpus="$low-$((first - 1))" load_threads=$((first - low))
else
  load_cpus="$server_cpus" load_threads=1
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_until_served() {  # port
  for _ in $(seq 1 100); do
    curl -fs "http://127.0.0.1:$1/" -o /dev/null -H "Host: 127.0.0.1:$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}

export XDG_CONFIG_HOME="$work/cfg"
mkdir -p "$XDG_CONFIG_HOME/Trevanto/data"
database="$XDG_CONFIG_HOME/Trevanto/data/trevanto.db"
"$probe" prepare "$database" "$orders"

trevanto_port=$(free_port)
taskset -c "$server_cpus" "$bin" -web -port "$trevanto_port" >/dev/null 2>"$work/trevanto.err" &
trevanto_pid=$!
pids+=("$trevanto_pid")
wait_until_served "$trevanto_port"

nginx_port=$(free_port)
sed -e "s|@WORKERS@|$served|" -e "s|@DIR@|$work|g" -e "s|@PORT@|$nginx_port|" "$here/nginx.conf" >"$work/nginx.conf"
taskset -c "$server_cpus" "$(command -v nginx || echo /usr/sbin/nginx)" -p "$work/" -c "$work/nginx.conf" &
nginx_pid=$!
pids+=("$nginx_pid")
wait_until_served "$nginx_port"
nginx_workers=$(pgrep -P "$nginx_pid" | tr '\n' ' ')

# CPU time of processes in clock ticks.
ticks() { for p in "$@"; do awk '{print $14 + $15}' "/proc/$p/stat"; done | awk '{n += $1} END {print n}'; }
# wrk's figures as "requests/s p50_ms p99_ms errors cpu_us_per_request".
to_ms() { awk '{v=$1; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) sub(/ms$/,"",v); else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.3f", v}'; }
load() {  # port connections server-pids...
  local port="$1" connections="$2" out before after
  shift 2
  before=$(ticks "$@")
  out=$(taskset -c "$load_cpus" wrk -t"$((connections < load_threads ? connections : load_threads))" -c"$connections" -d"${seconds}s" --timeout 5s --latency \
    "http://127.0.0.1:$port/api/health")
  after=$(ticks "$@")
  local rps p50 p99 errors cpu
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out" | to_ms)
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out" | to_ms)
  errors=$(awk '/Socket errors/ {gsub(/,/,""); n += $4 + $6 + $8 + $10} /Non-2xx/ {n += $NF} END {print n + 0}' <<<"$out")
  cpu=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$(awk '/requests in/ {print $1}' <<<"$out")" \
    'BEGIN {printf "%.2f", (n > 0 ? t * 1e6 / hz / n : 0)}')
  echo "$rps $p50 $p99 $errors $cpu"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

row() { printf '%-44s %12s %12s %8s   %s\n' "$@"; }
model=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
memory=$(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo)
echo
echo "Web listener: $model, $cores cores, $memory; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "trevanto and nginx ($served worker$([ "$served" -gt 1 ] && echo s)) pinned to CPU $server_cpus; wrk -t$load_threads on CPU $load_cpus;"
echo "kept-open connections; medians of $trials alternating runs of ${seconds} s each"
echo
row "" "trevanto" "nginx" "ratio" "target"
for connections in 1 16 64 256; do
  : >"$work/t" && : >"$work/n"
  for _ in $(seq "$trials"); do
    load "$nginx_port" "$connections" $nginx_workers >>"$work/n"
    load "$trevanto_port" "$connections" "$trevanto_pid" >>"$work/t"
  done
  t_rps=$(cut -d' ' -f1 "$work/t" | median) n_rps=$(cut -d' ' -f1 "$work/n" | median)
  t_p50=$(cut -d' ' -f2 "$work/t" | median) n_p50=$(cut -d' ' -f2 "$work/n" | median)
  t_p99=$(cut -d' ' -f3 "$work/t" | median) n_p99=$(cut -d' ' -f3 "$work/n" | median)
  t_cpu=$(cut -d' ' -f5 "$work/t" | median) n_cpu=$(cut -d' ' -f5 "$work/n" | median)
  t_err=$(awk '{n += $4} END {print n}' "$work/t")
  eval "$("$probe" answered "$trevanto_port" "$connections")"
  row "/api/health, $connections connection$([ "$connections" -gt 1 ] && echo s): requests/s" "$(printf '%.0f' "$t_rps")" "$(printf '%.0f' "$n_rps")" \
    "$(ratio "$t_rps" "$n_rps")" "$([ "$connections" -gt 1 ] && echo ">= 0.50")"
  row "  p50 latency (ms)" "$t_p50" "$n_p50" "$(ratio "$t_p50" "$n_p50")" ""
  row "  p99 latency (ms)" "$t_p99" "$n_p99" "$(ratio "$t_p99" "$n_p99")" "$([ "$connections" -gt 1 ] && echo "<= 2.00")"
  row "  server CPU per request (µs)" "$t_cpu" "$n_cpu" "$(ratio "$t_cpu" "$n_cpu")" ""
  row "  connections answered at once; errors" "$answered/$connections; $t_err" "" "" "all; 0"
done

eval "$(taskset -c "$server_cpus" "$probe" orders "$trevanto_port" "$database")"
echo
row "" "HTTP" "raw SQL" "ratio" "target"
row "GET /api/orders page of 20 ($orders orders, µs)" "$http_us" "$raw_us" "$(ratio "$http_us" "$raw_us")" "<= 1.10"
row "  the router in-process, for comparison" "$router_us" "" "$(ratio "$router_us" "$raw_us")" ""

eval "$("$probe" stall "$trevanto_port")"
echo
row "" "median" "max" "" "target"
row "/api/health, 500 idle + 16 slow clients (ms)" "$median_ms" "$max_ms" "" "max <= 100, all answered ($unanswered unanswered)"

echo
row "" "MB" "sent MB" "ratio" "target"
for framing in length chunked; do
  eval "$("$probe" memory "$trevanto_port" "$trevanto_pid" "$framing" | sed 's/answered=/bodies_answered=/')"
  row "8 bodies of 8 MB at once, $([ "$framing" = length ] && echo "Content-Length" || echo "chunked")" "" "" "" ""
  row "  peak above idle" "$peak_above_idle_mb" "$sent_mb" "$(ratio "$peak_above_idle_mb" "$sent_mb")" \
    "<= 2.00 ($bodies_answered of 8 answered)"
  row "  held afterwards (idle $idle_mb MB)" "$held_after_mb" "" "" ""
done
