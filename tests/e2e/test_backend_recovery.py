"""The window with a mail back end that is down, comes back or refuses, and
with a second copy of the program: the sidebar comes back without a restart,
Settings stays reachable, a second copy says that it cannot complete
sign-ins, and a reply for an account no longer there is not sent. Clicks are
real pointer clicks through the X server."""
import re
import socket

import pytest
from selenium.webdriver.common.by import By

from conftest import start_fake_backend, stop_fake_backend
from harness import LISTENER_PORT, free_port, wait_for
from reader_support import (WORK, fake, open_folder, open_message,  # noqa: F401
                            report_at_once)
from typing_support import XInput


@pytest.fixture
def x(xvfb):
    pointer = XInput(xvfb.display)
    yield pointer
    pointer.close()


def sidebar(d):
    return d.find_element(By.TAG_NAME, "aside")


def link(d, text, within="aside"):
    return d.find_element(By.XPATH, f"//{within}//a[normalize-space(.)='{text}']")


def folder_links(d):
    return d.find_elements(By.CSS_SELECTOR, "aside nav a")


@pytest.fixture
def late_backend(tmp_path):
    """A fake back end that starts only when the test says so, on a port fixed
    beforehand: until then every call finds nothing listening."""
    port = free_port()
    procs = []

    def start():
        log = open(tmp_path / "late-backend.log", "w")
        procs.append((start_fake_backend(port, log)[0], log))

    yield port, start
    for proc, log in procs:
        stop_fake_backend(proc)
        log.close()


@report_at_once
def test_a_back_end_that_comes_up_late_brings_the_folders_without_a_restart(app, late_backend, x):
    port, start_backend = late_backend
    d = app(backend=False,
            env={"TESSARIN_SERVER_HOST": "127.0.0.1", "TESSARIN_SERVER_PORT": port}).driver
    wait_for(lambda: "Could not reach the mail back end" in sidebar(d).text, timeout=20,
             what="the sidebar's failure")
    wait_for(lambda: re.search(r"Trying again in \d+ s\.\.\.", sidebar(d).text),
             what="the countdown")
    assert "Compose" not in sidebar(d).text

    # Settings can be reached while the back end is away.
    x.click(d, link(d, "Settings"))
    wait_for(lambda: d.find_elements(By.XPATH, "//main//h2[normalize-space(.)='Settings']"),
             what="the settings page")

    start_backend()
    # The sidebar tries again by itself; no click, no restart.
    wait_for(lambda: folder_links(d), timeout=40, what="the folders once the back end is up")
    assert "Could not reach the mail back end" not in sidebar(d).text
    assert "Compose" in sidebar(d).text


@report_at_once
def test_a_back_end_that_answers_with_an_error_shows_it_and_try_again_brings_the_folders(
        app, fake, x):
    fake.fail("list_accounts", message="the back end is starting", status=503, times=50)
    d = app().driver
    wait_for(lambda: "the back end is starting" in sidebar(d).text, timeout=20,
             what="the back end's own text")
    assert "The mail back end answered with an error" in sidebar(d).text
    assert "Could not reach" not in sidebar(d).text
    fake.control("POST", "reset", {})
    x.click(d, sidebar(d).find_element(By.CSS_SELECTOR, "[data-part=try-again]"))
    wait_for(lambda: folder_links(d), timeout=15, what="the folders after Try again")


@pytest.fixture
def listener_taken():
    """Holds the sign-in listener's address, as a first copy of the program does."""
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", LISTENER_PORT))
    holder.listen()
    yield
    holder.close()


@report_at_once
def test_a_second_copy_says_that_sign_ins_work_only_in_the_first(
        request, xvfb, tmp_path, backend, listener_taken, x):
    # The app fixture waits for the address to be free; this copy starts
    # while it is held.
    from conftest import _base_env
    from harness import PROGRAM, App

    workdir = tmp_path / "second"
    workdir.mkdir()
    env = _base_env(xvfb, workdir)
    env.update({"TESSARIN_SERVER_HOST": backend.host, "TESSARIN_SERVER_PORT": str(backend.port)})
    run = App(PROGRAM, [], env, workdir)
    try:
        d = run.start().driver
        notice = wait_for(lambda: d.find_element(By.CSS_SELECTOR, "[data-part=listener-failure]"),
                          timeout=20, what="the listener notice")
        assert notice.text == ("Another copy of Tessarin holds the sign-in listener "
                               "(127.0.0.1:8080): sign-ins with Google or Microsoft work only "
                               "in that copy.")
        # It stays where sign-ins start.
        x.click(d, link(d, "Add Account"))
        wait_for(lambda: "Add Account" in d.find_element(By.TAG_NAME, "main").text
                 and d.find_elements(By.CSS_SELECTOR, "main [data-part=listener-failure]"),
                 what="the account form with the notice")
        assert "Failed to bind server to 127.0.0.1:8080" in run.stderr()
    except BaseException:
        run.save_artifacts(request.node.name)
        raise
    finally:
        run.stop()


@report_at_once
def test_a_reply_for_an_account_no_longer_there_is_not_sent(app, fake, x):
    d = app().driver
    open_folder(d)
    open_message(d, 2)
    # The account goes (deleted elsewhere) while its message is on screen.
    fake.control("PUT", "store/accounts", [{"id": "a91d7c35-0e4b-4f28-b6d3-2c5e8f9a1b47",
                                             "name": "Personal",
                                             "email": "alex.morgan@gmail.com"}])
    x.click(d, d.find_element(By.XPATH, "//button[normalize-space(.)='Reply']"))
    wait_for(lambda: d.find_elements(By.TAG_NAME, "textarea"), what="the reply form")
    d.find_element(By.CSS_SELECTOR, 'input[placeholder="recipient@example.com"]').send_keys(
        "someone@x.example")
    x.click(d, d.find_element(By.XPATH, "//button[normalize-space(.)='Send']"))
    status = wait_for(lambda: d.find_element(By.CSS_SELECTOR, "[data-part=send-status]"),
                      what="the send's status")
    assert status.text == "Error: Account not found"
    assert fake.requests("send_email") == []
    # The form stays, and shows the account it would have gone from.
    assert d.find_element(By.CSS_SELECTOR, "main select option").text == \
        f"Account not found ({WORK})"
    assert d.find_element(By.TAG_NAME, "h2").text == "Reply"
