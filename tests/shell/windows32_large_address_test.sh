#!/usr/bin/env bash
# The 32-bit agent is large-address-aware: its PE file header (COFF) carries
# IMAGE_FILE_LARGE_ADDRESS_AWARE (0x20) among its Characteristics, so that on
# 64-bit Windows it gets 4 GB of address space instead of 2 GB.
# Usage: windows32_large_address_test.sh <32-bit quorbin_sync.exe>
set -u
binary=$1
[ -f "$binary" ] || { echo "FAILED: no executable at $binary"; exit 1; }

# unsigned <offset> <bytes>: the little-endian unsigned integer stored there.
unsigned() {
  local bytes
  bytes=$(od -An -v -t x1 -j "$1" -N "$2" "$binary" | tr -d ' \n')
  [ ${#bytes} -eq $(($2 * 2)) ] || { echo "FAILED: the file ends before offset $(($1 + $2))"; exit 1; }
  local value=0 i
  for ((i = $2 - 1; i >= 0; i--)); do value=$((value * 256 + 16#${bytes:i*2:2})); done
  echo "$value"
}

[ "$(unsigned 0 2)" -eq $((0x5A4D)) ] || { echo "FAILED: no MZ stub"; exit 1; }
pe=$(unsigned 60 4) || { echo "$pe"; exit 1; }
[ "$(unsigned "$pe" 4)" -eq $((0x4550)) ] || { echo "FAILED: no PE signature at $pe"; exit 1; }
machine=$(unsigned $((pe + 4)) 2) || { echo "$machine"; exit 1; }
[ "$machine" -eq $((0x14C)) ] || { printf 'FAILED: machine 0x%x, not x86\n' "$machine"; exit 1; }
characteristics=$(unsigned $((pe + 22)) 2) || { echo "$characteristics"; exit 1; }
printf 'Characteristics: 0x%04x\n' "$characteristics"
if ((characteristics & 0x20)); then
  echo "large-address-aware"
else
  echo "FAILED: IMAGE_FILE_LARGE_ADDRESS_AWARE (0x20) is not set"
  exit 1
fi
