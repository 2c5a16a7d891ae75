#!/usr/bin/python3
"""Lays out pages with little text for the orientation benchmark: forms, slides, charts, photo pages
with a caption, receipts and short letters, each drawn by a program of its own kind and changed by
ImageMagick into one of eight variants, then turned clockwise by 0, 90, 180 and 270 degrees.

  bench/orientation-sparse-corpus.py OUT [SET [PAGES [JOBS]]]

SET "a" (the default) or "b": the two sets share no page (their texts, numbers and pictures come from
different draws), so one can tune and the other check. PAGES pages (68) are split over the six kinds as
forms 12, slides 12, charts 10, photo pages 10, receipts 12 and letters 12 of every 68. A file's name is
"<kind><n>-<variant>-t<degrees>.<ext>", the turn its text stands at.

Producers: LibreOffice lays out the forms, letters and photo pages (Word files python-docx writes) and
the slides (flat ODF presentations); gnuplot and matplotlib draw the charts; PIL and Ghostscript draw
the receipts; pdftoppm draws every PDF. The texts come from the English messages and the country and
currency names Debian ships, a quarter of the letters and forms in German.
Variants (each page one, in turn): clean200 (grey at 200 dpi), bw150 and bw200 (1 bit, Group 4 TIFF),
speck200 (salt-and-pepper noise), skew200 (2 to 3 degrees off straight), jpeg200 (JPEG of quality 35),
faint200 (black printed as 55 % grey) and light200 (a shadow from one corner).
Needs python3-docx, python3-pil, python3-matplotlib, gnuplot-nox, ghostscript, imagemagick, poppler-utils,
LibreOffice (Writer and Impress) and gettext.
"""
import html
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orientation_texts  # noqa: E402

KINDS = (("form", 12), ("slide", 12), ("chart", 10), ("photo", 10), ("receipt", 12), ("letter", 12))
VARIANTS = ("clean200", "bw150", "bw200", "speck200", "skew200", "jpeg200", "faint200", "light200")
FONTS = "/usr/share/fonts/truetype"


def run(argv, **kw):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def unformatted(text):
    text = re.sub(r"%[-0-9.*]*[a-zA-Z]|\\|[`'\"&<>_]|\{[^}]*\}", "", text)
    return " ".join(re.sub(r"[\x00-\x1f]", " ", text).split())


def catalogue(domain, lang="de"):
    """Pairs (English, translation) of a message catalogue Debian ships."""
    return [(unformatted(e), unformatted(g)) for e, g in orientation_texts.catalogue(domain, lang) if e and g]


class Texts:
    """The texts of one set: every other message of the catalogues, so the sets share none."""

    def __init__(self, rng, half):
        pairs = []
        for d in ("coreutils", "tar", "dpkg", "apt", "bash", "findutils", "grep", "sed", "diffutils", "wget",
                  "gnupg2", "glib20", "gtk30", "initdb-15"):
            pairs += catalogue(d)
        pairs = [p for i, p in enumerate(pairs) if i % 2 == half]
        self.rng = rng
        self.sentences = {"en": [e for e, _ in pairs if 40 <= len(e) <= 140 and e[0].isupper()],
                          "de": [g for _, g in pairs if 40 <= len(g) <= 140 and g[0].isupper()]}
        self.phrases = {"en": [e.rstrip(".:") for e, _ in pairs if 12 <= len(e) <= 38 and e[0].isupper()],
                        "de": [g.rstrip(".:") for _, g in pairs if 12 <= len(g) <= 38 and g[0].isupper()]}
        self.labels = [e.rstrip(".:") for e, _ in pairs if 4 <= len(e) <= 22 and " " not in e.strip()[1:2]]
        names = catalogue("iso_3166-1") + catalogue("iso_3166")
        self.places = [e for i, (e, _) in enumerate(names) if i % 2 == half and 4 <= len(e) <= 20]
        currencies = catalogue("iso_4217")
        self.goods = [e for i, (e, _) in enumerate(currencies) if i % 2 == half and 4 <= len(e) <= 24]

    def sentence(self, lang="en"):
        return self.rng.choice(self.sentences[lang])

    def phrase(self, lang="en"):
        return self.rng.choice(self.phrases[lang])

    def place(self):
        return self.rng.choice(self.places)


# --- Word files for LibreOffice: forms, letters, photo pages -------------------------------------------


