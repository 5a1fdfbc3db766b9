#!/usr/bin/env bash
# Whole-process timings: korvan converting each corpus picture against
# netpbm's macptopbm decoding it, in the same hyperfine run, and korvan's peak
# resident memory from /usr/bin/time. Needs hyperfine, netpbm, python3.
#
#   bench/converter/compare_with_macptopbm.sh [BUILD_DIR] [SCALE]
#
# BUILD_DIR defaults to build/ (Release or RelWithDebInfo for figures that mean
# something), SCALE to 0.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scale=${2:-0}
korvan=$build/bin/korvan
corpus=$root/../shared/corpus
[ -x "$korvan" ] || { echo "no korvan in $build/bin: build the korvan target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '%-36s %12s %14s %10s %12s\n' picture "korvan ms" "macptopbm ms" ratio "korvan KiB"
for picture in "$corpus"/*.mac; do
  cp "$picture" source.mac
  hyperfine --style none --shell=none --warmup 5 --runs 40 --export-json times.json \
    -n korvan "$korvan $scale source.mac out" -n macptopbm "macptopbm source.mac" >/dev/null 2>&1
  rss_kib=$(/usr/bin/time -f %M "$korvan" "$scale" source.mac out 2>&1 >/dev/null | tail -1)
  python3 - "$(basename "$picture")" "$rss_kib" <<'PY'
import json, sys
results = {r["command"]: r["median"] * 1000 for r in json.load(open("times.json"))["results"]}
name, rss = sys.argv[1], int(sys.argv[2])
k, m = results["korvan"], results["macptopbm"]
flag = "" if k <= m and rss < 4096 else "  <- over target"
print(f"{name:36s} {k:12.3f} {m:14.3f} {k / m:10.2f} {rss:12d}{flag}")
PY
done
