"""The window at 800x600, 1280x800 and 1920x1080 in each split mode: every
control of the list's toolbar, its column header and pager, and of the
reader's toolbar lies inside the window and is what a click at its centre
reaches; the subject column stays as wide as From; the stacked split shows
some of the body; the divider's limits keep both panes usable; the context
menu opens inside the window; and the interface's symbols are drawn by the
program's own font on a desktop whose only font lacks them."""
import importlib.util
import re

import pytest
from fontTools.ttLib import TTFont
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By

from harness import REPO, Xvfb, wait_for
from reader_support import WORK, fake, open_folder, open_message  # noqa: F401 - fake is a fixture

SIZES = [(800, 600), (1280, 800), (1920, 1080)]
# A message with three attachments, a Cc row and a plain-text body.
MESSAGE = 2
READER_BUTTONS = ["Reply", "Reply All", "Forward", "Mark Unread", "Move to...", "Delete"]
# A code point that neither DejaVu nor the program's glyphs have.
NO_GLYPH = "\U0001F4CF"


@pytest.fixture(scope="module")
def xvfb(tmp_path_factory):
    """A screen that holds the largest window."""
    server = Xvfb(tmp_path_factory.mktemp("xvfb") / "xvfb.log", screen="1920x1200x24")
    yield server
    server.stop()