def form_docx(path, t, rng, lang):
    import docx
    from docx.shared import Pt
    d = docx.Document()
    style = d.styles["Normal"]
    style.font.name = rng.choice(("Liberation Sans", "DejaVu Sans", "Liberation Serif"))
    style.font.size = Pt(rng.choice((10, 11, 12)))
    d.add_heading(t.phrase(lang), level=1)
    if rng.random() < 0.5:
        d.add_paragraph(t.sentence(lang))
    rows = rng.randint(5, 9)
    table = d.add_table(rows=rows, cols=rng.choice((2, 4)))
    table.style = "Table Grid"
    for r in range(rows):
        for c in range(0, len(table.columns), 2):
            table.cell(r, c).text = rng.choice(t.labels)
    d.add_paragraph("")
    for _ in range(rng.randint(1, 3)):
        d.add_paragraph(f"\u2610 {rng.choice(t.labels)}    \u2610 {rng.choice(t.labels)}    "
                        f"\u2610 {rng.choice(t.labels)}")
    d.add_paragraph("")
    d.add_paragraph("_" * 24 + "        " + "_" * 24)
    d.add_paragraph(("Datum" if lang == "de" else "Date") + " " * 44 +
                    ("Unterschrift" if lang == "de" else "Signature"))
    d.save(path)


def letter_docx(path, t, rng, lang):
    import docx
    from docx.enum.text import WD_ALIGN_PARAGRAPH
    from docx.shared import Pt
    d = docx.Document()
    style = d.styles["Normal"]
    style.font.name = rng.choice(("Liberation Serif", "Liberation Sans", "DejaVu Serif"))
    style.font.size = Pt(rng.choice((10, 11, 12)))
    d.add_paragraph(f"{t.place()} Ltd\n{rng.randint(1, 99)} {t.place()} Road\n{rng.randint(10000, 99999)} "
                    f"{t.place()}")
    p = d.add_paragraph(f"{rng.randint(1, 28)}.{rng.randint(1, 12)}.20{rng.randint(10, 24)}")
    p.alignment = WD_ALIGN_PARAGRAPH.RIGHT
    d.add_paragraph("")
    p = d.add_paragraph()
    p.add_run(t.phrase(lang)).bold = True
    d.add_paragraph("Sehr geehrte Damen und Herren," if lang == "de" else "Dear Sir or Madam,")
    for _ in range(rng.randint(1, 2)):
        d.add_paragraph(" ".join(t.sentence(lang) for _ in range(rng.randint(1, 3))))
    d.add_paragraph("Mit freundlichen Grüßen" if lang == "de" else "Yours sincerely")
    d.add_paragraph("\n\n" + t.place())
    d.save(path)


def photo_docx(path, picture, t, rng):
    import docx
    from docx.enum.text import WD_ALIGN_PARAGRAPH
    from docx.shared import Cm, Pt
    d = docx.Document()
    d.styles["Normal"].font.name = rng.choice(("Liberation Sans", "DejaVu Sans", "Liberation Serif"))
    d.styles["Normal"].font.size = Pt(rng.choice((10, 11, 12)))
    if rng.random() < 0.5:
        d.add_heading(t.phrase(), level=2)
    d.add_picture(picture, width=Cm(rng.choice((14, 15, 16))))
    p = d.add_paragraph(f"Figure {rng.randint(1, 12)}: {t.sentence()}")
    p.alignment = WD_ALIGN_PARAGRAPH.CENTER
    d.save(path)


def picture(path, rng):
    """A picture without text, drawn by ImageMagick."""
    seed = str(rng.randint(1, 1 << 30))
    kind = rng.choice(("plasma", "plasma", "rose", "wizard", "granite"))
    if kind == "plasma":
        a, b = rng.sample(("steelblue", "wheat", "olivedrab", "sienna", "skyblue", "grey40", "khaki"), 2)
        run(["convert", "-seed", seed, "-size", "900x600", f"plasma:{a}-{b}", "-blur", "0x2", path])
    elif kind == "rose":
        run(["convert", "rose:", "-resize", "900x600!", path])
    elif kind == "wizard":
        run(["convert", "wizard:", "-resize", "600x800", path])
    else:
        run(["convert", "-size", "900x600", "tile:granite:", "-modulate", f"100,{rng.randint(50, 150)}", path])


# --- Slides: flat ODF presentations -------------------------------------------------------------------


