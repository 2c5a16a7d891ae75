#!/usr/bin/env bash
# Lays out the page corpus of the orientation benchmark in OUT: pages of the PDFs Debian ships, of man
# pages set by groff and of letters, invoices, forms and two-column texts in English, German, Russian and
# Greek that LibreOffice lays out, each drawn by pdftoppm and changed by ImageMagick into twelve variants,
# each turned clockwise by 0, 90, 180 and 270 degrees. A file's name ends in "-<variant>-t<degrees>.<ext>",
# the turn its text stands at.
#   bench/orientation-corpus.sh OUT [SET [PAGES_PER_PDF [JOBS]]]
# SET "a" (the default) or "b": the two sets share no page, so one can tune and the other check.
# Variants: grey at 300, 200 and 150 dpi; 1 bit at 300, 200 and 150 dpi; at 200 dpi in grey blurred,
# under uneven light, as JPEG of quality 40, turned 2 degrees off straight, with salt-and-pepper noise,
# and white on dark. Four pages without text are added, their names starting "extra-". Only pages with at least 40 words of text are taken, spread over each document;
# documents that are not installed are skipped. JOBS pages are drawn at once (3).
set -euo pipefail
out=${1:?usage: orientation-corpus.sh OUT [SET [PAGES_PER_PDF [JOBS]]]}
set=${2:-a}
perPdf=${3:-1}
jobs=${4:-3}
case $set in a | b) ;; *) echo "SET is a or b" >&2; exit 2 ;; esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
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
manPages=(/usr/share/man/man1/tar.1.gz /usr/share/man/de/man1/apropos.1.gz)

# Writes the four turns of one variant: base image, name stem, extension, extra convert options.
turns() {
  local image=$1 stem=$2 ext=$3
  shift 3
  for t in 0 90 180 270; do
    convert "$image" -background white -rotate "$t" "$@" "$out/$stem-t$t.$ext"
  done
}

# Draws page of pdf in every variant under the stem given.
variants() {
  local pdf=$1 page=$2 stem=$3
  local w=$work/$stem
  mkdir -p "$w"
  for dpi in 300 200 150; do
    pdftoppm -r "$dpi" -gray -f "$page" -l "$page" -singlefile -png "$pdf" "$w/g$dpi"
  done
  turns "$w/g300.png" "$stem-grey300" png
  turns "$w/g200.png" "$stem-grey200" png
  turns "$w/g150.png" "$stem-grey150" png
  turns "$w/g300.png" "$stem-bw300" tif -threshold 50% -type bilevel -compress Group4
  turns "$w/g200.png" "$stem-bw200" tif -threshold 50% -type bilevel -compress Group4
  turns "$w/g150.png" "$stem-bw150" tif -threshold 50% -type bilevel -compress Group4
  convert "$w/g200.png" -blur 0x1.5 "$w/blur.png"
  turns "$w/blur.png" "$stem-blur200" png
  # A shadow from one corner: the far corner gets 45 % of the light.
  convert "$w/g200.png" \( +clone -sparse-color Barycentric '0,0 white %w,%h gray45' \) \
    -compose multiply -composite "$w/light.png"
  turns "$w/light.png" "$stem-light200" png
  turns "$w/g200.png" "$stem-jpeg200" jpg -quality 40
  convert "$w/g200.png" -background white -rotate 2 "$w/skew.png"
  turns "$w/skew.png" "$stem-skew200" png
  convert "$w/g200.png" -attenuate 0.5 +noise Impulse -colorspace gray "$w/noise.png"
  turns "$w/noise.png" "$stem-noise200" png
  convert "$w/g200.png" -negate "$w/negate.png"
  turns "$w/negate.png" "$stem-negate200" png
  rm -rf "$w"
}

