#!/usr/bin/env bash
# Checks the layers of the includes, builds every preset and runs every test: native,
# sanitizers (ASan+UBSan, TSan), the fuzz targets for a fixed count, and the Windows build
# under Wine inside a headless X server.
# Ends with one summary line: "N passed, N failed".
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
bash scripts/setup.sh || exit 1

passed=0
failed=0
failures=()
jobs=$(nproc)

step() {  # step <name> <command...>
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }
ctest_preset() { ctest --preset "$1" --no-tests=error; }

# No file includes from a higher layer (cmake/layers.txt); the check's own test plants faults.
step "layer check" python3 scripts/check-layers.py
step "layer check catches faults" python3 scripts/check-layers-test.py

for preset in native native-asan native-tsan; do
  step "build $preset" build "$preset"
  step "test $preset" ctest_preset "$preset"
done

step "build fuzz" build fuzz
if [ -d build/fuzz/fuzz ]; then
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    corpus="fuzz/corpus/$(basename "$target" | sed 's/^fuzz_//')"
    # New inputs go to a scratch folder first, so the checked-in corpus stays as it is.
    scratch=$(mktemp -d)
    # Inputs up to a few hundred KB: the readers must hold against files of that size (the
    # default limit of 4 KB would never build a deeply nested document).
    args=(-runs=20000 -seed=1 -max_len=400000 "$scratch")
    [ -d "$corpus" ] && args+=("$corpus")
    step "run $(basename "$target")" "$target" "${args[@]}"
    rm -rf "$scratch"
  done
fi

step "build win32" build win32
wine_tests() (
  # In a subshell: the Wine settings (and their set -e) stay out of this script.
  source scripts/wine-env.sh
  korvalin_make_prefix
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
    source scripts/wine-env.sh
    korvalin_boot_wine
    ctest --test-dir build/win32 --output-on-failure -j 1
    rc=$?
    wineserver -k || true
    exit $rc'
)
step "test win32 under wine" wine_tests

echo
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
