"""Saved searches in the real window: the editor's checks, saving a search and
landing on its results, refining them, the keyboard, the reading pane and its
divider, editing and deleting. Nothing in the window links to the editor, so
the tests load its route."""
import json
import urllib.request

import pytest
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from harness import wait_for

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
FILTERS_MODULE = "4338255774967571808"


@pytest.fixture
def fake(backend):
    if backend is None:
        pytest.skip("the fake back end is not there")
    yield backend
    backend.reset()


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def page_text(driver):
    return js(driver, "return document.body.textContent")


def call(fake, function, args):
    req = urllib.request.Request(f"{fake.url}/api/{function}{FILTERS_MODULE}",
                                 data=json.dumps(args).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as resp:
        body = resp.read()
    return json.loads(body) if body else None


def open_route(app, path):
    run = app()
    run.driver.get("tessarin://app" + path)
    wait_for(lambda: js(run.driver, "return !!document.querySelector('main h2')"), timeout=20,
             what=f"the page of {path}")
    return run


def button(driver, text):
    found = wait_for(lambda: next((b for b in driver.find_elements(By.CSS_SELECTOR, "main button")
                                   if b.text == text), None), what=f"the button {text!r}")
    js(driver, "arguments[0].scrollIntoView({block: 'center'})", found)
    return found


def result_ids(driver):
    return js(driver, "return [...document.querySelectorAll('main [data-email-id]')]"
                      ".map(r => Number(r.getAttribute('data-email-id')))")


def count_text(driver):
    return js(driver, "return document.querySelector('main [data-part=result-count]').textContent")


def list_style(driver):
    return js(driver, "return document.querySelector('main div[tabindex] > div').getAttribute('style')")


def test_the_editor_checks_and_a_saved_search_lands_on_its_results(app, fake):
    fake.reset(split_pane_mode="vertical")
    driver = open_route(app, f"/account/{WORK}/filters/new").driver
    wait_for(lambda: "New Saved Search" in page_text(driver), what="the editor")
    button(driver, "Save").click()
    wait_for(lambda: "Name is required" in page_text(driver), what="the name check")
    driver.find_element(By.CSS_SELECTOR, "main input[type=text]").send_keys("Dana or flagged")
    button(driver, "Save").click()
    wait_for(lambda: "All conditions must have a value" in page_text(driver),
             what="the condition check")
    driver.find_elements(By.CSS_SELECTOR, "main input[type=text]")[1].send_keys("dana")
    button(driver, "+ Add Condition").click()
    field = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "main select")[2])
    Select(field).select_by_visible_text("Flagged")
    driver.find_element(By.CSS_SELECTOR, "input[value=any]").click()
    button(driver, "Save").click()

    wait_for(lambda: "Dana or flagged" in js(
        driver, "return (document.querySelector('main h2') || {}).textContent || ''"),
        what="the results page")
    sent = [json.loads(r["body"]) for r in fake.requests("create_filter")]
    assert [(s["name"], s["match_type"]) for s in sent] == [("Dana or flagged", "any")]
    filters = fake.control("GET", "store")["filters"]
    filters = filters.values() if isinstance(filters, dict) else filters
    new_id = next(f["id"] for f in filters if f["name"] == "Dana or flagged")
    expected = [e["id"] for e in call(fake, "execute_filter",
                                      {"account_id": WORK, "filter_id": new_id})]
    wait_for(lambda: result_ids(driver) == expected, what="the rows the back end found")
    assert count_text(driver) == f"{len(expected)} results"
    assert "Select an email to read" in page_text(driver)

    # Refine by text: only rows whose subject or sender hold it.
    refine = driver.find_element(By.CSS_SELECTOR, "main input[placeholder='Refine results...']")
    refine.send_keys("DANA")
    wait_for(lambda: 0 < len(result_ids(driver)) < len(expected), what="the refined rows")
    shown = result_ids(driver)
    assert count_text(driver) == f"{len(shown)} results"

    # The keyboard selects the first shown row; the pane opens it.
    refine.send_keys(Keys.ARROW_DOWN)
    wait_for(lambda: "Close" in [b.text for b in driver.find_elements(By.CSS_SELECTOR, "main button")],
             what="the message in the reading pane")
    assert fake.requests("get_email")

    # The divider keeps the list between 20 % and 80 % of the page.
    def pointer(build):
        actions = ActionBuilder(driver)
        build(actions.pointer_action)
        actions.perform()
    divider = driver.find_element(By.CSS_SELECTOR, "main .resize-handle-v")
    box = js(driver, "return document.querySelector('main div[tabindex]').getBoundingClientRect()"
                     ".toJSON()")
    pointer(lambda p: p.move_to(divider).pointer_down())
    for x, share in ((int(box["x"]) + 2, "20.0"), (int(box["x"] + box["width"]) - 2, "80.0")):
        pointer(lambda p: p.move_to_location(x, int(box["y"] + 100)))
        wait_for(lambda: list_style(driver) == f"width: {share}%; flex-shrink: 0;",
                 what=f"the list at {share} %")
    pointer(lambda p: p.pointer_up())

    # Edit leads to the editor with the search loaded; saving it comes back
    # to its results; Delete goes home.
    driver.find_element(By.LINK_TEXT, "Edit").click()
    wait_for(lambda: driver.find_element(By.CSS_SELECTOR, "main input[type=text]")
             .get_attribute("value") == "Dana or flagged", what="the loaded search")
    assert "Edit Saved Search" in page_text(driver)
    button(driver, "Save").click()
    wait_for(lambda: [json.loads(r["body"])["filter_id"] for r in fake.requests("update_filter")]
             == [new_id], what="update_filter")
    wait_for(lambda: "Delete" in [b.text for b in driver.find_elements(By.CSS_SELECTOR, "main button")],
             what="the results again")
    button(driver, "Delete").click()
    wait_for(lambda: "Select a folder to view emails" in page_text(driver), what="the start page")
    assert [json.loads(r["body"])["filter_id"] for r in fake.requests("delete_filter")] == [new_id]


