"""The real program: what start-up logs and renders, and what its local
listener on 127.0.0.1:8080 answers."""
import http.client
import os
import re
import subprocess

from fontTools.ttLib import TTFont

from harness import LISTENER_PORT, PROGRAM, REPO, port_in_use, wait_for

SSR_LINE = "[SSR] App component rendering on server"


def ssr_lines(run):
    return [line for line in run.stderr().splitlines() if line == SSR_LINE]


def request(method, path, host=f"127.0.0.1:{LISTENER_PORT}"):
    conn = http.client.HTTPConnection("127.0.0.1", LISTENER_PORT, timeout=30)
    try:
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", host)
        conn.putheader("Content-Length", "0")
        conn.endheaders()
        resp = conn.getresponse()
        return resp.status, resp.getheader("Content-Type"), resp.read().decode(errors="replace")
    finally:
        conn.close()


def stylesheet_links(driver):
    return driver.execute_script(
        "return [...document.head.querySelectorAll('link[rel=stylesheet]')].map(l => l.getAttribute('href'))")


def test_start_up_logs_its_data_dir_renders_app_once_and_links_the_stylesheets(app, tmp_path):
    data_dir = tmp_path / "chosen dir"
    run = app(args=["--data-dir", data_dir], env={"TESSARIN_DATA_DIR": "/elsewhere"})
    links = wait_for(lambda: len(stylesheet_links(run.driver)) == 3 and stylesheet_links(run.driver),
                     what="the three stylesheet links")
    assert links == ["/assets/tailwind.css", "/assets/main.css",
                     "/assets/fontawesome/css/all.min.css"]
    started = [line for line in run.stdout().splitlines() if "starting tessarin" in line]
    assert len(started) == 1
    assert started[0].split(" ", 1)[1].strip() == f"INFO tessarin::main: starting tessarin data_dir={data_dir}"
    assert ssr_lines(run) == [SSR_LINE]
    # The local stylesheets are served to the window (they may still be loading).
    wait_for(lambda: run.driver.execute_script(
        "return getComputedStyle(document.querySelector('.resize-handle-v')).cursor") == "col-resize",
        what="main.css to apply")


def test_every_icon_class_of_the_sources_has_its_rule_and_its_glyph():
    # The committed icon stylesheet and font hold only what src/ named when
    # `make icons` last ran: an icon added since would draw nothing.
    icons = REPO / "assets" / "fontawesome"
    css = (icons / "css" / "all.min.css").read_text()
    named = set()
    for path in (REPO / "src").rglob("*.[ch]*"):
        # Not the font's own file name in its address.
        named.update(re.findall(r"\b(fa-[a-z0-9-]+)\b(?![.\w-])", path.read_text()))
    assert {"fa-solid", "fa-inbox", "fa-folder"} <= named
    classes = set(re.findall(r"\.(fa-[a-z0-9-]+)", css))
    assert sorted(named - classes) == []
    glyphs = {int(code, 16) for code in re.findall(r'content:"\\(f[0-9a-f]+)"', css)}
    cmap = TTFont(icons / "webfonts" / "fa-solid-900.woff2").getBestCmap()
    assert sorted(hex(g) for g in glyphs - cmap.keys()) == []


def test_listener_renders_pages_and_refuses_what_it_must_not_answer(app):
    run = app()
    wait_for(lambda: port_in_use(LISTENER_PORT), what="the listener")
    wait_for(lambda: len(ssr_lines(run)) == 1, what="the window's render")

    status, ctype, body = request("GET", "/settings")
    assert (status, ctype) == (200, "text/html; charset=utf-8")
    assert body.startswith("<!DOCTYPE html>") and "Tessarin" in body
    wait_for(lambda: len(ssr_lines(run)) == 2, what="one more [SSR] line")

    assert request("POST", "/api/list_accounts15611410262638648859")[0] == 405
    assert request("GET", "/oauth/callback")[::2] == (
        400, "Failed to deserialize query string: missing field `state`")
    assert request("GET", "/oauth/callback?state=a&state=b")[::2] == (
        400, "Failed to deserialize query string: duplicate field `state`")

    # Paths that climb out of the served folders never reach a file there.
    for path in ("/assets/../../../../etc/passwd", "/assets/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                 "/../../../../etc/passwd"):
        status, _, body = request("GET", path)
        assert "root:" not in body, path
    assert request("GET", "/settings", host="rebound.example:8080")[0] == 403


def test_a_second_instance_keeps_its_window_without_the_listener(app, xvfb, tmp_path, monkeypatch):
    import conftest

    env = {k: v for k, v in os.environ.items() if not k.startswith("TESSARIN_")}
    env.update(DISPLAY=xvfb.display, NO_COLOR="1", HOME=str(tmp_path))
    # The first instance only has to hold the port; it runs outside WebDriver.
    with open(tmp_path / "first.log", "w") as first_log:
        first = subprocess.Popen([str(PROGRAM), "--data-dir", str(tmp_path / "first")],
                                 env=env, stdout=first_log, stderr=first_log)
        try:
            wait_for(lambda: port_in_use(LISTENER_PORT), timeout=20, what="the first instance's listener")
            # The fixture normally waits for the port to be free first.
            monkeypatch.setattr(conftest, "port_bindable", lambda port: True)
            second = app(args=["--data-dir", tmp_path / "second"])
            wait_for(lambda: "Failed to bind server to 127.0.0.1:8080: Address already in use"
                     in second.stderr(), timeout=15, what="the bind failure")
            wait_for(lambda: "Tessarin" in second.driver.execute_script("return document.body.innerText"),
                     what="the interface in the second window")
            assert not second.has_exited()
        finally:
            first.kill()
            first.wait()
