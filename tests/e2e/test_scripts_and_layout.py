"""Mail in every script and of every length, in the real window at 1280x800
with the list beside the reading pane: right-to-left subjects, senders,
folder and file names show their beginning; Chinese, Japanese, Korean and
emoji sequences are drawn; an unbroken word or address stays inside the
reader; a deep folder's name ends in an ellipsis; and a column edge dragged
with the real pointer widens its column."""
import ctypes
import struct
import zlib

import pytest

from harness import wait_for
from reader_support import WORK, fake, open_folder, open_message  # noqa: F401 - fake is a fixture
from typing_support import XInput

ARABIC = "مرحبا بالجميع، هذا ملخص اجتماع الفريق الأسبوعي مع كل القرارات والمهام للأسبوع القادم"
HEBREW = "שלום לכולם, הנה סיכום הפגישה השבועית של הצוות עם כל ההחלטות והמשימות לשבוע הבא"
ENGLISH = "Hello everyone, here is the summary of the weekly team meeting with every decision"
# Pairs of a simple and a many-stroked character of each script: drawn, the
# second has far more ink than the first; drawn as boxes, both the same;
# missing, none.
CJK_PAIRS = [("一", "議"), ("ノ", "ボ"), ("ㅡ", "훑")]
CJK = "一 議 ノ ボ ㅡ 훑 — 会議の議事録と기록 훑어보기"
# A sequence joined by ZWJ and one with a skin tone are one glyph each, as
# wide as their first emoji alone.
EMOJI_SEQUENCES = [("👩", "👩\u200d💻"), ("👍", "👍🏽")]
EMOJI = "👩 👩\u200d💻 👍 👍🏽 shipped"
LONG_WORD = ("Pneumonoultramicroscopicsilicovolcanoconiosis" * 7)[:300]
LONG_ADDRESS = "a.very.long.mailbox.name." * 8 + "x@subdomain.of.an.example.organisation.example"

RTL_SUBJECT, RTL_SENDER, CJK_MAIL, EMOJI_MAIL, LONG_TEXT, LONG_HTML = range(9101, 9107)
DEEP_PATH = ["Clients", "Acme", "Contracts", "2026", "Q1", "January", "Week 1", "Legal",
             "Drafts", "Reviewed", "Signed",
             "Final countersigned agreement with every appendix and schedule"]
HEBREW_FILE = ("דוח רבעוני של מחלקת הכספים והחשבונות לשנת אלפיים עשרים ושש "
               "עם כל הנספחים, הטבלאות והתרשימים המלאים.pdf")
HEBREW_FOLDER = "ארכיון/פרויקטים ישנים של מחלקת הכספים והחשבונות משנת אלפיים"


@pytest.fixture
def window(app, fake):
    """The program at 1280x800 with the list beside the reading pane, its
    inbox holding the mail of these tests."""
    fake.reset(split_pane_mode="vertical")
    deep = ["/".join(DEEP_PATH[:k + 1]) for k in range(len(DEEP_PATH))]
    fake.control("PUT", "store/folders", {"account_id": WORK, "folders": [
        {"id": 1, "name": "INBOX", "folder_type": "Inbox"},
        {"id": 31, "name": HEBREW_FOLDER},
        *({"id": 40 + k, "name": path, "total_count": 3, "unread_count": 2}
          for k, path in enumerate(deep) if k in (3, len(deep) - 1))]})
    me = {"name": "Alex Morgan", "address": "alex@x.example"}
    fake.emails([
        {"id": RTL_SUBJECT, "subject": ARABIC, "from": "a@x.example", "to": [me]},
        {"id": RTL_SUBJECT + 100, "subject": HEBREW, "from": "h@x.example", "to": [me]},
        {"id": RTL_SUBJECT + 200, "subject": ENGLISH, "from": "e@x.example", "to": [me]},
        {"id": RTL_SENDER, "subject": "Plan", "to": [me],
         "from": {"name": "דנה כהן-לוי מחלקת הכספים", "address": "dana@x.example"},
         "attachments": [{"filename": HEBREW_FILE, "content_type": "application/pdf",
                          "text": "%PDF-1.4"}]},
        {"id": CJK_MAIL, "subject": CJK, "from": {"name": CJK, "address": "wang@x.example"},
         "to": [me], "body_text": CJK},
        {"id": EMOJI_MAIL, "subject": EMOJI, "from": "e@x.example", "to": [me]},
        {"id": LONG_TEXT, "subject": LONG_WORD, "to": [{"name": None, "address": LONG_ADDRESS}],
         "from": {"name": "Dana", "address": LONG_ADDRESS}, "body_text": LONG_WORD},
        {"id": LONG_HTML, "subject": LONG_WORD, "from": "d@x.example", "to": [me],
         "body_html": f"<p>{LONG_WORD}</p>"},
    ])
    driver = app().driver
    driver.set_window_rect(0, 0, 1280, 800)
    wait_for(lambda: driver.execute_script("return innerWidth") == 1280, what="a 1280 px view")
    open_folder(driver)
    wait_for(lambda: driver.execute_script(
        "return document.querySelectorAll('main [data-email-id]').length") >= 8, what="the rows")
    return driver


