#!/usr/bin/env bash
# Where the Windows agent finds the Firebird client library, as `--check` tells
# it, with doubles of fbclient.dll of both widths that refuse every attach with a
# text naming their width and file (tests/testing/fbclient_double): the refusal on
# the Firebird line shows which file the agent used. The agent's folder, the
# point-of-sale program's folder (C:\Tavrellis\PDV), a Firebird installation
# (C:\Program Files\Firebird\Firebird_3_0), a folder on PATH (C:\OnPath, put
# there with WINEPATH) and the folder a technician's prompt is in (C:\Prompt,
# the current folder of every run) are on Wine's drive C; the registry's
# HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances, value
# DefaultInstance, is set by the test in either view (reg add /reg:64, /reg:32).
#
# Cases: beside the agent; only in the point-of-sale folder; only in the
# registry's root; the other width beside the agent and the right one in the
# registry's root (the right one is used, --check names both); none anywhere
# (each place and why, in words); the common terminal (only the other width,
# beside the agent); a 32-bit agent and a 64-bit server (the WOW64 folder); the
# bad inputs: a registry value that is empty, not a string, too long or names no
# folder, a fbclient.dll that is not a library and one that is truncated. No
# line holds an unfilled "%1". The current folder is never searched: a client
# there and one in the point-of-sale folder (the latter loads), a lone
# fbembed.dll there (nothing loads), and a client whose runtime library is
# beside it, or only in the current folder (refused, nothing taken from there).
# PATH comes last: a client there and one in the registry's root (the root's
# loads), a client only there (it loads), a client there that loads a library
# of its own by name while it runs (the copy beside it, not the current
# folder's).
#
# Usage: windows_fbclient_discovery_test.sh <quorbin_sync.exe> <64-bit double>
#   <32-bit double> <the agent's width: 64 or 32> <folder of the agent's width's
#   double with a runtime library (fbclient.dll, client_runtime.dll)> <folder
#   of the agent's width's double that loads client_runtime.dll by name>
# Runs in the current WINEPREFIX, which must be a 64-bit prefix for a 32-bit
# agent's WOW64 case; QUORBIN_WINE names the agent's loader.
set -u
binary=$1
double64=$2
double32=$3
bits=$4
runtime_double=$5
plugin_double=$6
for double in "$double64" "$double32" "$runtime_double/fbclient.dll" \
  "$runtime_double/client_runtime.dll" "$plugin_double/fbclient.dll"; do
  [ -f "$double" ] || { echo "skipped: the double $double is not built"; exit 77; }
done
if [ "$bits" = 64 ]; then
  own=$double64 other=$double32 other_bits=32
else
  own=$double32 other=$double64 other_bits=64
fi
prefix=${WINEPREFIX:-$HOME/.wine}
drive_c=$prefix/drive_c
source "$(dirname "$0")/script_helpers.sh"
# reg is the prefix's own, 64-bit, program.
reg=("$wine64" reg)
export WINEDEBUG=-all
unset WINEPATH