def test_a_failed_load_shows_the_failure_and_offers_no_save(app, fake):
    fake.control("POST", "fail", {"function": "get_filter", "status": 500,
                                  "message": "searches unavailable"})
    driver = open_route(app, f"/account/{WORK}/filters/1/edit").driver
    wait_for(lambda: "Could not load saved search: error running server function: "
                     "searches unavailable" in page_text(driver), what="the failure")
    assert not [b for b in driver.find_elements(By.CSS_SELECTOR, "main button") if b.text == "Save"]
    assert fake.requests("update_filter") == []


# The result list as the window draws it: rendered rows, what of them is in
# view, the selection, the spacers and the scroll geometry.
WINDOW = """const c = document.querySelector('main div[tabindex] [data-part=results]');
const rows = [...c.querySelectorAll('[data-email-id]')];
const box = c.getBoundingClientRect();
const inView = r => { const b = r.getBoundingClientRect();
                      return b.top >= box.top - 1 && b.bottom <= box.bottom + 1; };
return {ids: rows.map(r => Number(r.getAttribute('data-email-id'))),
        visible: rows.filter(inView).map(r => Number(r.getAttribute('data-email-id'))),
        heights: [...new Set(rows.map(r => r.getBoundingClientRect().height))],
        selected: rows.filter(r => r.classList.contains('bg-blue-100'))
                      .map(r => Number(r.getAttribute('data-email-id'))),
        spacers: [...c.querySelectorAll(':scope > .row-spacer')].map(s => s.getBoundingClientRect().height),
        scrollHeight: c.scrollHeight, clientHeight: c.clientHeight, scrollTop: c.scrollTop}"""


def window(driver):
    return js(driver, WINDOW)


def scroll_results(driver, top):
    js(driver, "const c = document.querySelector('main div[tabindex] [data-part=results]');"
               "c.scrollTop = arguments[0] === null ? c.scrollHeight : arguments[0]", top)


def test_many_results_are_windowed_and_the_keys_bring_the_selection_back(app, fake):
    fake.reset(inbox_messages=3000, split_pane_mode="vertical")
    # "all" without conditions finds every message of the account.
    fake.control("PUT", "store/filters", {"account_id": WORK, "filters": [
        {"id": 50, "name": "Everything", "match_type": "all", "conditions": []}]})
    expected = [e["id"] for e in call(fake, "execute_filter", {"account_id": WORK, "filter_id": 50})]
    assert len(expected) > 3000
    driver = open_route(app, f"/account/{WORK}/filter/50").driver
    wait_for(lambda: count_text(driver) == f"{len(expected)} results", what="the results")
    wait_for(lambda: window(driver)["ids"][:1] == expected[:1], what="the first rows")
    w = window(driver)
    assert w["scrollHeight"] == len(expected) * 25 and len(w["ids"]) < 200
    assert w["heights"] == [25] and w["spacers"][0] == 0

    scroll_results(driver, None)
    wait_for(lambda: window(driver)["visible"][-1:] == expected[-1:], what="the last results")
    assert window(driver)["spacers"][1] == 0

    # ArrowDown selects the first row, scrolled away: the list comes back to it.
    refine = driver.find_element(By.CSS_SELECTOR, "main input[placeholder='Refine results...']")
    refine.send_keys(Keys.ARROW_DOWN)
    wait_for(lambda: window(driver)["selected"] == expected[:1] and expected[0] in window(driver)["visible"],
             what="the first result selected and in view")
    scroll_results(driver, 2000 * 25)
    wait_for(lambda: expected[2000] in window(driver)["visible"], what="the middle")
    refine.send_keys(Keys.ARROW_DOWN)
    wait_for(lambda: window(driver)["selected"] == expected[1:2] and expected[1] in window(driver)["visible"],
             what="the second result selected and in view")
    wait_for(lambda: "Close" in [b.text for b in driver.find_elements(By.CSS_SELECTOR, "main button")],
             what="the message in the reading pane")
