#!/usr/bin/env bash
# The whole vantorel-render process on a 1920x1080 8-bit scene (a 1024x512
# PNG texture on the default cylinder, two point lights with self shadow),
# on 1 and 8 threads: wall time split into start-up and scene load, layer
# preparation, render and write (VANTOREL_TIMINGS), and peak memory.
#
#   bench/host_frame.sh RENDERER [BASELINE_RENDERER] [RUNS]
#
# With a baseline renderer (e.g. one built from an earlier commit), the two
# run in alternation, so both see the same machine; medians of RUNS (5).
set -euo pipefail
new=$1
old=${2:-}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/make_texture.py" "$work/texture.png" 1024 512
cat > "$work/frame.scene" <<'SCENE'
{
  "composition": { "width": 1920, "height": 1080, "pixel_aspect": 1.0, "frame_rate": 30, "duration": 10,
                   "bit_depth": 8 },
  "time": 0.0,
  "layers": [
    { "name": "Key", "type": "light",
      "light": { "kind": "point", "color": [1.0, 0.95, 0.9], "intensity": 100, "casts_shadows": true,
                 "shadow_darkness": 80 },
      "transform": { "position": [1600, 200, -800] } },
    { "name": "Fill", "type": "light",
      "light": { "kind": "point", "color": [0.6, 0.7, 1.0], "intensity": 50, "casts_shadows": true,
                 "shadow_darkness": 60 },
      "transform": { "position": [300, 900, -600] } },
    { "name": "Texture", "type": "image", "enabled": false, "source": { "file": "texture.png" } },
    { "name": "Surface", "type": "solid", "color": [0, 0, 0, 0], "width": 1920, "height": 1080,
      "effect": { "Texture": "Texture", "Self Shadow": true } }
  ]
}
SCENE

# one run: "wall setup layers render write peakKB" (phases blank for a renderer without them)
once() {
  local exe=$1 threads=$2
  local start=$EPOCHREALTIME  # to the microsecond (time's own is to 10 ms)
  VANTOREL_TIMINGS=1 /usr/bin/time -f "time %M" "$exe" "$work/frame.scene" -o "$work/out.png" --threads "$threads" \
    >/dev/null 2>"$work/err"
  local end=$EPOCHREALTIME
  awk -v t="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" \
    '/^timings:/ { s=$3; l=$6; r=$9; w=$12 } /^time / { m=$2 }
       END { printf "%s %s %s %s %s %s\n", t, (s==""?"-":s), (l==""?"-":l), (r==""?"-":r), (w==""?"-":w), m }' "$work/err"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

report() {  # report label file
  printf "%-9s" "$1"
  for col in 1 2 3 4 5 6; do
    if awk -v c=$col '$c == "-" { bad = 1 } END { exit !bad }' "$2"; then printf " %9s" "-"
    else printf " %9s" "$(awk -v c=$col '{ print $c }' "$2" | median)"; fi
  done
  echo
}

printf "%-9s %9s %9s %9s %9s %9s %9s\n" "" "whole s" "setup s" "layers s" "render s" "write s" "peak KB"
for threads in 1 8; do
  : > "$work/new.$threads"; : > "$work/old.$threads"
  for ((i = 0; i < runs; i++)); do
    once "$new" "$threads" >> "$work/new.$threads"
    [ -z "$old" ] || once "$old" "$threads" >> "$work/old.$threads"
  done
  [ -z "$old" ] || report "old x$threads" "$work/old.$threads"
  report "new x$threads" "$work/new.$threads"
done