def cell(kind, email_id):
    return (f"document.querySelector('main [data-email-id=\"{email_id}\"]')"
            f".children[{ {'from': 1, 'subject': 3}[kind] }]")


# Where the first word of an element's text is drawn, against the element's
# own box: a right-to-left text cut at its start shows only its end.
FIRST_WORD = r"""
const el = arguments[0];
const node = [...el.childNodes].find(n => n.nodeType === 3 && /\p{L}/u.test(n.data));
const start = node.data.search(/\p{L}/u);
const range = document.createRange();
range.setStart(node, start);
range.setEnd(node, start + node.data.slice(start).search(/[\s,،]|$/));
const w = range.getBoundingClientRect(), box = el.getBoundingClientRect();
return {word: range.toString(), left: w.left, right: w.right,
        box: [box.left, box.right], truncated: el.scrollWidth > el.clientWidth};
"""


def first_word_shown(driver, element):
    got = driver.execute_script(FIRST_WORD, element)
    lo, hi = got["box"]
    return got, lo - 1 <= got["left"] and got["right"] <= hi + 1


def test_right_to_left_names_and_subjects_show_their_beginning(window):
    driver = window
    cases = [("Arabic subject", cell("subject", RTL_SUBJECT)),
             ("Hebrew subject", cell("subject", RTL_SUBJECT + 100)),
             ("English subject", cell("subject", RTL_SUBJECT + 200)),
             ("Hebrew sender", cell("from", RTL_SENDER))]
    for what, query in cases:
        got, shown = first_word_shown(driver, driver.execute_script(f"return {query}"))
        assert got["truncated"], f"{what} fits its cell; the test needs a cut one: {got}"
        assert shown, f"{what}: its first word is drawn outside the cell: {got}"
    name = wait_for(lambda: driver.execute_script(
        "return [...document.querySelectorAll('aside nav span')].find("
        "s => s.textContent.startsWith('פרויקטים') && !s.children.length)"), timeout=15, what="the Hebrew folder")
    got, shown = first_word_shown(driver, name)
    assert got["truncated"] and shown, f"the folder's name: {got}"
    open_message(driver, RTL_SENDER)
    chip = wait_for(lambda: driver.execute_script(
        "return document.querySelector('[data-part=attachments] button > span')"),
        what="the attachment chip")
    got, shown = first_word_shown(driver, chip)
    assert got["truncated"] and shown, f"the attachment's name: {got}"