# Prints "PDF PAGE STEM" for perPdf pages of pdf with at least 40 words, spread over the document from
# its second tenth on (title pages hold few words); set b takes the pages halfway between those of a.
pickPages() {
  local pdf=$1 name=$2
  local pages taken=0 k page words last=0 inA
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
  for ((k = 0; k < pages && taken < perPdf; k++)); do
    page=$(((pages * (2 * k + 1)) / (2 * perPdf + 2) + 1))
    if [ "$set" = b ]; then
      inA=$page
      page=$(((pages * (2 * k + 2)) / (2 * perPdf + 2) + 1))
      [ "$page" -ne "$inA" ] || continue
    fi
    [ "$page" -le "$pages" ] && [ "$page" -gt "$last" ] || continue
    words=$(pdftotext -f "$page" -l "$page" "$pdf" - 2>/dev/null | wc -w)
    [ "$words" -ge 40 ] || continue
    last=$page
    taken=$((taken + 1))
    echo "$pdf $page $name-p$page"
  done
}

# Writes the LibreOffice documents into the folder given: letters, invoices and forms as HTML, two-column
# texts as flat ODF; the text comes from the translations Debian ships (the English from their message
# ids).
writeDocuments() {
  python3 - "$1" "$here" <<'EOF'
import html, re, sys
folder = sys.argv[1]
sys.path.insert(0, sys.argv[2])
import orientation_texts
domains = ("coreutils", "tar", "dpkg", "apt", "bash", "findutils", "grep", "sed", "wget", "diffutils")

def messages(lang):
    entries = []
    for domain in domains:
        entries += [{"msgid": i, "msgstr": s}
                    for i, s in orientation_texts.catalogue(domain, "de" if lang == "en" else lang)]
    field = "msgid" if lang == "en" else "msgstr"
    out = []
    for e in entries:
        t = re.sub(r"%[-0-9.]*[a-z]|\\|[`'\"]", "", e.get(field, ""))
        t = " ".join(re.sub(r"[\x00-\x1f]", " ", t).split())
        if len(t) >= 60 and e.get("msgid"): out.append(t)
    return out

words = {"en": ("Invoice", "Item", "Quantity", "Price", "Total", "Name", "Address", "Date", "Signature",
                "Dear Sir or Madam,", "Yours faithfully", "Application form"),
         "de": ("Rechnung", "Artikel", "Menge", "Preis", "Summe", "Name", "Anschrift", "Datum", "Unterschrift",
                "Sehr geehrte Damen und Herren,", "Mit freundlichen Grüßen", "Antragsformular"),
         "ru": ("Счёт", "Товар", "Количество", "Цена", "Итого", "Имя", "Адрес", "Дата", "Подпись",
                "Уважаемые дамы и господа,", "С уважением", "Заявление"),
         "el": ("Τιμολόγιο", "Είδος", "Ποσότητα", "Τιμή", "Σύνολο", "Όνομα", "Διεύθυνση", "Ημερομηνία",
                "Υπογραφή", "Αξιότιμε κύριε,", "Με εκτίμηση", "Αίτηση")}
fonts = {"en": "Liberation Serif", "de": "DejaVu Sans", "ru": "Liberation Sans", "el": "DejaVu Serif"}

def page(lang, body, size):
    return (f'<html><head><meta charset="utf-8"></head><body style="font-family:\'{fonts[lang]}\';'
            f'font-size:{size}pt">{body}</body></html>')

def paras(texts):
    return "".join(f"<p>{html.escape(t)}</p>" for t in texts)

def columns(lang, texts):
    ps = "".join(f'<text:p text:style-name="P">{html.escape(t)}</text:p>' for t in texts)
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.text"><office:automatic-styles>'
            '<style:style style:name="S" style:family="section"><style:section-properties>'
            '<style:columns fo:column-count="2" fo:column-gap="0.6cm"/></style:section-properties></style:style>'
            '<style:style style:name="P" style:family="paragraph"><style:paragraph-properties '
            f'fo:margin-bottom="0.15cm"/><style:text-properties fo:font-family="\'{fonts[lang]}\'" '
            'fo:font-size="9pt"/></style:style></office:automatic-styles><office:body><office:text>'
            f'<text:section text:style-name="S" text:name="C">{ps}</text:section></office:text></office:body>'
            '</office:document>')

