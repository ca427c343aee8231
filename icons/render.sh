#!/bin/sh
# Regenerates the raster icons and the page's copies from logo.svg.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -eu
cd "$(dirname "$0")"
ui=../ui

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

raster() { # size output
  if command -v rsvg-convert >/dev/null 2>&1; then
    rsvg-convert -w "$1" -h "$1" logo.svg -o "$tmp/raw.png"
  else
    convert -background none -density 300 logo.svg -resize "$1x$1" "$tmp/raw.png"
  fi
  # 8-bit RGBA with no time chunks, so a re-run gives the same bytes.
  convert "$tmp/raw.png" -strip -depth 8 PNG32:"$2"
}

for s in 16 32 48 128 256 512; do raster "$s" "$tmp/$s.png"; done
for s in 32 128 256 512; do cp "$tmp/$s.png" "icon-$s.png"; done
convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/256.png" icon.ico

# icns: "icns", total length, then one PNG chunk per size (type, length incl. header, data).
be32() { n=$1; printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255)))"; }
chunk() { # type png
  len=$(($(wc -c < "$2") + 8))
  printf '%s' "$1"; be32 "$len"; cat "$2"
}
{ chunk ic07 "$tmp/128.png"; chunk ic08 "$tmp/256.png"; chunk ic09 "$tmp/512.png"; } > "$tmp/body"
{ printf icns; be32 $(($(wc -c < "$tmp/body") + 8)); cat "$tmp/body"; } > logo.icns

cp icon-128.png "$ui/src/assets/icon-128.png"
cp logo.svg "$ui/public/vite.svg"