def slide_fodp(path, t, rng):
    dark = rng.random() < 0.3
    ground = rng.choice(("#1f3b73", "#2e4a2e", "#3a3a3a")) if dark else rng.choice(("#ffffff", "#f4f1e8"))
    ink = "#ffffff" if dark else rng.choice(("#000000", "#1f3b73", "#333333"))
    font = rng.choice(("DejaVu Sans", "Liberation Sans", "Liberation Serif"))
    title, body = rng.choice((36, 40, 44)), rng.choice((24, 28, 32))
    bullets = "".join(f'<text:p text:style-name="B">\u2022 {html.escape(t.phrase())}</text:p>'
                      for _ in range(rng.randint(2, 4)))
    footer = (f'<draw:frame draw:style-name="gr" svg:x="1.5cm" svg:y="14.3cm" svg:width="25cm" '
              f'svg:height="1cm"><draw:text-box><text:p text:style-name="F">{html.escape(t.place())} '
              f'{rng.randint(2010, 2024)}</text:p></draw:text-box></draw:frame>') if rng.random() < 0.5 else ""
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')
    text = f'fo:font-family="\'{font}\'" fo:color="{ink}"'
    doc = (f'<?xml version="1.0" encoding="UTF-8"?><office:document {ns} office:version="1.2" '
           'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:automatic-styles>'
           '<style:page-layout style:name="PM"><style:page-layout-properties fo:page-width="28cm" '
           'fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>'
           '<style:style style:name="dp" style:family="drawing-page"><style:drawing-page-properties '
           f'draw:fill="solid" draw:fill-color="{ground}"/></style:style>'
           '<style:style style:name="gr" style:family="graphic"><style:graphic-properties draw:stroke="none" '
           'draw:fill="none"/></style:style>'
           f'<style:style style:name="T" style:family="paragraph"><style:text-properties {text} '
           f'fo:font-size="{title}pt" fo:font-weight="bold"/></style:style>'
           f'<style:style style:name="B" style:family="paragraph"><style:paragraph-properties '
           f'fo:margin-bottom="0.4cm"/><style:text-properties {text} fo:font-size="{body}pt"/></style:style>'
           f'<style:style style:name="F" style:family="paragraph"><style:text-properties {text} '
           'fo:font-size="14pt"/></style:style></office:automatic-styles><office:master-styles>'
           '<style:master-page style:name="Default" style:page-layout-name="PM"/></office:master-styles>'
           '<office:body><office:presentation><draw:page draw:name="p1" draw:style-name="dp" '
           'draw:master-page-name="Default"><draw:frame draw:style-name="gr" svg:x="1.5cm" svg:y="1cm" '
           f'svg:width="25cm" svg:height="3cm"><draw:text-box><text:p text:style-name="T">'
           f'{html.escape(t.phrase())}</text:p></draw:text-box></draw:frame><draw:frame draw:style-name="gr" '
           'svg:x="2cm" svg:y="4.5cm" svg:width="24cm" svg:height="9cm"><draw:text-box>'
           f'{bullets}</draw:text-box></draw:frame>{footer}</draw:page></office:presentation></office:body>'
           '</office:document>')
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)


# --- Charts: gnuplot and matplotlib -------------------------------------------------------------------


def chart_gnuplot(path, t, rng):
    n = rng.randint(4, 8)
    labels = [w[:10].replace('"', "") for w in rng.sample(t.places, n)]
    series = rng.randint(1, 3)
    rows = "\n".join(f'"{labels[i]}" ' + " ".join(str(rng.randint(5, 95)) for _ in range(series))
                     for i in range(n))
    style = rng.choice(("histograms", "linespoints"))
    plots = ", ".join(f'$d using {s + 2}:xtic(1) title "{rng.choice(t.labels)[:14]}"' +
                      (" with linespoints lw 2" if style == "linespoints" else "") for s in range(series))
    script = (f'set terminal pdfcairo size {rng.choice(("8in,6in", "10in,6in", "7in,7in"))} '
              f'font "{rng.choice(("DejaVu Sans", "Liberation Sans"))},{rng.choice((11, 13, 15))}"\n'
              f'set output "{path}"\n$d << EOD\n{rows}\nEOD\n'
              f'set title "{t.phrase()}"\nset xlabel "{rng.choice(t.labels)}"\n'
              f'set ylabel "{rng.choice(t.labels)}"\nset grid ytics\n'
              + ("set style data histograms\nset style fill solid 0.6\n" if style == "histograms" else "")
              + f"plot {plots}\n")
    run(["gnuplot"], input=script.encode())