for lang in ("en", "de", "ru", "el"):
    t = messages(lang)
    w = words[lang]
    letter = (f"<p>Norvo GmbH<br>Hauptstraße 12<br>10115 Berlin</p><p align=right>{w[7]}: 12.03.2024</p>"
              f"<p><b>{w[11]}</b></p><p>{w[9]}</p>" + paras(t[0:12]) + f"<p>{w[10]}</p>" + paras(t[12:26]))
    rows = "\n".join(f"{i:3d}  {x[:44]:<44}  {i % 7 + 1:3d}  {i * 13 % 97:4d}.{i * 7 % 100:02d}"
                     for i, x in enumerate(t[30:100], 1))
    invoice = (f"<h2>{w[0]} 2024-{len(t)}</h2><p>{w[5]}: ______________ {w[6]}: ______________</p>"
               f"<p><b>#  {w[1]} / {w[2]} / {w[3]}</b></p><pre>{html.escape(rows)}</pre>"
               f"<p><b>{w[4]}</b>: 4711.00</p>")
    fields = "".join(f"<p>{html.escape(x[:40])}: ________________________________</p>" for x in t[100:160])
    form = f"<h2>{w[11]}</h2><p>{w[5]}: ____________ {w[6]}: ____________</p>{fields}<p>{w[8]}: ______</p>"
    for name, body in ((f"letter{lang}.html", page(lang, letter, 11)),
                       (f"invoice{lang}.html", page(lang, invoice, 10)),
                       (f"form{lang}.html", page(lang, form, 11)),
                       (f"columns{lang}.fodt", columns(lang, t[160:260]))):
        with open(f"{folder}/{name}", "w", encoding="utf-8") as f:
            f.write(body)
EOF
}

# The list of pages: Debian's PDFs, man pages, LibreOffice documents.
list=$work/pages.txt
: >"$list"
for source in "${pdfs[@]}"; do
  [ -f "$source" ] || { echo "skipped (not installed): $source" >&2; continue; }
  name=$(basename "$source" .gz)
  name=${name%.pdf}
  name=${name//[^a-zA-Z0-9]/}
  pdf=$work/$name.pdf
  case $source in *.gz) zcat "$source" >"$pdf" ;; *) cp "$source" "$pdf" ;; esac
  pickPages "$pdf" "$name" >>"$list"
done
for source in "${manPages[@]}"; do
  [ -f "$source" ] || { echo "skipped (not installed): $source" >&2; continue; }
  name=man$(basename "$(dirname "$(dirname "$source")")")$(basename "$source" .1.gz)
  zcat "$source" | groff -man -Tps -Kutf8 2>/dev/null | ps2pdf - "$work/$name.pdf"
  pickPages "$work/$name.pdf" "$name" >>"$list"
done
mkdir -p "$work/office"
writeDocuments "$work/office"
soffice --headless "-env:UserInstallation=file://$work/profile" --convert-to pdf --outdir "$work/office" \
  "$work"/office/*.html "$work"/office/*.fodt >/dev/null 2>&1
for pdf in "$work"/office/*.pdf; do
  [ "$set" = a ] && page=1 || page=2
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
  [ "$pages" -ge "$page" ] || page=$pages
  [ "$set" = b ] && [ "$pages" -lt 2 ] && continue
  echo "$pdf $page $(basename "$pdf" .pdf)-p$page" >>"$list"
done

# Pages without text, only timed: a blank page of 6000 x 7800 pixels, a blank letter page at 200 dpi, a
# 1 x 1 image and ImageMagick's photograph of a rose, enlarged.
convert -size 6000x7800 xc:white "$out/extra-blank-6000x7800.png"
convert -size 1700x2200 xc:white "$out/extra-blank-1700x2200.png"
convert -size 1x1 xc:white "$out/extra-tiny-1x1.png"
convert rose: -resize 1400x920 "$out/extra-photo-rose.jpg"

export -f variants turns
export out work
xargs -P "$jobs" -L 1 bash -c 'variants "$@"' _ <"$list"
echo "$(wc -l <"$list") pages, $(ls "$out" | wc -l) images in $out"
