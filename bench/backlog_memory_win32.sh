#!/usr/bin/env bash
# The 32-bit Windows agent under Wine over a first pass on a terminal whose
# whole history is pending: ROWS (300,000) rows of the wide CUPOM of
# bench/wide_cupom.h in a SQLite file reached through Wine's odbc32.dll and the
# host's 32-bit unixODBC under a SQL Server driver name, the host's API sandbox
# on 127.0.0.1:8000 and "DEBUG" on, in a fresh prefix (scripts/wine-prefix). A
# 32-bit process has 2 GB of address space. Once the agent has handled its
# first rows, or after WAIT_SECONDS (600), prints a figure line: the peak
# resident memory (VmHWM) of the process that runs it (qemu-i386 running Wine's
# 32-bit loader: the emulator's own memory is in it), whether it handled rows,
# and whether its log shows a memory failure. A measurement, not part of
# scripts/bench: it needs the i686 build (scripts/test-windows32 makes it).
#
#   bench/backlog_memory_win32.sh WINDOWS32_BUILD_DIR HOST_BUILD_DIR [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
windows=$(cd "$1" && pwd)
host=$(cd "$2" && pwd)
rows=${3:-300000}
source bench/figure.sh
# Figures with a decimal point whatever the locale (Wine's prefix sets pt_BR).
awk() { LC_ALL=C command awk "$@"; }

port_taken() { (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null; }
for _ in $(seq 240); do port_taken || break; sleep 1; done
if port_taken; then
  echo "backlog memory (32-bit): port 8000 stayed taken; no figures"
  exit 0
fi

source scripts/wine-prefix
export WINEDEBUG=-all QUORBIN_LOCK_NAME="backlog-win32-$$"
work=$(mktemp -d /tmp/quorbin-backlog-win32-XXXXXX)
pids=()
agent=
finish() {
  [ -n "$agent" ] && kill -KILL "$agent" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Only our own: wine-prefix's virtual display runs until its trap ends it.
  wait "${pids[@]}" 2>/dev/null || true
  rm -rf "$work"
}
# wine-prefix's own trap removes the prefix; ours runs first. (A command
# substitution of `trap -p` alone sees this shell's traps; a pipeline would not.)
prefix_trap=$(trap -p EXIT)
prefix_trap=${prefix_trap#trap -- \'}
prefix_trap=${prefix_trap%\' EXIT}
trap "finish; $prefix_trap" EXIT

drive_c=$WINEPREFIX/drive_c
mkdir -p "$drive_c/Tavrellis/PDV" "$work/terminal" "$work/odbc" "$work/received"
: >"$drive_c/Tavrellis/PDV/Quorbin.exe"
printf '[ODBC Driver 17 for SQL Server]\nDescription=SQLite standing in for SQL Server\nDriver=libsqlite3odbc.so\n' \
  >"$work/odbc/odbcinst.ini"
: >"$work/odbc/odbc.ini"
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini
"$host/bench/backlog_terminal" "$rows" | sqlite3 -batch "$work/terminal/VELPDV" >/dev/null
printf '[MAIN]\r\nDEBUG=1\r\nOFFLINE=1\r\n' >"$work/terminal/sync.ini"
cp "$windows/bin/quorbin_sync.exe" "$work/terminal/"

"$host/bin/api-sandbox" --store "$work/received" >"$work/sandbox.txt" 2>&1 &
pids+=($!)
for _ in $(seq 50); do port_taken && break; sleep 0.1; done

start=$(date +%s)
(cd "$work/terminal" && exec /usr/lib/wine/wine quorbin_sync.exe) &
agent=$!
log=$work/terminal/log_sync.txt
handled=0 peak=0
for _ in $(seq $((${WAIT_SECONDS:-600} * 2))); do
  sleep 0.5
  kill -0 "$agent" 2>/dev/null || break
  peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$agent/status" 2>/dev/null || echo "$peak")
  handled=$(LC_ALL=C grep -ac "Arquivo n.o encontrado" "$log" 2>/dev/null || true)
  [ "${handled:-0}" -ge 3 ] && break
done
seconds=$(($(date +%s) - start))
failure=none
LC_ALL=C grep -aqi "bad_alloc\|mem.ria" "$log" 2>/dev/null && failure="a memory failure in the log"
"$wine64" taskkill /F /IM quorbin_sync.exe >/dev/null 2>&1 || true
kill -KILL "$agent" 2>/dev/null || true
wait "$agent" 2>/dev/null || true
agent=
figure backlog_win32_peak_mb "$(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}')" "-" \
  "($rows wide rows, 32-bit agent under Wine: ${handled:-0} rows handled after ${seconds} s, $failure)"
if [ "${handled:-0}" -lt 1 ]; then
  echo "the agent's log ends:"
  tail -5 "$log" 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8 || true
fi