@pytest.fixture
def start(app, tmp_path):
    """Starts the program on a desktop whose only fonts are DejaVu's, as the
    program's users may have: Symbola (which building needs) stays out."""
    conf = tmp_path / "fonts.conf"
    conf.write_text(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>{tmp_path / "fontconfig"}</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
""")
    return lambda: app(env={"FONTCONFIG_FILE": conf}).driver


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def resize(driver, width, height):
    driver.set_window_rect(0, 0, width, height)
    wait_for(lambda: js(driver, "return innerWidth") == width, what=f"a {width} px wide view")
    # Two frames, so that the layout of the new size is the one measured.
    driver.execute_async_script("const done = arguments[arguments.length - 1];"
                                "requestAnimationFrame(() => requestAnimationFrame(done));")


# Every named control, its rectangle, whether it lies inside the view and
# whether the element at its centre is the control or inside it.
CONTROLS = r"""
const [names] = arguments;
const main = document.querySelector('main');
const found = [];
const add = (name, el) => found.push([name, el]);
const reader = main.querySelector('.split-reader') || main;
const button = label => [...reader.querySelectorAll('button')].find(
    b => b.textContent.trim() === label);
for (const name of names) {
  if (name === 'list') {
    add('search', main.querySelector("input[placeholder*='Search']"));
    add('Sync', [...main.querySelectorAll('button')].find(b => /Sync/.test(b.textContent)));
    const pager = main.querySelectorAll('[data-part=pager] button');
    add('previous page', pager[0]);
    add('next page', pager[1]);
    const header = main.querySelector('[data-part=column-headers]');
    header.querySelectorAll('[data-part=column-header]').forEach(
        s => add('header ' + s.textContent, s));
    header.querySelectorAll('.col-resize-handle').forEach((h, k) => add('handle ' + k, h));
  } else if (name === 'saved search') {
    add('refine', main.querySelector("input[placeholder='Refine results...']"));
    const header = main.querySelector('[data-part=search-header]');
    add('Edit', header.querySelector('a'));
    add('Delete search', header.querySelector('button'));
  } else if (name === 'Close/Back') {
    add(name, button('Close') || button('Back'));
  } else if (name === 'Flag') {
    add(name, button('Flag') || button('Unflag'));
  } else {
    add(name, button(name));
  }
}
return found.map(([name, el]) => {
  if (!el) return {name, missing: true};
  const r = el.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {name, rect: [r.left, r.top, r.right, r.bottom],
          inside: r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
                  r.right <= innerWidth && r.bottom <= innerHeight,
          hit: !!hit && (hit === el || el.contains(hit))};
});
"""


def unreachable(driver, names):
    got = js(driver, CONTROLS, names)
    return [c for c in got if c.get("missing") or not (c["inside"] and c["hit"])]


def assert_reachable(driver, names, where):
    bad = unreachable(driver, names)
    assert not bad, f"{where}: controls outside the window or covered: {bad}"


READER = ["Close/Back", *READER_BUTTONS, "Flag"]


def column_widths(driver):
    """The widths of From and Subject in the first row and in the header."""
    return js(driver, """
        const row = document.querySelector('main [data-email-id]');
        const header = [...document.querySelectorAll('main [data-part=column-headers] > [data-part=column-header]')];
        const w = e => e.getBoundingClientRect().width;
        return {row_from: w(row.querySelector('.email-col-from')), row_subject: w(row.children[3]),
                header_from: w(header[0]), header_subject: w(header[2])};""")


def visible_body(driver):
    """How much of the message body's area lies inside the view, in pixels,
    and whether the body's own text is what sits at its top."""
    return js(driver, """
        const pre = document.querySelector('main pre');
        const area = pre.parentElement.getBoundingClientRect();
        const shown = Math.min(area.bottom, innerHeight) - Math.max(area.top, 0);
        const hit = document.elementFromPoint(area.left + 30, area.top + 20);
        return [shown, !!hit && pre.parentElement.contains(hit)];""")


def drag_divider(driver, to_x, to_y):
    r = js(driver, """const d = document.querySelector('main .resize-handle-v, main .resize-handle-h');
                     const r = d.getBoundingClientRect();
                     return [r.left + r.width / 2, r.top + r.height / 2];""")
    actions = ActionBuilder(driver)
    p = actions.pointer_action
    p.move_to_location(int(r[0]), int(r[1]))
    p.pointer_down()
    p.move_to_location(int(r[0] + (to_x - r[0]) / 2), int(r[1] + (to_y - r[1]) / 2))
    p.move_to_location(int(to_x), int(to_y))
    p.pointer_up()
    actions.perform()


def main_rect(driver):
    return js(driver, "const r = document.querySelector('main').getBoundingClientRect();"
                      "return [r.left, r.top, r.right, r.bottom];")


def check_split(driver, stacked, where):
    assert_reachable(driver, ["list", *READER], where)
    widths = column_widths(driver)
    assert widths["row_subject"] >= widths["row_from"] > 0, f"{where}: {widths}"
    assert widths["header_subject"] >= widths["header_from"] > 0, f"{where}: {widths}"
    shown, at_top = visible_body(driver)
    if stacked:
        # At least a few lines of the text.
        assert shown >= 60 and at_top, f"{where}: {shown} px of the body"


@pytest.mark.parametrize("mode", ["vertical", "horizontal"])
@pytest.mark.e2e_timeout(240)
def test_a_split_keeps_every_control_and_the_body_in_reach(start, fake, mode):
    fake.reset(split_pane_mode=mode)
    driver = start()
    open_folder(driver)
    open_message(driver, MESSAGE)
    stacked = mode == "horizontal"
    for width, height in SIZES:
        resize(driver, width, height)
        check_split(driver, stacked, f"{width}x{height}")
        left, top, right, bottom = main_rect(driver)
        # The divider pulled past either end of the main area stops where
        # both panes still work, and the pointer released there ends the drag.
        for end, (x, y) in [("start", (left + 2, top + 2)), ("end", (right - 2, bottom - 2))]:
            if stacked:
                drag_divider(driver, left + (right - left) / 2, y)
            else:
                drag_divider(driver, x, top + (bottom - top) / 2)
            check_split(driver, stacked, f"{width}x{height}, divider at the {end}")
        drag_divider(driver, (left + right) / 2, (top + bottom) / 2)


@pytest.mark.e2e_timeout(240)
def test_without_a_split_the_list_and_the_message_page_keep_every_control(start, fake):
    fake.reset(split_pane_mode="off")
    driver = start()
    open_folder(driver)
    for width, height in SIZES:
        resize(driver, width, height)
        assert_reachable(driver, ["list"], f"list at {width}x{height}")
        widths = column_widths(driver)
        assert widths["row_subject"] >= widths["row_from"] > 0, widths
    open_message(driver, MESSAGE)
    for width, height in SIZES:
        resize(driver, width, height)
        assert_reachable(driver, READER, f"message page at {width}x{height}")
        shown, at_top = visible_body(driver)
        assert shown >= 60 and at_top, f"{width}x{height}: {shown} px of the body"


def test_delete_beside_the_list_at_1280_is_clicked_where_it_is_drawn(start, fake):
    fake.reset(split_pane_mode="vertical")
    driver = start()
    open_folder(driver)
    resize(driver, 1280, 800)
    open_message(driver, MESSAGE)
    delete = driver.find_element(By.XPATH, "//main//button[normalize-space(.)='Delete']")
    r = js(driver, "const r = arguments[0].getBoundingClientRect();"
                   "return [r.left + r.width / 2, r.top + r.height / 2];", delete)
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(int(r[0]), int(r[1])).click()
    actions.perform()
    wait_for(lambda: fake.requests("delete_email"), what="the delete")
    assert fake.requests("delete_email")[-1] == {"account_id": WORK, "email_id": MESSAGE}


def open_menu_at(driver, x, y, what):
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(int(x), int(y)).click(button=2)
    actions.perform()
    wait_for(lambda: js(driver, "return !!document.querySelector('[data-part=context-menu]:not(.invisible)')"),
             what=f"the menu opened at the {what}")
    return js(driver, """const m = document.querySelector('[data-part=context-menu]').getBoundingClientRect();
                         return [m.left, m.top, m.right, m.bottom];""")


def test_the_context_menu_opens_inside_the_window_near_every_edge(start, fake):
    fake.reset(split_pane_mode="off")
    driver = start()
    open_folder(driver)
    resize(driver, 1280, 800)
    wait_for(lambda: len(driver.find_elements(By.CSS_SELECTOR, "main [data-email-id]")) >= 20,
             what="the rows")
    vw, vh = js(driver, "return [innerWidth, innerHeight]")
    left, top, _, _ = main_rect(driver)
    first = js(driver, "const r = document.querySelector('main [data-email-id]')"
                       ".getBoundingClientRect(); return [r.left + 40, r.top + r.height / 2];")
    # (where it is opened, which corner of the menu stands at the pointer)
    # Clear of the list's scroll bar at the right edge.
    right = vw - 30
    cases = [(first, "top left"), ((right, vh - 10), "bottom right"),
             ((right, first[1]), "top right"), ((left + 40, vh - 10), "bottom left")]
    for (x, y), corner in cases:
        m = open_menu_at(driver, x, y, corner)
        assert 0 <= m[0] and 0 <= m[1] and m[2] <= vw and m[3] <= vh, (corner, m)
        want_x = m[0] if "left" in corner else m[2]
        want_y = m[1] if "top" in corner else m[3]
        assert (abs(want_x - int(x)) <= 1 and abs(want_y - int(y)) <= 1), (corner, (x, y), m)
        tops = js(driver, "return [...document.querySelectorAll('[data-part=context-menu] button')]"
                          ".map(b => b.getBoundingClientRect().top)")
        assert tops == sorted(tops) and len(set(tops)) == 4, ("one entry a line", tops)
        labels = js(driver, """return [...document.querySelectorAll('[data-part=context-menu] button')].map(b => {
            const r = b.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return [b.textContent.trim(), b.contains(hit) ? null : hit && hit.outerHTML.slice(0, 120)];
        });""")
        assert [label for label, _ in labels][0] == "Reply", labels
        assert not [covered for _, covered in labels if covered], (corner, m, labels)
        driver.find_element(By.TAG_NAME, "body").send_keys("\ue00c")  # Escape
        wait_for(lambda: not js(driver, "return !!document.querySelector('[data-part=context-menu]')"),
                 what="the menu to close")


GLYPHS = r"""
const done = arguments[arguments.length - 1];
const [noGlyph] = arguments;
document.fonts.ready.then(() => {
  // The width of the first `ch` in `el`'s text, and of a code point that no
  // font has, set in the same font; and of `ch` set in the desktop's font alone.
  function widths(el, ch) {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n; (n = walker.nextNode());) {
      const at = n.data.indexOf(ch);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(n, at);
      range.setEnd(n, at + ch.length);
      const probe = (text, family) => {
        const s = document.createElement('span');
        s.style.font = getComputedStyle(n.parentElement).font;
        if (family) s.style.fontFamily = family;
        s.style.position = 'fixed';
        s.textContent = text;
        document.body.appendChild(s);
        const w = s.getBoundingClientRect().width;
        s.remove();
        return w;
      };
      return {drawn: range.getBoundingClientRect().width, box: probe(noGlyph),
              desktop: probe(ch, 'sans-serif'), desktop_box: probe(noGlyph, 'sans-serif')};
    }
    return null;
  }
  const chip = [...document.querySelectorAll('main button')].find(b => b.textContent.startsWith('\u{1F4CE}'));
  const heading = [...document.querySelectorAll('aside nav div')].find(
      d => d.textContent.startsWith('\u{1F4C2}'));
  const face = [...document.fonts].find(f => f.family.replace(/"/g, '') === 'Tessarin Glyphs');
  done({chip: chip && widths(chip, '\u{1F4CE}'), row: widths(document.querySelector('main [data-email-id="2"]'), '\u{1F4CE}'),
        folder: heading && widths(heading, '\u{1F4C2}'), face: face && face.status});
});
"""


def test_the_clip_and_the_open_folder_are_drawn_without_the_desktop_having_them(start, fake):
    fake.reset(split_pane_mode="vertical")
    driver = start()
    open_folder(driver)
    open_message(driver, MESSAGE)
    got = driver.execute_async_script(GLYPHS, NO_GLYPH)
    assert got["face"] == "loaded", got
    for where in ("chip", "row", "folder"):
        w = got[where]
        assert w, f"no glyph found in the {where}: {got}"
        # The desktop's font alone draws the missing-glyph box: the test's
        # desktop really lacks the glyph, and the program's font draws it.
        assert abs(w["desktop"] - w["desktop_box"]) < 0.5, (where, w)
        assert abs(w["drawn"] - w["box"]) >= 0.5, (where, w)


@pytest.mark.parametrize("mode", ["vertical", "horizontal"])
def test_a_saved_search_beside_or_above_its_message_keeps_every_control(start, fake, mode):
    fake.reset(split_pane_mode=mode)
    driver = start()
    # "Flagged or with attachments" finds the message with the attachments.
    driver.get(f"tessarin://app/account/{WORK}/filter/2")
    row = wait_for(lambda: driver.find_element(By.CSS_SELECTOR, f'main [data-email-id="{MESSAGE}"]'),
                   timeout=20, what="the search's results")
    row.click()
    wait_for(lambda: js(driver, "return !!document.querySelector('main pre')"), what="the message")
    for width, height in SIZES:
        resize(driver, width, height)
        assert_reachable(driver, ["saved search", *READER], f"{width}x{height}")
        shown, at_top = visible_body(driver)
        if mode == "horizontal":
            assert shown >= 60 and at_top, f"{width}x{height}: {shown} px of the body"


def test_every_symbol_of_the_sources_has_its_glyph_and_its_range():
    # The committed face holds only what src/ showed when `make glyphs` last
    # ran: a symbol added since would draw a box again.
    spec = importlib.util.spec_from_file_location("subset_glyphs",
                                                  REPO / "scripts" / "subset_glyphs.py")
    glyphs = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(glyphs)
    used = {ord(c) for c in glyphs.used_symbols(REPO / "src")}
    assert {0x1F4CE, 0x1F4C2} <= used
    cmap = TTFont(REPO / "assets" / "fonts" / glyphs.FILE).getBestCmap()
    assert sorted(hex(c) for c in used - cmap.keys()) == []
    css = (REPO / "assets" / "main.css").read_text()
    ranges = re.search(r"unicode-range: ([^;]+);", css).group(1)
    assert {int(u, 16) for u in re.findall(r"U\+([0-9A-F]+)", ranges)} == used
