#!/bin/sh
# Makes the decoder's malformed-input fixtures. Run once from this folder; the outputs are
# committed. Needs cjpeg (libjpeg-turbo-progs) and awk.
set -eu
export LC_ALL=C

# A 48x32 colour picture with detail, so the entropy-coded data is most of the file.
awk 'BEGIN {
    printf "P6\n48 32\n255\n";
    for (y = 0; y < 32; y++)
        for (x = 0; x < 48; x++)
            printf "%c%c%c", (x * 5 + y * 3) % 256, (x * y * 7) % 256, ((x + y) * 11) % 256;
}' > picture.ppm
cjpeg -quality 90 picture.ppm > valid.jpg
rm picture.ppm

# Cut inside the scan data: the headers are whole, the pixels are not.
size=$(wc -c < valid.jpg)
head -c $((size * 3 / 4)) valid.jpg > truncated.jpg

# A start-of-image marker followed by bytes that are no JPEG segment.
printf '\377\330' > corrupt.jpg
printf 'this is not a JPEG segment, just garbage after the SOI marker\n' >> corrupt.jpg

: > empty.jpg
printf 'Lumivane test fixture: plain text, not an image.\n' > not-an-image.jpg
