#!/usr/bin/env bash
# Builds the Windows release and its signed archive:
#   build/release/korvalin-x86-noaot-net.zip      Korvalin.exe and Korvalin_Updater.exe
#   build/release/korvalin-x86-noaot-net.zip.sig  its signature
#
# Usage: scripts/release.sh [PRIVATE_KEY_FILE]   (or KORVALIN_SIGNING_KEY=file)
# The key is a P-256 private key in PEM (openssl ecparam -name prime256v1 -genkey -noout).
# Its public half must be the build's KORVALIN_UPDATE_PUBLIC_KEY, or the program refuses the
# update; the script passes it to the build itself, so the two always agree.
#
# The signature file is a signed statement of the release (README, "Releases"): the version
# (the project's VERSION in CMakeLists.txt, which must be the release's tag), the asset's name
# and the archive's SHA-256, then "signature=" and the ECDSA P-256 signature of those four
# lines as 64 raw bytes in hex, r then s (openssl's DER output converted, as the programs
# check it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
key=${1:-${KORVALIN_SIGNING_KEY:-}}
if [ -z "$key" ]; then
  echo "release: no signing key; give the private key file as the argument or in KORVALIN_SIGNING_KEY" >&2
  exit 2
fi
if [ ! -r "$key" ] || ! openssl ec -in "$key" -noout 2>/dev/null; then
  echo "release: $key is not a readable EC private key" >&2
  exit 2
fi
if ! openssl ec -in "$key" -text -noout 2>/dev/null | grep -q "prime256v1"; then
  echo "release: $key is not a P-256 (prime256v1) key" >&2
  exit 2
fi

# The uncompressed public point in hex, built into the program.
public_hex=$(openssl ec -in "$key" -pubout -outform DER 2>/dev/null | tail -c 65 | od -An -v -tx1 | tr -d ' \n')
if [ ${#public_hex} -ne 130 ] || [ "${public_hex:0:2}" != "04" ]; then
  echo "release: could not read the public key of $key" >&2
  exit 2
fi

build="$root/build/release-win32"
out="$root/build/release"
asset=korvalin-x86-noaot-net.zip
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKORVALIN_UPDATE_PUBLIC_KEY="$public_hex" >/dev/null
cmake --build "$build" -j 6 --target Korvalin Korvalin_Updater

rm -rf "$out"
mkdir -p "$out"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cp "$build/Korvalin.exe" "$build/Korvalin_Updater.exe" "$staging/"
i686-w64-mingw32-strip "$staging/Korvalin.exe" "$staging/Korvalin_Updater.exe"
python3 - "$staging" "$out/$asset" <<'PY'
import os, sys, zipfile
staging, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    for name in ("Korvalin.exe", "Korvalin_Updater.exe"):
        z.write(os.path.join(staging, name), name)
PY

# The statement, signed; the DER signature converted to r||s.
version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt" | head -n 1)
if [ -z "$version" ]; then
  echo "release: no VERSION in the project() line of CMakeLists.txt" >&2
  exit 2
fi
sha=$(sha256sum "$out/$asset" | cut -d' ' -f1)
printf 'korvalin-release 1\nversion=%s\nasset=%s\nsha256=%s\n' "$version" "$asset" "$sha" >"$staging/statement"
openssl dgst -sha256 -sign "$key" -out "$staging/sig.der" "$staging/statement"
python3 - "$staging/sig.der" "$staging/statement" "$out/$asset.sig" <<'PY'
import sys
der = open(sys.argv[1], "rb").read()
def read_int(data, at):
    assert data[at] == 0x02
    n = data[at + 1]
    return int.from_bytes(data[at + 2:at + 2 + n], "big"), at + 2 + n
assert der[0] == 0x30
at = 2 if der[1] < 0x80 else 3
r, at = read_int(der, at)
s, at = read_int(der, at)
statement = open(sys.argv[2], "rb").read()
raw = r.to_bytes(32, "big") + s.to_bytes(32, "big")
open(sys.argv[3], "wb").write(statement + b"signature=" + raw.hex().encode() + b"\n")
PY
# The pair checks out with the same key before it leaves.
openssl dgst -sha256 -verify <(openssl ec -in "$key" -pubout 2>/dev/null) -signature "$staging/sig.der" "$staging/statement" >/dev/null
echo "release: $out/$asset and $asset.sig for version $version (public key $public_hex)"
