#!/usr/bin/env bash
# Draws the launcher's pictures with ImageMagick and writes them as XPM sources next to this script.
# Run by hand when a picture changes; the XPM files are part of the sources.
set -euo pipefail
cd "$(dirname "$0")"
serif=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
sansBold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Header: night sky over a ridge, the game's name in gold with a soft glow.
convert -size 560x160 gradient:'#0b1830'-'#1d3f5e' \
    \( -size 560x160 xc:none -fill '#0a1424' \
       -draw "polygon 0,160 0,118 60,96 120,112 190,80 250,104 320,74 390,100 450,86 510,108 560,94 560,160" \) \
    -composite \
    \( -size 560x160 xc:none -fill '#132a44' \
       -draw "polygon 0,160 0,132 80,120 150,134 230,116 300,130 380,114 460,128 560,118 560,160" \) \
    -composite \
    \( -size 560x160 xc:none -font "$serif" -pointsize 72 -fill '#f2c14e' -gravity center \
       -annotate +0-12 'KELTO' -blur 0x6 \) -compose screen -composite -compose over \
    -font "$serif" -pointsize 72 -gravity center -fill '#2a1a05' -annotate +2-10 'KELTO' \
    -fill '#f6d37a' -stroke '#8a5a12' -strokewidth 1 -annotate +0-12 'KELTO' -stroke none \
    -font "$sans" -pointsize 13 -fill '#b8c7d9' -annotate +0+38 'O R V A N E' \
    -fill '#f2c14e' -draw "rectangle 200,121 236,122" -draw "rectangle 324,121 360,122" \
    -colors 120 +dither "$work/header.png"
convert "$work/header.png" "$work/header.xpm"

# Category pictures: a round badge each, 28 x 27.
badge() { # name, fill, border, letter
    convert -size 28x27 xc:none -fill "$2" -stroke "$3" -strokewidth 2 -draw "circle 13.5,13 13.5,2" \
        -stroke none -font "$sansBold" -pointsize 14 -fill white -gravity center -annotate +0+0 "$4" \
        -colors 32 +dither "$work/$1.png"
    convert "$work/$1.png" "$work/$1.xpm"
}
badge kelto '#1d3f5e' '#f2c14e' K
badge miral '#5a2d82' '#d6b3ff' M
badge arena '#8c1c13' '#f4a259' A
badge publisher '#2f4f4f' '#9fd3c7' O

# Application icon, 32 x 32: the header's colours on a rounded square.
convert -size 32x32 xc:none -fill '#1d3f5e' -stroke '#f2c14e' -strokewidth 2 \
    -draw "roundrectangle 1,1 30,30 6,6" -stroke none -font "$serif" -pointsize 22 -fill '#f6d37a' \
    -gravity center -annotate +0+1 'K' -colors 48 +dither "$work/icon.png"
convert "$work/icon.png" "$work/icon.xpm"

# Message box pictures, 32 x 32: a red disc with a cross, an amber triangle with "!", blue discs with "i"
# and "?".
disc() { # name, fill, border, letter
    convert -size 32x32 xc:none -fill "$2" -stroke "$3" -strokewidth 1.5 -draw "circle 15.5,15.5 15.5,1.5" \
        -stroke none -font "$sansBold" -pointsize 20 -fill white -gravity center -annotate +0+1 "$4" \
        -colors 48 +dither "$work/$1.png"
    convert "$work/$1.png" "$work/$1.xpm"
}
convert -size 32x32 xc:none -fill '#c62828' -stroke '#7f1010' -strokewidth 1.5 -draw "circle 15.5,15.5 15.5,1.5" \
    -stroke white -strokewidth 4 -draw "line 10,10 21,21" -draw "line 21,10 10,21" \
    -colors 48 +dither "$work/error.png"
convert "$work/error.png" "$work/error.xpm"
convert -size 32x32 xc:none -fill '#f2b01e' -stroke '#8a5a12' -strokewidth 1.5 \
    -draw "polygon 16,2 30.5,28.5 1.5,28.5" -stroke none -font "$sansBold" -pointsize 18 -fill '#2a1a05' \
    -gravity center -annotate +0+4 '!' -colors 48 +dither "$work/warning.png"
convert "$work/warning.png" "$work/warning.xpm"
disc information '#1e63b5' '#0d3b75' i
disc question '#1e63b5' '#0d3b75' '?'

for name in header kelto miral arena publisher icon error warning information question; do
    sed -e "s/^static \(const \)\?char \*[a-z_]*\[\]/static const char* const ${name}_xpm[]/" "$work/$name.xpm" > "$name.xpm"
done
