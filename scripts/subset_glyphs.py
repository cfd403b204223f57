#!/usr/bin/python3
"""Cuts a symbol font down to the symbols that the interface's texts use.

    subset_glyphs.py FONT SOURCES OUT STYLESHEET

FONT is the TrueType font to take the glyphs from, SOURCES the folder whose
C++ string literals hold the interface's texts, OUT the folder that receives
tessarin-glyphs.woff2, and STYLESHEET the stylesheet whose marked block gets
the matching @font-face rule.

The default sans-serif face of a desktop has letters and punctuation, but
often not pictographs such as the paper clip of attachments or the open
folder of the folder tree; those then draw as missing-glyph boxes. Every
symbol (Unicode categories So and Sm, outside ASCII) that a string literal
of the sources holds, written as itself or as a \\u or \\U escape, is kept.
The rule's unicode-range lists exactly those code points, so the face is
fetched only by text that shows one of them and never stands in for
letters. Fails when the font lacks one of them.
"""
import re
import sys
import unicodedata
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "Tessarin Glyphs"
FILE = "tessarin-glyphs.woff2"
BEGIN = "/* subset_glyphs.py: begin */"
END = "/* subset_glyphs.py: end */"

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPE = re.compile(r"\\u([0-9a-fA-F]{4})|\\U([0-9a-fA-F]{8})")


def symbols_in(text):
    found = set()
    for body in LITERAL.findall(text):
        decoded = ESCAPE.sub(lambda m: chr(int(m.group(1) or m.group(2), 16)), body)
        found.update(c for c in decoded
                     if ord(c) > 0x7F and unicodedata.category(c) in ("So", "Sm"))
    return found


def used_symbols(sources):
    found = set()
    for path in sorted(Path(sources).rglob("*")):
        if path.is_file() and path.suffix in (".cpp", ".h"):
            found |= symbols_in(path.read_text(errors="replace"))
    return sorted(found)


def font_face(codepoints):
    ranges = ",".join(f"U+{c:X}" for c in codepoints)
    return (f'@font-face {{\n  font-family: "{FAMILY}";\n  src: url("fonts/{FILE}") '
            f'format("woff2");\n  unicode-range: {ranges};\n}}')


def main():
    font, sources, out, stylesheet = (Path(a) for a in sys.argv[1:5])
    symbols = used_symbols(sources)
    cmap = TTFont(font).getBestCmap()
    if missing := [c for c in symbols if ord(c) not in cmap]:
        sys.exit("subset_glyphs: the font has no glyph for "
                 + ", ".join(f"U+{ord(c):04X} {unicodedata.name(c, '?')}" for c in missing))
    codepoints = [ord(c) for c in symbols]
    out.mkdir(parents=True, exist_ok=True)
    subset.main([str(font), "--unicodes=" + ",".join(f"U+{c:04X}" for c in codepoints),
                 "--flavor=woff2", "--layout-features=", "--no-hinting",
                 "--name-IDs=0,1,2,3,4,5,6", f"--output-file={out / FILE}"])
    css = stylesheet.read_text()
    start, end = css.find(BEGIN), css.find(END)
    if start < 0 or end < start:
        sys.exit(f"subset_glyphs: {stylesheet} has no block between {BEGIN} and {END}")
    stylesheet.write_text(css[:start + len(BEGIN)] + "\n" + font_face(codepoints) + "\n"
                          + css[end:])
    print(f"subset_glyphs: {len(codepoints)} glyphs: {''.join(symbols)}")


if __name__ == "__main__":
    main()