def chart_matplotlib(path, t, rng):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=rng.choice(((8, 6), (10, 6), (7, 7))))
    kind = rng.choice(("bar", "line", "pie", "barh"))
    n = rng.randint(3, 7)
    labels = [w[:12] for w in rng.sample(t.places, n)]
    values = [rng.randint(5, 95) for _ in range(n)]
    if kind == "bar":
        ax.bar(labels, values)
    elif kind == "barh":
        ax.barh(labels, values)
    elif kind == "line":
        for s in range(rng.randint(1, 3)):
            ax.plot(range(2010, 2010 + n), [rng.randint(5, 95) for _ in range(n)], marker="o",
                    label=rng.choice(t.labels)[:14])
        ax.legend()
    else:
        ax.pie(values, labels=labels, autopct="%1.0f%%")
    if kind != "pie":
        ax.set_xlabel(rng.choice(t.labels))
        ax.set_ylabel(rng.choice(t.labels))
    ax.set_title(t.phrase())
    fig.savefig(path)
    plt.close(fig)


# --- Receipts: PIL and Ghostscript ----------------------------------------------------------------------


def receipt_lines(t, rng):
    items = [(rng.choice(t.goods)[:18], rng.randint(1, 3), rng.randint(50, 4999) / 100)
             for _ in range(rng.randint(3, 8))]
    total = sum(q * p for _, q, p in items)
    lines = [("H", t.place().upper()[:16]), ("", f"{rng.randint(1, 200)} {t.place()[:14]} St"),
             ("", f"{rng.randint(1, 28):02d}.{rng.randint(1, 12):02d}.20{rng.randint(15, 24)}  "
                  f"{rng.randint(7, 21):02d}:{rng.randint(0, 59):02d}"), ("", "-" * 30)]
    lines += [("", f"{name:<18}{q:>2} {q * p:>8.2f}") for name, q, p in items]
    lines += [("", "-" * 30), ("B", f"{'TOTAL':<20}{total:>9.2f}"),
              ("", f"{'CASH':<20}{total + rng.randint(0, 20):>9.2f}"), ("", ""),
              ("", rng.choice(("THANK YOU", "Thank you for your visit", "Please come again")))]
    return lines


def receipt_pil(path, t, rng):
    from PIL import Image, ImageDraw, ImageFont
    lines = receipt_lines(t, rng)
    size = rng.choice((22, 24, 26))
    mono = rng.choice(("dejavu/DejaVuSansMono", "liberation/LiberationMono-Regular"))
    bold = mono.replace("-Regular", "-Bold") if "Regular" in mono else mono + "-Bold"
    regular = ImageFont.truetype(f"{FONTS}/{mono}.ttf", size)
    strong = ImageFont.truetype(f"{FONTS}/{bold}.ttf", size + 8)
    width, step = 32 * size * 6 // 10 + 60, size + 10
    on_page = rng.random() < 0.5
    paper = Image.new("L", (width, step * (len(lines) + 4)), rng.choice((255, 245, 235)))
    draw = ImageDraw.Draw(paper)
    y = step * 2
    for style, text in lines:
        font = strong if style == "H" else regular
        x = (width - draw.textlength(text, font=font)) / 2 if style == "H" else 30
        draw.text((x, y), text, fill=0, font=font)
        if style == "B":
            draw.text((x + 1, y), text, fill=0, font=font)
        y += step + (10 if style == "H" else 0)
    if on_page:  # laid on a scanner's glass: a letter page at 200 dpi
        page = Image.new("L", (1700, 2200), 255)
        page.paste(paper, (rng.randint(100, 1700 - width - 100), rng.randint(100, 400)))
        paper = page
    paper.save(path, dpi=(200, 200))


def receipt_ghostscript(path, t, rng):
    lines = receipt_lines(t, rng)
    ps = ["%!PS", "<< /PageSize [227 %d] >> setpagedevice" % (14 * len(lines) + 80)]
    y = 14 * len(lines) + 40
    for style, text in lines:
        font = "/Courier-Bold" if style else "/Courier"
        ps.append(f"{font} {12 if style == 'H' else 9} selectfont 12 {y} moveto "
                  f"({text.replace('(', '').replace(')', '')}) show")
        y -= 16 if style == "H" else 13
    ps.append("showpage")
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", f"-sOutputFile={path}", "-"],
        input="\n".join(ps).encode("latin-1", "replace"))


# --- Variants and turns -----------------------------------------------------------------------------


