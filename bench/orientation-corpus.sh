#!/usr/bin/env bash
# Lays out the page corpus of the orientation benchmark in OUT: pages of the PDFs Debian ships, drawn
# by pdftoppm and changed by ImageMagick into eight variants, each turned clockwise by 0, 90, 180 and
# 270 degrees. A file's name ends in "-t<degrees>.<ext>", the turn its text stands at.
#   bench/orientation-corpus.sh OUT [PAGES_PER_PDF]
# Variants: grey at 300, 200 and 150 dpi; 1 bit at 300 and 150 dpi; grey at 200 dpi turned 2 degrees
# off straight, with salt-and-pepper noise, and as JPEG of quality 40. Only pages with at least 40
# words of text are taken, spread over each document; documents that are not installed are skipped.
set -euo pipefail
out=${1:?usage: orientation-corpus.sh OUT [PAGES_PER_PDF]}
perPdf=${2:-2}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pdfs=(
  /usr/share/doc/libtasn1-doc/libtasn1.pdf
  /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf
  /usr/share/cups/data/form_english.pdf
  /usr/share/cups/data/form_russian.pdf
  /usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz
  /usr/share/doc/bzip2/manual.pdf.gz
  /usr/share/doc/fontconfig/fontconfig-user.pdf.gz
  /usr/share/doc/gnucobol3/gnucobol.pdf.gz
  /usr/share/doc/nettle-dev/nettle.pdf.gz
  /usr/share/doc/valgrind/valgrind_manual.pdf.gz
)

# Writes the four turns of one variant: base image, name stem, extension, extra convert options.
turns() {
  local image=$1 stem=$2 ext=$3
  shift 3
  for t in 0 90 180 270; do
    convert "$image" -background white -rotate "$t" "$@" "$out/$stem-t$t.$ext"
  done
}

for source in "${pdfs[@]}"; do
  [ -f "$source" ] || { echo "skipped (not installed): $source" >&2; continue; }
  name=$(basename "$source" .gz)
  name=${name%.pdf}
  pdf=$work/$name.pdf
  case $source in *.gz) zcat "$source" >"$pdf" ;; *) cp "$source" "$pdf" ;; esac
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
  taken=0
  # Pages spread over the document, from its second tenth on (title pages hold few words).
  for ((k = 0; k < pages && taken < perPdf; k++)); do
    page=$(( (pages * (2 * k + 1)) / (2 * perPdf + 2) + 1 ))
    [ "$page" -le "$pages" ] || break
    words=$(pdftotext -f "$page" -l "$page" "$pdf" - 2>/dev/null | wc -w)
    [ "$words" -ge 40 ] || continue
    [ -e "$work/$name-$page.done" ] && continue
    touch "$work/$name-$page.done"
    taken=$((taken + 1))
    stem=$name-p$page
    for dpi in 300 200 150; do
      pdftoppm -r "$dpi" -gray -f "$page" -l "$page" -singlefile -png "$pdf" "$work/g$dpi"
    done
    turns "$work/g300.png" "$stem-grey300" png
    turns "$work/g200.png" "$stem-grey200" png
    turns "$work/g150.png" "$stem-grey150" png
    turns "$work/g300.png" "$stem-bw300" tif -threshold 50% -type bilevel -compress Group4
    turns "$work/g150.png" "$stem-bw150" tif -threshold 50% -type bilevel -compress Group4
    convert "$work/g200.png" -background white -rotate 2 "$work/skew.png"
    turns "$work/skew.png" "$stem-skew200" png
    convert "$work/g200.png" -attenuate 0.5 +noise Impulse -colorspace gray "$work/noise.png"
    turns "$work/noise.png" "$stem-noise200" png
    turns "$work/g200.png" "$stem-jpeg200" jpg -quality 40
  done
done
ls "$out" | wc -l
