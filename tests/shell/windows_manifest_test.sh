#!/usr/bin/env bash
# The agent carries its application manifest where Windows reads it when the
# process starts: in the PE file's resources, type RT_MANIFEST (24), name 1. The
# manifest asks for no elevation (asInvoker), which also keeps a 32-bit agent
# from being virtualised, and names Windows 7 to 11 as supported systems. With an
# installer, the executable it installs is checked the same way (msiextract).
# Read on the host from the file's bytes.
# Usage: windows_manifest_test.sh <quorbin_sync.exe> [<quorbin_sync-*.msi>]
set -u
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# unsigned FILE OFFSET BYTES: the little-endian unsigned integer stored there.
unsigned() {
  local bytes value=0 i
  bytes=$(od -An -v -t x1 -j "$2" -N "$3" "$1" | tr -d ' \n')
  [ ${#bytes} -eq $(($3 * 2)) ] || return 1
  for ((i = $3 - 1; i >= 0; i--)); do value=$((value * 256 + 16#${bytes:i*2:2})); done
  echo "$value"
}

# entry FILE DIRECTORY ID: the OffsetToData of the entry with that ID in the
# resource directory at file offset DIRECTORY.
entry() {
  local named ids i at
  named=$(unsigned "$1" $(($2 + 12)) 2) && ids=$(unsigned "$1" $(($2 + 14)) 2) || return 1
  for ((i = named; i < named + ids; i++)); do
    at=$(($2 + 16 + i * 8))
    if [ "$(unsigned "$1" "$at" 4)" -eq "$3" ]; then unsigned "$1" $((at + 4)) 4; return; fi
  done
  return 1
}

# manifest EXE: prints the manifest resource of EXE, or why there is none.
manifest() {
  local exe=$1 pe sections optional_size table i name rva raw rsrc_rva rsrc_raw offset
  [ "$(unsigned "$exe" 0 2)" = $((0x5A4D)) ] || { echo "no MZ stub"; return 1; }
  pe=$(unsigned "$exe" 60 4)
  sections=$(unsigned "$exe" $((pe + 6)) 2)
  optional_size=$(unsigned "$exe" $((pe + 20)) 2)
  table=$((pe + 24 + optional_size))
  for ((i = 0; i < sections; i++)); do
    name=$(dd if="$exe" bs=1 skip=$((table + i * 40)) count=8 2>/dev/null | tr -d '\0')
    if [ "$name" = .rsrc ]; then
      rsrc_rva=$(unsigned "$exe" $((table + i * 40 + 12)) 4)
      rsrc_raw=$(unsigned "$exe" $((table + i * 40 + 20)) 4)
    fi
  done
  [ -n "${rsrc_rva:-}" ] || { echo "no resource section"; return 1; }
  # Type 24, name 1, then its first language: each a subdirectory (high bit).
  offset=$(entry "$exe" "$rsrc_raw" 24) || { echo "no RT_MANIFEST resource"; return 1; }
  offset=$(entry "$exe" $((rsrc_raw + (offset & 0x7FFFFFFF))) 1) || { echo "no manifest 1"; return 1; }
  offset=$(unsigned "$exe" $((rsrc_raw + (offset & 0x7FFFFFFF) + 20)) 4)
  rva=$(unsigned "$exe" $((rsrc_raw + offset)) 4)
  raw=$((rva - rsrc_rva + rsrc_raw))
  dd if="$exe" bs=1 skip="$raw" count="$(unsigned "$exe" $((rsrc_raw + offset + 4)) 4)" 2>/dev/null
}

check() {
  local label=$1 exe=$2 text id
  if ! text=$(manifest "$exe"); then
    echo "FAILED: $label: $text"
    failed=1
    return
  fi
  grep -q '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' <<<"$text" ||
    { echo "FAILED: $label: no asInvoker execution level"; failed=1; }
  for id in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "<supportedOS Id=\"{$id}\"/>" <<<"$text" ||
      { echo "FAILED: $label: supportedOS $id missing"; failed=1; }
  done
  [ "$failed" = 0 ] && echo "passed: $label carries the manifest"
}

check "the executable" "$1"
if [ -n "${2:-}" ]; then
  msi=$(realpath "$2")
  (cd "$work" && msiextract "$msi" >/dev/null 2>&1) || { echo "FAILED: msiextract $2"; exit 1; }
  installed=$(find "$work" -name quorbin_sync.exe | head -n 1)
  [ -n "$installed" ] || { echo "FAILED: no quorbin_sync.exe in $2"; exit 1; }
  check "the installer's executable" "$installed"
  cmp -s "$1" "$installed" || { echo "FAILED: the installer holds another executable"; failed=1; }
fi
exit "$failed"