def decode_png(data):
    """Pixels of an 8-bit RGB or RGBA PNG, as rows of (r, g, b) tuples."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
    assert depth == 8 and interlace == 0 and color in (2, 6), (depth, color, interlace)
    bpp = 3 if color == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, bpp)])
        prev = line
    return rows


# The boxes of the given substrings of an element's text, in the element's
# own coordinates, and the element's box in the view.
PIECES = r"""
const [el, pieces] = arguments;
const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
const nodes = [];
for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
const box = el.getBoundingClientRect();
return {box: [box.left, box.top, box.width, box.height], pieces: pieces.map(p => {
  const node = nodes.find(n => n.data.includes(p));
  const range = document.createRange();
  const at = node.data.indexOf(p);
  range.setStart(node, at);
  range.setEnd(node, at + p.length);
  const r = range.getBoundingClientRect();
  return [r.left - box.left, r.top - box.top, r.width, r.height];
})};
"""


def drawn(driver, element, pieces):
    """Each piece's width and the pixels of its box in a screenshot of the
    element: its ink (pixels far from the element's background) and how
    many of them are coloured rather than grey."""
    got = driver.execute_script(PIECES, element, pieces)
    rows = decode_png(element.screenshot_as_png)
    counts = {}
    for px in (p for row in rows for p in row):
        counts[px] = counts.get(px, 0) + 1
    background = max(counts, key=counts.get)
    out = {}
    for piece, (x, y, w, h) in zip(pieces, got["pieces"]):
        ink = coloured = 0
        for row in rows[max(0, int(y)):int(y + h) + 1]:
            for r, g, b in row[max(0, int(x)):int(x + w) + 1]:
                if max(abs(r - background[0]), abs(g - background[1]),
                       abs(b - background[2])) > 48:
                    ink += 1
                    if max(r, g, b) - min(r, g, b) > 80:
                        coloured += 1
        out[piece] = {"width": w, "ink": ink, "coloured": coloured}
    return out


def assert_cjk_drawn(driver, element, where):
    got = drawn(driver, element, [c for pair in CJK_PAIRS for c in pair])
    for simple, dense in CJK_PAIRS:
        assert got[simple]["ink"] > 0 and got[dense]["ink"] > 1.6 * got[simple]["ink"], (
            f"{where}: {simple} and {dense} are not drawn as themselves: {got}")


def assert_emoji_drawn(driver, element, where):
    got = drawn(driver, element, [p for pair in EMOJI_SEQUENCES for p in pair])
    for alone, sequence in EMOJI_SEQUENCES:
        assert 0 < got[sequence]["width"] < 1.4 * got[alone]["width"], (
            f"{where}: {sequence!r} is not one glyph: {got}")
        assert got[sequence]["coloured"] > 20, f"{where}: {sequence!r} has no colour: {got}"


@pytest.mark.e2e_timeout(180)
def test_chinese_japanese_korean_and_emoji_sequences_are_drawn(window):
    driver = window
    find = lambda query: driver.execute_script(f"return {query}")  # noqa: E731
    assert_cjk_drawn(driver, find(cell("subject", CJK_MAIL)), "the list")
    assert_emoji_drawn(driver, find(cell("subject", EMOJI_MAIL)), "the list")
    open_message(driver, CJK_MAIL)
    assert_cjk_drawn(driver, find("document.querySelector('[data-part=subject]')"), "the heading")
    assert_cjk_drawn(driver, find("document.querySelector('[data-part=headers] span:nth-child(2)')"),
                     "the sender")
    assert_cjk_drawn(driver, find("document.querySelector('[data-part=message-body] pre')"),
                     "the body")
    open_message(driver, EMOJI_MAIL)
    assert_emoji_drawn(driver, find("document.querySelector('[data-part=subject]')"), "the heading")


# What of the reader's texts is drawn past its pane's right edge, and where
# the header rows' values start.
OVERFLOW = r"""
const pane = document.querySelector('.split-reader');
const right = pane.getBoundingClientRect().right;
const extent = (node) => {
  const range = document.createRange();
  range.selectNodeContents(node);
  return range.getBoundingClientRect().right;
};
const host = document.querySelector('[data-tessarin-shadow]');
const parts = {
  heading: document.querySelector('[data-part=subject]'),
  body: host ? host.shadowRoot : document.querySelector('[data-part=message-body] pre'),
};
document.querySelectorAll('[data-part=headers] > div').forEach(
    (row) => { parts[row.children[0].textContent] = row.children[1]; });
const out = {};
for (const [name, node] of Object.entries(parts)) out[name] = extent(node) - right;
const values = [...document.querySelectorAll('[data-part=headers] > div')].map(
    (row) => row.children[1].getBoundingClientRect().left);
return {past: out, valueStarts: values, paneScrolls: pane.scrollWidth > pane.clientWidth};
"""


@pytest.mark.parametrize("email_id", [LONG_TEXT, LONG_HTML], ids=["text body", "html body"])
def test_an_unbroken_word_and_long_addresses_stay_inside_the_reader(window, email_id):
    driver = window
    open_message(driver, email_id)
    wait_for(lambda: driver.execute_script(
        "const h = document.querySelector('[data-tessarin-shadow]');"
        "return (h && h.shadowRoot && h.shadowRoot.textContent.includes('Pneumono')) || "
        "!!document.querySelector('[data-part=message-body] pre')"), what="the body")
    got = driver.execute_script(OVERFLOW)
    past = {name: px for name, px in got["past"].items() if px > 0.5}
    assert not past, f"drawn past the pane's edge (px): {past}"
    assert not got["paneScrolls"]
    # The labels keep their column: every value starts where the first does.
    starts = got["valueStarts"]
    assert max(starts) - min(starts) < 1, f"the header values start at {starts}"


def test_a_twelve_level_folder_shows_an_ellipsis_and_its_name_at_every_depth(window):
    driver = window
    names = wait_for(lambda: driver.execute_script("""
        const names = arguments[0];
        const spans = [...document.querySelectorAll('aside nav span')];
        const found = names.map(n => spans.find(s => s.textContent === n && !s.children.length));
        if (found.some(s => !s)) return null;
        return found.map(s => {
          const st = getComputedStyle(s);
          // The part of it that no clipping box around it hides.
          let {left, right} = s.getBoundingClientRect();
          for (let a = s.parentElement; a && a.tagName !== 'NAV'; a = a.parentElement) {
            if (getComputedStyle(a).overflowX === 'visible') continue;
            const r = a.getBoundingClientRect();
            left = Math.max(left, r.left);
            right = Math.min(right, r.right);
          }
          return {name: s.textContent, width: Math.max(0, right - left), full: s.scrollWidth,
                  clipped: s.scrollWidth > s.clientWidth,
                  ellipsis: st.textOverflow === 'ellipsis' && st.overflowX === 'hidden' &&
                            st.whiteSpace === 'nowrap',
                  title: s.closest('[title]')?.getAttribute('title') ?? null};
        });""", DEEP_PATH), timeout=15, what="every level of the deep folder")
    for level, got in enumerate(names, start=1):
        # At least a few letters of every name, at every depth.
        assert got["width"] >= min(got["full"], 24), f"level {level} draws too little: {got}"
    deepest = names[-1]
    assert deepest["clipped"] and deepest["ellipsis"], deepest
    assert deepest["title"] == DEEP_PATH[-1], deepest


class XPointer(XInput):
    """XInput with the button held down across pointer moves."""

    def __init__(self, display):
        super().__init__(display)
        for name in ("xdo_mouse_down", "xdo_mouse_up"):
            getattr(self._lib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]

    def drag(self, driver, element, dx, steps=8):
        x, y = driver.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];", element)
        ox, oy = self.page_offset(driver)
        self._lib.xdo_move_mouse(self._xdo, x + ox, y + oy, 0)
        self._lib.xdo_mouse_down(self._xdo, 0, 1)
        for k in range(1, steps + 1):
            self._lib.xdo_move_mouse(self._xdo, x + ox + round(dx * k / steps), y + oy, 0)
            driver.execute_async_script(
                "requestAnimationFrame(() => arguments[arguments.length - 1]())")
        self._lib.xdo_mouse_up(self._xdo, 0, 1)


COLUMNS = r"""
const row = document.querySelector('main [data-email-id]');
const header = document.querySelector('main [data-part=column-headers]');
const w = (e) => e.getBoundingClientRect().width;
return {from: w(row.querySelector('.email-col-from')), subject: w(row.children[3]),
        header_from: w(header.children[1]), header_subject: w(header.children[5]),
        style: row.closest('[style]').getAttribute('style')};
"""


@pytest.mark.e2e_timeout(180)
def test_a_real_drag_widens_a_column_beside_the_pane_and_stops_before_the_subject(window,
                                                                                   xvfb):
    driver = window
    pointer = XPointer(xvfb.display)
    try:
        before = driver.execute_script(COLUMNS)
        handle = driver.execute_script(
            "return document.querySelector('main [data-part=column-headers] .col-resize-handle')")
        pointer.drag(driver, handle, 75)
        after = wait_for(lambda: (lambda c: c if "--col-from: 235px" in c["style"] else None)(
            driver.execute_script(COLUMNS)), what="the drag to reach the page")
        # What the user sees changes, in the rows and the header alike.
        assert after["from"] >= before["from"] + 20, (before, after)
        assert after["header_from"] >= before["header_from"] + 20, (before, after)
        # Dragged as far as it goes, the subject keeps a readable width.
        pointer.drag(driver, handle, 400)
        wide = wait_for(lambda: (lambda c: c if "--col-from: 500px" in c["style"] else None)(
            driver.execute_script(COLUMNS)), what="the second drag")
        assert wide["from"] > after["from"], (after, wide)
        assert wide["subject"] >= 120 and wide["header_subject"] >= 96, wide
    finally:
        pointer.close()