work=$(mktemp -d)
agent_dir=$drive_c/QuorbinDiscovery
pdv=$drive_c/Tavrellis/PDV
firebird=$drive_c/Program\ Files/Firebird/Firebird_3_0
prompt=$drive_c/Prompt
on_path=$drive_c/OnPath
key='HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances'
cleanup() {
  clear_registry
  rm -rf "$work" "$agent_dir" "$drive_c/Tavrellis" "$drive_c/Program Files/Firebird" "$prompt" \
    "$on_path"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

clear_registry() {
  for view in 64 32; do
    "${reg[@]}" delete 'HKLM\SOFTWARE\Firebird Project' /f /reg:$view >/dev/null 2>&1
  done
}
# set_instance VIEW TYPE DATA: DefaultInstance in the 64-bit or 32-bit view.
set_instance() {
  "${reg[@]}" add "$key" /v DefaultInstance /t "$2" /d "$3" /f /reg:"$1" >/dev/null 2>&1 ||
    fail "reg add in the $1-bit view"
}
own_view=$bits
other_view=$other_bits

# A fresh terminal: the agent with DEBUG on (its API host is refused at once),
# no ODBC driver (both SQL Server profiles fail at once), the point-of-sale
# program, no client anywhere, no Firebird key and nothing added to PATH.
reset_terminal() {
  rm -rf "$agent_dir" "$drive_c/Tavrellis" "$drive_c/Program Files/Firebird" "$prompt" "$on_path"
  mkdir -p "$agent_dir" "$pdv" "$firebird/bin" "$prompt" "$on_path"
  cp "$binary" "$agent_dir/quorbin_sync.exe"
  printf '[MAIN]\r\nDEBUG=1\r\nOFFLINE=1\r\n' >"$agent_dir/sync.ini"
  printf 'MZ' >"$pdv/Quorbin.exe"
  clear_registry
  unset WINEPATH
}
mkdir -p "$work/odbc"
: >"$work/odbc/odbcinst.ini"
: >"$work/odbc/odbc.ini"
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini

# Runs --check from the technician's folder (C:\Prompt) and keeps its exit code
# and its report (check.txt beside the agent: UTF-8 with a byte-order mark,
# CRLF) in $work/report.txt. No database opens: the code is 1, whatever client
# was loaded (a crash at exit would show here). The report is asked for in
# English, whatever the prefix's display language.
check() {
  (cd "$prompt" &&
    timeout 300 "$wine_agent" "$agent_dir/quorbin_sync.exe" --check --lang en >/dev/null 2>&1)
  check_code=$?
  sed 's/^\xEF\xBB\xBF//; s/\r$//' "$agent_dir/check.txt" >"$work/report.txt" 2>/dev/null ||
    : >"$work/report.txt"
  rm -f "$agent_dir/check.txt"
}

# The Firebird line, the client library's line and its indented lines.
firebird_block() {
  awk '/^database Firebird / { inside = 1; print; next }
       inside && (/^Firebird client library: / || /^  /) { print; next }
       { inside = 0 }' "$work/report.txt"
}

show_report() {
  echo "--- the whole report"
  cat "$work/report.txt"
}

# expect CASE LINE...: the Firebird block is exactly the given lines, and no line
# of the report holds an unfilled insert.
expect() {
  local name=$1
  shift
  printf '%s\n' "$@" >"$work/expected.txt"
  if ! firebird_block | diff -u "$work/expected.txt" - >"$work/diff.txt"; then
    fail "$name: the Firebird lines differ"
    cat "$work/diff.txt"
    show_report
    return
  fi
  if grep -n '%[0-9]' "$work/report.txt"; then fail "$name: an unfilled insert in the report"; fi
  if [ "$check_code" != 1 ]; then fail "$name: --check ended with $check_code, not 1"; return; fi
  echo "passed: $name"
}

# expect_among CASE LINE...: each given line is in the Firebird block.
expect_among() {
  local name=$1 line missing=0
  shift
  for line in "$@"; do
    firebird_block | grep -qxF -- "$line" || { fail "$name: no line \"$line\""; missing=1; }
  done
  if grep -n '%[0-9]' "$work/report.txt"; then fail "$name: an unfilled insert in the report"; missing=1; fi
  if [ "$check_code" != 1 ]; then fail "$name: --check ended with $check_code, not 1"; missing=1; fi
  if [ "$missing" = 0 ]; then echo "passed: $name"; else show_report; fi
}

database='database Firebird localhost:C:\Tavrellis\PDV\BD\VELPDV.FDB: failed: '
refusal() { echo "fbclient test double ($1-bit) $2 refuses the attach"; }
agent_win='C:\QuorbinDiscovery'
pdv_win='C:\Tavrellis\PDV'
firebird_win='C:\Program Files\Firebird\Firebird_3_0'
prompt_win='C:\Prompt'
on_path_win='C:\OnPath'
key_line() { echo "  HKLM\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances ($1-bit view): $2"; }
absent="absent: no Firebird server is registered in this view"
wrong_width="is a $other_bits-bit library; this agent is $bits-bit"

# The places tried before the point-of-sale folder: beside the agent, the
# system folder as the agent sees it, the 16-bit system folder, the Windows
# folder (Wine's: C:\windows\system32 also for a 32-bit agent, which the system
# redirects to syswow64).
system_folders=('C:\windows\system32' 'C:\windows\System' 'C:\windows')
# The folders of the prefix's PATH that are not among those, tried last.
mapfile -t path_folders < <("$wine64" cmd /c 'echo %PATH%' | tr -d '\r' | tr ';' '\n' |
  grep -vixF -e 'C:\windows\system32' -e 'C:\windows' -e '')

# misses FOLDER...: the lines of both names not found in each folder.
misses() {
  local folder
  for folder in "$@"; do
    echo "  $folder\\fbclient.dll: not found"
    echo "  $folder\\fbembed.dll: not found"
  done
}
system_misses() { misses "${system_folders[@]}"; }
# A list of lines as the failure's message joins them ("a; b").
joined() { sed 's/^  //' | paste -sd'\n' | awk 'BEGIN { ORS = "" } NR > 1 { print "; " } { print }'; }

# 1. Beside the agent.
reset_terminal
cp "$own" "$agent_dir/fbclient.dll"
check
grep -qx "agent bitness: $bits-bit (it loads $bits-bit database clients and ODBC drivers only)" \
  "$work/report.txt" || fail "the agent's bitness line"
grep -qx "ODBC drivers ($bits-bit): none" "$work/report.txt" || fail "the ODBC drivers line"
# Wine gives its programs an administrator's elevated token: the check says so,
# on the line after the executable directory.
sed -n 2p "$work/report.txt" | grep -qx "elevated: yes: the agent's fingerprint, rights and log are those of the user that runs it; run the check as that user, not elevated" ||
  fail "the elevated line"
expect "beside the agent" \
  "$database$(refusal "$bits" "$agent_win\\fbclient.dll")" \
  "Firebird client library: $agent_win\\fbclient.dll ($bits-bit)"

# 2. Only in the point-of-sale program's folder.
reset_terminal
cp "$own" "$pdv/fbclient.dll"
check
mapfile -t lines < <(misses "$agent_win"; system_misses)
expect "only in the point-of-sale folder" \
  "$database$(refusal "$bits" "$pdv_win\\fbclient.dll")" \
  "Firebird client library: $pdv_win\\fbclient.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

# 3. Only in the root of the installation the registry names (with the
# installer's trailing backslash).
reset_terminal
cp "$own" "$firebird/fbclient.dll"
set_instance "$own_view" REG_SZ "$firebird_win\\"
check
mapfile -t lines < <(misses "$agent_win"; system_misses; misses "$pdv_win")
expect "only in the registry's root" \
  "$database$(refusal "$bits" "$firebird_win\\fbclient.dll")" \
  "Firebird client library: $firebird_win\\fbclient.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

# 4. The other width beside the agent, the right one in the registry's root: the
# first is skipped for its width, never loaded, and both are named.
reset_terminal
cp "$other" "$agent_dir/fbclient.dll"
cp "$own" "$firebird/fbclient.dll"
set_instance "$own_view" REG_SZ "$firebird_win"
check
mapfile -t lines < <(echo "  $agent_win\\fbclient.dll: $wrong_width"
  echo "  $agent_win\\fbembed.dll: not found"; system_misses; misses "$pdv_win")
expect "the other width beside the agent, the right one in the registry's root" \
  "$database$(refusal "$bits" "$firebird_win\\fbclient.dll")" \
  "Firebird client library: $firebird_win\\fbclient.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

# 5. None anywhere: each place and why; no Firebird key in either view.
reset_terminal
check
mapfile -t lines < <(misses "$agent_win"; system_misses; misses "$pdv_win"
  key_line "$own_view" "$absent"; key_line "$other_view" "$absent"; misses "${path_folders[@]}")
none_anywhere=("${database}Firebird client library cannot be loaded: $(printf '%s\n' "${lines[@]}" | joined)"
  "Firebird client library: NONE loads: no Firebird client found: install the $bits-bit Firebird client, or copy its fbclient.dll beside the agent"
  "${lines[@]}")
expect "none anywhere" "${none_anywhere[@]}"

# 6. The common terminal: only a client of the other width, beside the agent;
# the registry names a folder that does not exist (the chain goes on past it).
reset_terminal
cp "$other" "$agent_dir/fbclient.dll"
set_instance "$own_view" REG_SZ 'C:\Nowhere\Firebird'
check
mapfile -t lines < <(echo "  $agent_win\\fbclient.dll: $wrong_width"
  echo "  $agent_win\\fbembed.dll: not found"; system_misses; misses "$pdv_win"
  key_line "$own_view" "DefaultInstance names C:\\Nowhere\\Firebird, a folder that does not exist"
  key_line "$other_view" "$absent"; misses "${path_folders[@]}")
expect "only the other width, and a registry folder that does not exist" \
  "${database}Firebird client library cannot be loaded: $(printf '%s\n' "${lines[@]}" | joined)" \
  "Firebird client library: NONE loads: the Firebird client found is $other_bits-bit and this agent is $bits-bit: install the agent's $other_bits-bit package, or a $bits-bit Firebird client" \
  "${lines[@]}"

# 7. Bad files and bad values: a fbclient.dll that is not a library, a truncated
# fbembed.dll (its headers whole), an empty value and one that is not a string.
reset_terminal
printf 'Firebird client: see the manual\r\n' >"$pdv/fbclient.dll"
head -c 1024 "$own" >"$pdv/fbembed.dll"
set_instance "$own_view" REG_SZ ''
set_instance "$other_view" REG_DWORD 7
check
expect_among "a file that is no library, a truncated one, an empty value, a value that is not a string" \
  "  $pdv_win\\fbclient.dll: is not a Windows library (it starts with neither a PE nor an ELF header)" \
  "  $pdv_win\\fbembed.dll: is truncated: it has 1024 bytes of the $(stat -c %s "$own") its headers announce" \
  "$(key_line "$own_view" "DefaultInstance is empty")" \
  "$(key_line "$other_view" "DefaultInstance is not a string but REG_DWORD")" \
  "Firebird client library: NONE loads: a Firebird client was found but does not load: reinstall the $bits-bit Firebird client"

# 8. A value too long for a folder in the agent's own view: the search goes on to
# the other view, whose installation (named with a variable, REG_EXPAND_SZ)
# holds the right client.
reset_terminal
cp "$own" "$firebird/fbclient.dll"
set_instance "$own_view" REG_SZ "C:\\$(printf 'x%.0s' $(seq 300))"
set_instance "$other_view" REG_EXPAND_SZ '%SystemDrive%\Program Files\Firebird\Firebird_3_0\'
check
mapfile -t lines < <(misses "$agent_win"; system_misses; misses "$pdv_win"
  key_line "$own_view" "DefaultInstance is 303 characters long, longer than a folder path may be (259)")
expect "a value too long, then the other view's installation" \
  "$database$(refusal "$bits" "$firebird_win\\fbclient.dll")" \
  "Firebird client library: $firebird_win\\fbclient.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

# 9. A 32-bit agent and a 64-bit server: the 64-bit client in the root is
# skipped, the 32-bit one in its WOW64 folder is used.
if [ "$bits" = 32 ]; then
  reset_terminal
  cp "$other" "$firebird/fbclient.dll"
  mkdir -p "$firebird/WOW64"
  cp "$own" "$firebird/WOW64/fbclient.dll"
  set_instance 64 REG_SZ "$firebird_win"
  check
  mapfile -t lines < <(misses "$agent_win"; system_misses; misses "$pdv_win"
    key_line 32 "$absent"; echo "  $firebird_win\\fbclient.dll: is a 64-bit library; this agent is 32-bit"
    echo "  $firebird_win\\bin\\fbclient.dll: not found")
  expect "a 64-bit server's WOW64 folder" \
    "$database$(refusal 32 "$firebird_win\\WOW64\\fbclient.dll")" \
    "Firebird client library: $firebird_win\\WOW64\\fbclient.dll (32-bit); not used before it:" \
    "${lines[@]}"
fi

# 10. A client in the current folder and one in the point-of-sale folder: the
# point-of-sale one loads, and the current folder is not among the places.
reset_terminal
cp "$own" "$prompt/fbclient.dll"
cp "$own" "$pdv/fbclient.dll"
check
mapfile -t lines < <(misses "$agent_win"; system_misses)
expect "a client in the current folder and one in the point-of-sale folder" \
  "$database$(refusal "$bits" "$pdv_win\\fbclient.dll")" \
  "Firebird client library: $pdv_win\\fbclient.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

# 11. A lone fbembed.dll in the current folder: nothing loads, and the report
# is that of a terminal with no client at all.
reset_terminal
cp "$own" "$prompt/fbembed.dll"
check
expect "a lone fbembed.dll in the current folder" "${none_anywhere[@]}"

# 12. A client on PATH and one in the registry's root: PATH comes last.
reset_terminal
cp "$own" "$on_path/fbclient.dll"
cp "$own" "$firebird/fbclient.dll"
set_instance "$own_view" REG_SZ "$firebird_win"
export WINEPATH=$on_path_win
check
mapfile -t lines < <(misses "$agent_win"; system_misses; misses "$pdv_win")
expect "a client on PATH and one in the registry's root" \
  "$database$(refusal "$bits" "$firebird_win\\fbclient.dll")" \
  "Firebird client library: $firebird_win\\fbclient.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

# 13. A client only on PATH: it loads, after every other place.
reset_terminal
cp "$own" "$on_path/fbembed.dll"
export WINEPATH=$on_path_win
check
mapfile -t lines < <(misses "$agent_win"; system_misses; misses "$pdv_win"
  key_line "$own_view" "$absent"; key_line "$other_view" "$absent"
  echo "  $on_path_win\\fbclient.dll: not found")
expect "a client only on PATH" \
  "$database$(refusal "$bits" "$on_path_win\\fbembed.dll")" \
  "Firebird client library: $on_path_win\\fbembed.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

# 14. A client whose runtime library is beside it, and another copy of the
# runtime in the current folder: the one beside the client is used.
reset_terminal
cp "$runtime_double/fbclient.dll" "$runtime_double/client_runtime.dll" "$pdv/"
cp "$runtime_double/client_runtime.dll" "$prompt/"
check
mapfile -t lines < <(misses "$agent_win"; system_misses)
expect "the client's runtime beside it and in the current folder" \
  "$database$(refusal "$bits" "$pdv_win\\fbclient.dll") (runtime $pdv_win\\client_runtime.dll)" \
  "Firebird client library: $pdv_win\\fbclient.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

# 15. The runtime missing beside the client, present only in the current
# folder: the client is refused with the system's reason, nothing loads.
reset_terminal
cp "$runtime_double/fbclient.dll" "$pdv/"
cp "$runtime_double/client_runtime.dll" "$prompt/"
check
expect_among "the client's runtime only in the current folder" \
  "Firebird client library: NONE loads: a Firebird client was found but does not load: reinstall the $bits-bit Firebird client" \
  "  $pdv_win\\fbembed.dll: not found"
refused=$(firebird_block | grep -F "  $pdv_win\\fbclient.dll: ")
case $refused in
  *": a library it needs is missing: "?*) echo "passed: the client without its runtime is refused ($refused)" ;;
  *)
    fail "the client without its runtime: \"$refused\" is not the system's refusal"
    show_report
    ;;
esac

# 16. A client on PATH that loads a library of its own by name while it runs
# (as a client loads a plugin): the library beside it is found, although PATH
# is no longer searched for such loads; the current folder's copy is not.
reset_terminal
cp "$plugin_double/fbclient.dll" "$runtime_double/client_runtime.dll" "$on_path/"
cp "$runtime_double/client_runtime.dll" "$prompt/"
export WINEPATH=$on_path_win
check
mapfile -t lines < <(misses "$agent_win"; system_misses; misses "$pdv_win"
  key_line "$own_view" "$absent"; key_line "$other_view" "$absent")
expect "a client on PATH that loads a library of its own by name" \
  "$database$(refusal "$bits" "$on_path_win\\fbclient.dll") (plugin $on_path_win\\client_runtime.dll)" \
  "Firebird client library: $on_path_win\\fbclient.dll ($bits-bit); not used before it:" \
  "${lines[@]}"

exit "$failed"
