#!/usr/bin/python3
"""Cuts the icon font's stylesheet and its solid font down to the icons that src/ uses.

    subset_icons.py PACKAGE SOURCES OUT

PACKAGE is the icon font's npm package folder, SOURCES the folder whose files
name the icons (every "fa-..." word in them), OUT the folder that receives
css/all.min.css and webfonts/fa-solid-900.woff2. The whole stylesheet is
thousands of rules and the whole font 156 KB, and the page parses and keeps
both for the twenty icons it shows.

A rule stays with those of its selectors whose classes are all used, media
blocks with the rules that stay inside them, keyframes that a kept rule names,
and the solid face; every other at-rule goes. The
font keeps the glyphs of the icons that stay. Fails when a word of the
sources names an icon (an "fa-x:before" rule of the package) that would have
no glyph.
"""
import re
import sys
from pathlib import Path

from fontTools import subset

FAMILY = '"Font Awesome 6 Free"'
SOLID = "fa-solid-900"


def used_classes(sources):
    found = set()
    for path in sorted(Path(sources).rglob("*")):
        if path.is_file():
            found.update(re.findall(r"\bfa-[a-z0-9-]+", path.read_text(errors="replace")))
    return found


def blocks(css):
    """Top-level (prelude, body) pairs of a minified stylesheet; comments dropped."""
    css = re.sub(r"/\*.*?\*/", "", css, flags=re.S)
    out, at = [], 0
    while True:
        open_at = css.find("{", at)
        if open_at < 0:
            return out
        depth, end = 0, open_at
        for end in range(open_at, len(css)):
            depth += {"{": 1, "}": -1}.get(css[end], 0)
            if depth == 0:
                break
        out.append((css[at:open_at].strip(), css[open_at + 1:end]))
        at = end + 1


def keep_selectors(prelude, used):
    kept = [s for s in prelude.split(",")
            if all(c in used for c in re.findall(r"\.([a-zA-Z0-9_-]+)", s))]
    return ",".join(kept)


def style_rules(css, used):
    """The (selectors, body) of each style rule, media blocks included, that can match."""
    for prelude, body in blocks(css):
        if prelude.startswith("@media"):
            yield from style_rules(body, used)
        elif not prelude.startswith("@") and (selectors := keep_selectors(prelude, used)):
            yield selectors, body


def rules(css, used, animations):
    out = []
    for prelude, body in blocks(css):
        if prelude.startswith("@media"):
            if inner := rules(body, used, animations):
                out.append(f"{prelude}{{{''.join(inner)}}}")
        elif prelude.startswith("@font-face"):
            if f"font-family:{FAMILY}" in body and f"/{SOLID}." in body:
                out.append(f"{prelude}{{{body}}}")
        elif "keyframes" in prelude:
            if prelude.split()[-1] in animations:
                out.append(f"{prelude}{{{body}}}")
        elif not prelude.startswith("@") and (selectors := keep_selectors(prelude, used)):
            out.append(f"{selectors}{{{body}}}")
    return out


def main():
    package, sources, out = (Path(a) for a in sys.argv[1:4])
    css = (package / "css" / "all.min.css").read_text()
    used = used_classes(sources)
    animations = {name for _, body in style_rules(css, used)
                  for name in re.findall(r"animation-name:([a-z0-9-]+)", body)}
    kept = rules(css, used, animations)
    text = "".join(kept)
    # Only the woff2 face is written; WebKit takes it first anyway.
    text = re.sub(rf',url\(\.\./webfonts/{SOLID}\.ttf\) format\("truetype"\)', "", text)
    codepoints = {}
    for selectors, code in re.findall(r'([^{}]+)\{content:"\\([0-9a-f]+)"\}', text):
        for name in re.findall(r"\.(fa-[a-z0-9-]+):+before", selectors):
            codepoints[name] = int(code, 16)
    icons = {n for n in re.findall(r'\.(fa-[a-z0-9-]+):+before', css)} & used
    if missing := sorted(icons - codepoints.keys()):
        sys.exit(f"subset_icons: no glyph kept for {', '.join(missing)}")
    header = re.match(r"/\*!.*?\*/", css, flags=re.S)
    (out / "css").mkdir(parents=True, exist_ok=True)
    (out / "webfonts").mkdir(parents=True, exist_ok=True)
    (out / "css" / "all.min.css").write_text((header.group(0) + "\n" if header else "") + text)
    subset.main([str(package / "webfonts" / f"{SOLID}.ttf"),
                 "--unicodes=" + ",".join(f"U+{c:04X}" for c in sorted(set(codepoints.values()))),
                 "--flavor=woff2", "--layout-features=", "--no-hinting",
                 f"--output-file={out / 'webfonts' / (SOLID + '.woff2')}"])
    print(f"subset_icons: {len(codepoints)} icons, {len(kept)} rules")


if __name__ == "__main__":
    main()
