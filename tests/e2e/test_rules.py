"""Mail rules in the real window: the rule list with its summaries, the rule
editor's validation, saving, editing and deleting, against the fake back end.
Nothing in the window links to these pages, so each test loads its route."""
import json

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from harness import wait_for

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
PERSONAL = "a91d7c35-0e4b-4f28-b6d3-2c5e8f9a1b47"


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


def open_route(app, path):
    run = app()
    run.driver.get("tessarin://app" + path)
    wait_for(lambda: js(run.driver, "return !!document.querySelector('main h2')"), timeout=20,
             what=f"the page of {path}")
    return run


def rows(driver):
    return js(driver, """
        return [...document.querySelectorAll('main [data-part=rule-list] > div')].map(r => {
            const counts = r.querySelector('[data-part=rule-counts]');
            return {
                name: counts.previousElementSibling.textContent,
                counts: counts.textContent,
                summary: counts.nextElementSibling.textContent,
                priority: counts.parentElement.nextElementSibling.textContent,
                dot: r.firstElementChild.className,
            };
        });""")


def button(driver, text):
    found = wait_for(lambda: next((b for b in driver.find_elements(By.CSS_SELECTOR, "main button")
                                   if b.text == text), None), what=f"the button {text!r}")
    # The window has the toolkit's default size: the form's lower buttons sit
    # at its edge.
    js(driver, "arguments[0].scrollIntoView({block: 'center'})", found)
    return found


def sent(fake, function):
    return [json.loads(r["body"]) for r in fake.requests(function)]


def test_the_rule_list_shows_each_rule_with_its_summary_and_delete_reloads(app, fake):
    driver = open_route(app, f"/account/{WORK}/rules").driver
    wait_for(lambda: len(rows(driver)) == 3, what="three rules")
    assert rows(driver) == [
        {"name": "Clean up read alerts", "counts": "2 conditions, 2 actions",
         "summary": "If subject contains [alerts], is_read is true \u2192 mark read, delete",
         "priority": "P-5", "dot": "w-2 h-2 rounded-full flex-shrink-0 bg-gray-300"},
        {"name": "Star mail from Dana", "counts": "1 condition, 1 actionstops processing",
         "summary": "If from is dana.whitfield@northwind.example \u2192 star",
         "priority": "P1", "dot": "w-2 h-2 rounded-full flex-shrink-0 bg-green-500"},
        {"name": "Archive newsletters", "counts": "1 condition, 1 action",
         "summary": "If from contains newsletter \u2192 move to folder #6",
         "priority": "P10", "dot": "w-2 h-2 rounded-full flex-shrink-0 bg-green-500"},
    ]
    driver.find_elements(By.XPATH, "//main//*[@data-part='rule-list']//button[.='Delete']")[1].click()
    wait_for(lambda: [r["name"] for r in rows(driver)] == ["Clean up read alerts",
                                                          "Archive newsletters"],
             what="the list without the deleted rule")
    assert sent(fake, "delete_rule") == [{"account_id": WORK, "rule_id": 2}]


