#!/usr/bin/env bash
# The agent's first pass over a terminal whose whole history is pending: the
# wide CUPOM of bench/wide_cupom.h (forty columns beside the agent's eight,
# about 1.4 KB of values a row) in a SQLite file reached through unixODBC under
# a SQL Server driver name, the API sandbox on 127.0.0.1:8000 and "DEBUG" on.
# The rows name invoice files that are nowhere, so the agent handles each one at
# once (logs it and marks it exported). Its peak resident memory (VmHWM) is read
# once it has handled its first rows: the statement's whole result is fetched
# before the first row, so the peak has come by then. Then the agent is ended
# (SIGTERM, SIGKILL after 5 s) and the terminal removed.
#
# The SQLite ODBC driver reads a statement's whole result into its own memory
# when the statement runs (a server's driver streams it), and the agent's
# connection string cannot ask it to step instead: that copy is the driver's,
# not the agent's. So each size is also fetched bare (bare_fetch_peak: the same
# session, connection string and statement, every row dropped) in a process of
# its own, and the agent's own memory is its peak beyond that one's.
#
#   bench/backlog_memory.sh BUILD_DIR [--long]
#
# Sizes: 1,000 rows (the baseline), 100,000 rows, and 50,000 rows that each carry
# a 6 KB text too; --long adds 1,000,000 rows (a 1.6 GB database, as large a
# scratch file beside the agent and some 3 GB in the driver, a few minutes more).
# Each figure is the growth of the agent's own memory from 1,000 rows, measured
# in the same run; its details give both processes' peaks. The terminals are
# made below BACKLOG_DIR (default: the build folder), which needs free space for
# the largest twice over. Waits up to 4 minutes for port 8000 when another
# program holds it; prints a note instead of figures when it stays taken.
set -euo pipefail
build=$(cd "$1" && pwd)
long=${2:-}
source "$(dirname "$0")/figure.sh"
# Figures with a decimal point whatever the locale (Wine's prefix sets pt_BR).
awk() { LC_ALL=C command awk "$@"; }

port_taken() { (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null; }
for _ in $(seq 240); do port_taken || break; sleep 1; done
if port_taken; then
  echo "backlog memory: port 8000 stayed taken; no figures"
  exit 0
fi

dir=$(mktemp -d "${BACKLOG_DIR:-$build}/quorbin-backlog-bench-XXXXXX")
chmod 755 "$dir"
pids=()
agent=
stop_agent() {
  [ -n "$agent" ] || return 0
  kill -TERM "$agent" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$agent" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$agent" 2>/dev/null || true
  wait "$agent" 2>/dev/null || true
  agent=
}
finish() {
  stop_agent
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap finish EXIT

# The point-of-sale program is installed (its file is there), so the agent logs
# in and runs its first pass at start.
mkdir -p "$dir/drive_c/Tavrellis/PDV" "$dir/odbc" "$dir/received"
: >"$dir/drive_c/Tavrellis/PDV/Quorbin.exe"
printf '[ODBC Driver 17 for SQL Server]\nDescription=SQLite standing in for SQL Server\nDriver=libsqlite3odbc.so\n' \
  >"$dir/odbc/odbcinst.ini"
: >"$dir/odbc/odbc.ini"
"$build/bin/api-sandbox" --store "$dir/received" >"$dir/sandbox.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do port_taken && break; sleep 0.1; done

# peaks ROWS [--long-text]: "AGENT_KB BARE_KB", the peaks (VmHWM) of the agent
# once it has handled its first three rows and of the bare fetch, over a fresh
# terminal of ROWS pending rows. Prints nothing when the agent ends, fails or
# handles no row within the wait.
peaks() {
  local rows=$1 terminal=$dir/terminal bare
  rm -rf "$terminal"
  mkdir -p "$terminal"
  "$build/bench/backlog_terminal" "$@" | sqlite3 -batch "$terminal/VELPDV" >/dev/null
  bare=$(cd "$terminal" && ODBCSYSINI="$dir/odbc" ODBCINI="$dir/odbc/odbc.ini" \
    "$build/bench/bare_fetch_peak")
  if [ "${bare% *}" != "$rows" ]; then
    echo "backlog memory: the bare fetch of $rows rows gave: $bare" >&2
    return 0
  fi
  printf '[MAIN]\r\nDEBUG=1\r\nOFFLINE=1\r\n' >"$terminal/sync.ini"
  cp "$build/bin/quorbin_sync" "$terminal/quorbin_sync"
  (cd "$terminal" && exec env -u DISPLAY -u WAYLAND_DISPLAY QUORBIN_DRIVE_C="$dir/drive_c" \
    ODBCSYSINI="$dir/odbc" ODBCINI="$dir/odbc/odbc.ini" \
    QUORBIN_LOCK_NAME="quorbin-backlog-bench-$$" ./quorbin_sync 2>"$dir/agent-stderr.txt") &
  agent=$!
  local log=$terminal/log_sync.txt peak= handled=0
  for _ in $(seq 3000); do
    sleep 0.2
    kill -0 "$agent" 2>/dev/null || break
    handled=$(LC_ALL=C grep -ac "Arquivo n.o encontrado" "$log" 2>/dev/null || true)
    if [ "${handled:-0}" -ge 3 ]; then
      peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$agent/status")
      break
    fi
  done
  stop_agent
  if [ -z "$peak" ] || LC_ALL=C grep -aq "bad_alloc" "$log" 2>/dev/null; then
    echo "backlog memory: no row handled of $rows; the agent's log ends:" >&2
    tail -5 "$log" 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8 >&2 || true
    cat "$dir/agent-stderr.txt" >&2
    rm -rf "$terminal"
    return 0
  fi
  rm -rf "$terminal"
  echo "$peak ${bare#* }"
}

mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
read -r base base_bare <<<"$(peaks 1000)"
if [ -z "${base_bare:-}" ]; then
  echo "backlog memory: the agent handled no row of 1,000; no figures"
  exit 1
fi
own_base=$((base - base_bare))
figure backlog_own_mb_1k_rows "$(mb "$own_base")" "-" \
  "(1,000 wide pending rows: the agent's VmHWM $(mb "$base") MB, the bare fetch's $(mb "$base_bare") MB)"

# compare NAME ROWS [--long-text]: the agent's own peak over ROWS rows against
# that over 1,000.
compare() {
  local name=$1 what="$2 wide rows" peak bare
  shift
  [ "${2:-}" = --long-text ] && what="$what with a 6 KB text each"
  read -r peak bare <<<"$(peaks "$@")"
  if [ -z "${bare:-}" ]; then
    figure "$name" "failed" "<= 16" "(the agent handled no row of $what)"
    return 0
  fi
  figure "$name" "$(awk -v a="$((peak - bare))" -v b="$own_base" 'BEGIN {printf "%+.1f", (a - b) / 1024}')" \
    "<= 16" "($what: the agent's VmHWM $(mb "$peak") MB (+$(mb $((peak - base))) MB), the bare fetch's $(mb "$bare") MB)"
}
compare backlog_own_mb_100k_vs_1k 100000
compare backlog_own_mb_50k_6kb_vs_1k 50000 --long-text
if [ "$long" = --long ]; then
  compare backlog_own_mb_1m_vs_1k 1000000
fi
