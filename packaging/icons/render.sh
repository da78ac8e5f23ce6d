#!/usr/bin/env bash
# Renders the PNG sizes of the icon from brantle.svg; run after changing the
# picture and commit the PNGs with it (needs rsvg-convert, Debian librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
  rsvg-convert --width "$size" --height "$size" brantle.svg --output "brantle-$size.png"
done