def test_a_new_rule_is_validated_saved_and_listed(app, fake):
    driver = open_route(app, f"/account/{WORK}/rules/new").driver
    wait_for(lambda: "New Rule" in page_text(driver), what="the editor")
    def name():
        return driver.find_element(By.CSS_SELECTOR, "main input[type=text]")

    def save():
        button(driver, "Save").click()

    name().send_keys("   ")
    save()
    wait_for(lambda: "Name is required" in page_text(driver), what="the name check")
    name().send_keys("Invoices")
    save()
    wait_for(lambda: "All conditions must have a value" in page_text(driver),
             what="the condition check")
    Select(driver.find_elements(By.CSS_SELECTOR, "main select")[0]).select_by_visible_text(
        "Subject")
    driver.find_elements(By.CSS_SELECTOR, "main input[type=text]")[1].send_keys("invoice")
    save()
    wait_for(lambda: "Move actions must have a target folder" in page_text(driver),
             what="the folder check")
    assert sent(fake, "create_rule") == []

    folder = Select(wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "main select")[3]))
    wait_for(lambda: len(folder.options) > 1, what="the folders")
    folder.select_by_visible_text("Archive")
    button(driver, "+ Add Condition").click()
    wait_for(lambda: len(driver.find_elements(By.CSS_SELECTOR, "main input[type=text]")) == 3)
    Select(driver.find_elements(By.CSS_SELECTOR, "main select")[2]).select_by_visible_text(
        "Flagged")
    Select(wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "main select")[4])
           ).select_by_visible_text("No")
    driver.find_element(By.CSS_SELECTOR, "input[value=any]").click()
    priority = driver.find_element(By.CSS_SELECTOR, "main input[type=number]")
    priority.clear()
    priority.send_keys("7")
    save()
    wait_for(lambda: "Mail Rules" in page_text(driver), what="the rule list")
    assert sent(fake, "create_rule") == [{
        "account_id": WORK, "name": "Invoices", "enabled": True, "priority": 7,
        "match_type": "any",
        "conditions_json": '[{"field":"subject","operator":"contains","value":"invoice"},'
                           '{"field":"is_flagged","operator":"is","value":"false"}]',
        "actions_json": '[{"action_type":"move","value":"6"}]',
        "stop_processing": False}]
    wait_for(lambda: any(r["name"] == "Invoices" for r in rows(driver)), what="the new rule")
    new = next(r for r in rows(driver) if r["name"] == "Invoices")
    assert new["summary"] == ("If subject contains invoice, is_flagged is false"
                              " \u2192 move to folder #6")


def test_editing_a_rule_changes_priority_and_stop_processing(app, fake):
    driver = open_route(app, f"/account/{WORK}/rules").driver
    wait_for(lambda: len(rows(driver)) == 3, what="the rules")
    driver.find_elements(By.LINK_TEXT, "Edit")[2].click()
    wait_for(lambda: driver.find_element(By.CSS_SELECTOR, "main input[type=text]")
             .get_attribute("value") == "Archive newsletters", what="the loaded rule")
    assert "Edit Rule" in page_text(driver)
    priority = driver.find_element(By.CSS_SELECTOR, "main input[type=number]")
    priority.clear()
    priority.send_keys("-2")
    stop = driver.find_elements(By.CSS_SELECTOR, "main input[type=checkbox]")[1]
    js(driver, "arguments[0].scrollIntoView({block: 'center'})", stop)
    stop.click()
    button(driver, "Save").click()
    wait_for(lambda: [r["priority"] for r in rows(driver)][:1] == ["P-5"] and
             any(r["name"] == "Archive newsletters" and r["priority"] == "P-2"
                 for r in rows(driver)), what="the edited rule")
    body = sent(fake, "update_rule")[0]
    assert (body["rule_id"], body["priority"], body["stop_processing"]) == (1, -2, True)
    assert sent(fake, "create_rule") == []


def test_a_failed_load_shows_the_failure_and_offers_no_save(app, fake):
    fake.control("POST", "fail", {"function": "get_rule", "status": 500,
                                  "message": "rules unavailable"})
    driver = open_route(app, f"/account/{WORK}/rules/1/edit").driver
    wait_for(lambda: "Could not load rule: error running server function: rules unavailable"
             in page_text(driver), what="the failure")
    assert not [b for b in driver.find_elements(By.CSS_SELECTOR, "main button") if b.text == "Save"]
    assert sent(fake, "update_rule") == []


def test_a_failed_save_shows_the_error_and_keeps_every_entry(app, fake):
    fake.control("POST", "fail", {"function": "create_rule", "status": 500,
                                  "message": "database is locked"})
    driver = open_route(app, f"/account/{WORK}/rules/new").driver
    wait_for(lambda: "New Rule" in page_text(driver), what="the editor")
    driver.find_element(By.CSS_SELECTOR, "main input[type=text]").send_keys("Cleanup")
    driver.find_elements(By.CSS_SELECTOR, "main input[type=text]")[1].send_keys("[spam]")
    Select(driver.find_elements(By.CSS_SELECTOR, "main select")[2]).select_by_visible_text(
        "Delete")
    button(driver, "Save").click()
    wait_for(lambda: "error running server function: database is locked" in page_text(driver),
             what="the save error")
    fields = [e.get_attribute("value")
              for e in driver.find_elements(By.CSS_SELECTOR, "main input[type=text]")]
    assert fields == ["Cleanup", "[spam]"]
    assert button(driver, "Save").is_enabled()