def write_variant(source, stem, variant, out, rng):
    """Writes the four turns of one variant of the 200-dpi grey page source (and its 150-dpi twin)."""
    options, ext, base = [], "png", source
    # A scanner's 1 bit: a threshold, or a dither where the page holds a picture.
    bilevel = (["-monochrome"] if stem.startswith("photo") else ["-threshold", "50%"]) + \
        ["-type", "bilevel", "-compress", "Group4"]
    if variant == "bw150":
        base, ext, options = source.replace(".png", "-150.png"), "tif", bilevel
    elif variant == "bw200":
        ext, options = "tif", bilevel
    elif variant == "speck200":
        options = ["-attenuate", str(rng.choice((0.3, 0.4, 0.5))), "+noise", "Impulse", "-colorspace", "gray"]
    elif variant == "jpeg200":
        ext, options = "jpg", ["-quality", "35"]
    elif variant == "faint200":
        options = ["+level", "55%,100%"]
    elif variant == "light200":
        light = source.replace(".png", "-light.png")
        run(["convert", source, "(", "+clone", "-sparse-color", "Barycentric",
             f"0,0 white %w,%h gray{rng.choice((40, 45, 50))}", ")", "-compose", "multiply", "-composite", light])
        base = light
    skew = rng.choice((-3, -2.5, -2, 2, 2.5, 3)) if variant == "skew200" else 0
    for turn in (0, 90, 180, 270):
        run(["convert", base, "-background", "white", "-rotate", str(turn + skew), *options,
             f"{out}/{stem}-{variant}-t{turn}.{ext}"])


def draw_pdf(pdf, png):
    """Draws the first page of pdf in grey at 200 and 150 dpi."""
    for dpi, name in ((200, png), (150, png.replace(".png", "-150.png"))):
        run(["pdftoppm", "-r", str(dpi), "-gray", "-f", "1", "-l", "1", "-singlefile", "-png", pdf,
             name[:-4]])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    which = sys.argv[2] if len(sys.argv) > 2 else "a"
    pages = int(sys.argv[3]) if len(sys.argv) > 3 else 68
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    if which not in ("a", "b"):
        sys.exit("SET is a or b")
    os.makedirs(out, exist_ok=True)
    rng = random.Random(4201 if which == "a" else 4202)
    t = Texts(rng, 0 if which == "a" else 1)
    work = tempfile.mkdtemp()
    try:
        counts = {k: max(1, round(n * pages / 68)) for k, n in KINDS}
        counts["letter"] += pages - sum(counts.values())
        office, drawn = [], []  # (document for LibreOffice, stem); (grey page at 200 dpi, stem)
        v = 0
        jobs_list = []
        for kind, _ in KINDS:
            for i in range(counts[kind]):
                stem = f"{kind}{i + 1:02d}"
                variant = VARIANTS[v % len(VARIANTS)]
                v += 1
                lang = "de" if kind in ("form", "letter") and rng.random() < 0.25 else "en"
                base = f"{work}/{stem}"
                if kind == "form":
                    form_docx(base + ".docx", t, rng, lang)
                    office.append(base + ".docx")
                elif kind == "letter":
                    letter_docx(base + ".docx", t, rng, lang)
                    office.append(base + ".docx")
                elif kind == "photo":
                    picture(base + "-picture.png", rng)
                    photo_docx(base + ".docx", base + "-picture.png", t, rng)
                    office.append(base + ".docx")
                elif kind == "slide":
                    slide_fodp(base + ".fodp", t, rng)
                    office.append(base + ".fodp")
                elif kind == "chart":
                    (chart_gnuplot if i % 2 == 0 else chart_matplotlib)(base + ".pdf", t, rng)
                    draw_pdf(base + ".pdf", base + ".png")
                elif kind == "receipt":
                    if i % 3 == 2:
                        receipt_ghostscript(base + ".pdf", t, rng)
                        draw_pdf(base + ".pdf", base + ".png")
                    else:
                        receipt_pil(base + ".png", t, rng)
                        run(["convert", base + ".png", "-resize", "75%", "-density", "150",
                             base + "-150.png"])
                jobs_list.append((base + ".png", stem, variant, random.Random(rng.random())))
        run(["soffice", "--headless", f"-env:UserInstallation=file://{work}/profile", "--convert-to", "pdf",
             "--outdir", work, *office])
        for doc in office:
            draw_pdf(doc.rsplit(".", 1)[0] + ".pdf", doc.rsplit(".", 1)[0] + ".png")
        with ThreadPoolExecutor(jobs) as pool:
            for f in [pool.submit(write_variant, src, stem, variant, out, r)
                      for src, stem, variant, r in jobs_list]:
                f.result()
        print(f"{len(jobs_list)} pages, {len(os.listdir(out))} images in {out}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
