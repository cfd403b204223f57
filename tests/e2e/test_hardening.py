"""The real program under hostile or failing conditions: what its listener
answers to odd and abusive requests, and what the window shows when the
back end is misnamed, unreachable, stalled or sends outsized folder lists."""
import json
import os
import socket
import threading
import time
from pathlib import Path

from harness import LISTENER_PORT, child_pids, port_in_use, wait_for

OWN_HOST = f"Host: 127.0.0.1:{LISTENER_PORT}\r\n".encode()
SIGN_IN = b"/api/start_oauth_flow1024594664389460135"


def exchange(data, timeout=5.0):
    """Sends raw bytes, returns everything read until the listener closes."""
    with socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=timeout) as s:
        s.sendall(data)
        out = b""
        while True:
            try:
                chunk = s.recv(65536)
            except (socket.timeout, ConnectionResetError):
                break
            if not chunk:
                break
            out += chunk
        return out


def status_of(data, timeout=5.0):
    answer = exchange(data, timeout)
    assert answer.startswith(b"HTTP/1.1 "), answer[:200]
    return int(answer.split(b" ", 2)[1])


def listener_ready(run):
    wait_for(lambda: port_in_use(LISTENER_PORT), what="the listener")


def test_listener_refuses_by_method_host_and_size_before_reading_bodies(app):
    listener_ready(app())
    cases = [
        (b"GET /assets/main.css HTTP/1.1\r\n" + OWN_HOST + b"Connection: close\r\n\r\n", 200),
        (b"GET http://127.0.0.1:8080/assets/main.css HTTP/1.1\r\nHost: x\r\n\r\n", 200),
        (b"POST /settings HTTP/1.1\r\n" + OWN_HOST + b"\r\n", 405),
        (b"TRACE / HTTP/1.1\r\n" + OWN_HOST + b"\r\n", 405),
        (b"CONNECT 127.0.0.1:8080 HTTP/1.1\r\n" + OWN_HOST + b"\r\n", 405),
        (b"BREW / HTTP/1.1\r\n" + OWN_HOST + b"\r\n", 405),
        (b"DELETE / HTTP/1.1\r\n" + OWN_HOST + b"\r\n", 405),
        (b"GET / HTTP/1.1\r\n" + OWN_HOST + OWN_HOST + b"\r\n", 400),
        (b"GET http://evil.example/ HTTP/1.1\r\n" + OWN_HOST + b"\r\n", 403),
        (b"GET / HTTP/1.1\r\nHost: rebound.example:8080\r\n\r\n", 403),
        (b"GET / HTTP/1.1\r\n" + OWN_HOST + b"".join(b"X-%d: 1\r\n" % n for n in range(100)) + b"\r\n",
         431),
        (b"GET / HTTP/1.1\r\n" + OWN_HOST + b"X-Big: " + b"a" * 20000 + b"\r\n\r\n", 431),
        (b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\n" + OWN_HOST + b"\r\n", 414),
        # Only the heads are sent: the answers come without the bodies.
        (b"POST /api/list_accounts15611410262638648859 HTTP/1.1\r\n" + OWN_HOST +
         b"Content-Length: 1073741824\r\n\r\n", 405),
        (b"POST " + SIGN_IN + b" HTTP/1.1\r\n" + OWN_HOST + b"Content-Length: 2000000\r\n\r\n", 413),
        # A line of 8 KiB with its line end is read; a longer one is refused, not dropped.
        (b"GET /assets/main.css HTTP/1.1\r\n" + OWN_HOST + b"X-Long: " + b"a" * 8182 +
         b"\r\nConnection: close\r\n\r\n", 200),
        (b"GET /assets/main.css HTTP/1.1\r\n" + OWN_HOST + b"X-Long: " + b"a" * 8183 +
         b"\r\n\r\n", 431),
        (b"GET / HTTP/1.1\r\n" + OWN_HOST + b"Cookie: " + b"a" * 12000 + b"\r\n\r\n", 431),
        # What a page elsewhere in the browser can send to the sign-in functions: a plain
        # form or text POST (no marker, no JSON type), or the preflight of anything more.
        (b"POST " + SIGN_IN + b" HTTP/1.1\r\n" + OWN_HOST + b"Origin: http://evil.example\r\n"
         b"Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}", 403),
        (b"POST " + SIGN_IN + b" HTTP/1.1\r\n" + OWN_HOST + b"Origin: http://evil.example\r\n"
         b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=b",
         403),
        (b"OPTIONS " + SIGN_IN + b" HTTP/1.1\r\n" + OWN_HOST + b"Origin: http://evil.example\r\n"
         b"Access-Control-Request-Method: POST\r\n"
         b"Access-Control-Request-Headers: x-request-client, content-type\r\n\r\n", 405),
    ]
    for request, status in cases:
        assert status_of(request) == status, request[:80]

    # Two requests in one write get two answers, in order.
    answer = exchange(b"GET /assets/main.css HTTP/1.1\r\n" + OWN_HOST + b"\r\n"
                      b"GET /nothing-here HTTP/1.1\r\n" + OWN_HOST + b"Connection: close\r\n\r\n")
    assert answer.count(b"HTTP/1.1 200 OK") == 2


def test_slow_clients_neither_hold_workers_nor_stay_for_ever(app):
    run = app()
    listener_ready(run)
    slow = []
    for _ in range(12):
        s = socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=15)
        s.sendall(b"GET / HTTP/1.1\r\n")
        slow.append(s)
    stop = threading.Event()

    def dribble():
        n = 0
        while not stop.wait(1.0):
            n += 1
            for s in slow:
                try:
                    s.sendall(b"X-%d: 1\r\n" % n)
                except OSError:
                    pass

    feeder = threading.Thread(target=dribble, daemon=True)
    feeder.start()
    try:
        time.sleep(1.5)
        # A static file is answered at once beside them.
        assert status_of(b"GET /assets/main.css HTTP/1.1\r\n" + OWN_HOST +
                         b"Connection: close\r\n\r\n", timeout=3) == 200
        # Each slow head runs out of time and is answered 408, then closed.
        answer = b""
        while True:
            chunk = slow[0].recv(4096)
            if not chunk:
                break
            answer += chunk
        assert answer.startswith(b"HTTP/1.1 408 ")
    finally:
        stop.set()
        feeder.join()
        for s in slow:
            s.close()


def test_page_requests_on_a_stalled_back_end_leave_the_sign_in_its_own_workers(app, backend):
    """Page renders wait for a stalled back end; the redirect and both sign-in functions are
    answered while every one of them still waits, and pages past the queue are refused at
    once instead of piling up."""
    from test_signin import sign_in_from_the_form

    run = app()
    listener_ready(run)
    # The window's own check_oauth_result carries its secret, which the back end sees.
    sign_in_from_the_form(run.driver, "robin@gmail.com")
    secret = wait_for(lambda: backend.requests("start_oauth_flow"), timeout=20,
                      what="the window's start_oauth_flow")[0]["headers"]["x-sign-in-secret"]
    backend.control("POST", "stall", {"function": "list_accounts"})
    pages = []
    try:
        # More than the page workers (one per core) and their queue of 256 take.
        for _ in range((os.cpu_count() or 4) + 256 + 20):
            s = socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=30)
            s.sendall(b"GET /settings HTTP/1.1\r\n" + OWN_HOST + b"Connection: close\r\n\r\n")
            pages.append(s)
        wait_for(lambda: len(backend.requests("list_accounts")) >= 8, timeout=20,
                 what="the page renders waiting for the back end")
        callback = exchange(b"GET /oauth/callback?state=nobody HTTP/1.1\r\n" + OWN_HOST +
                            b"Connection: close\r\n\r\n")
        assert callback.startswith(b"HTTP/1.1 200 OK") and b"Authorization" not in callback
        check = b'{"state":"nobody"}'
        answer = exchange(b"POST /api/check_oauth_result1024594664389460135 HTTP/1.1\r\n" +
                          OWN_HOST + b"X-Request-Client: tessarin-desktop\r\n"
                          b"X-Sign-In-Secret: " + secret.encode() + b"\r\n"
                          b"Content-Type: application/json\r\nConnection: close\r\n"
                          b"Content-Length: %d\r\n\r\n" % len(check) + check)
        assert answer.startswith(b"HTTP/1.1 500 ") and answer.endswith(
            b'"message":"No authorization code received"}')
        # No page has been answered meanwhile but those refused for want of room.
        answered = []
        for s in pages:
            s.setblocking(False)
            try:
                answered.append(s.recv(64))
            except BlockingIOError:
                pass
            s.setblocking(True)
        assert answered and all(a.startswith(b"HTTP/1.1 503 ") for a in answered), answered[:3]
    finally:
        backend.control("POST", "release", {})
        for s in pages:
            s.close()


def test_a_request_open_while_the_web_view_starts_is_not_inherited(app, backend):
    """A page request held open by a stalled back end across the start of the web view's
    processes: none of those processes holds a TCP socket of the program."""
    backend.control("POST", "stall", {"function": "list_accounts"})
    held = []
    stop = threading.Event()

    def hold():
        while not stop.is_set() and not held:
            try:
                s = socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=30)
            except OSError:
                time.sleep(0.01)
                continue
            s.sendall(b"GET /settings HTTP/1.1\r\n" + OWN_HOST + b"\r\n")
            held.append(s)

    holder = threading.Thread(target=hold, daemon=True)
    holder.start()
    try:
        run = app()
        holder.join(10)
        assert held, "no connection was made while the window started"
        children = child_pids(run.program_pid())
        grandchildren = [g for c in children for g in child_pids(c)]
        assert children, "the web view started no process"
        tcp = tcp_inodes()
        own = socket_inodes(run.program_pid()) & tcp
        assert own, "the program holds no TCP socket"
        for pid in children + grandchildren:
            assert not socket_inodes(pid) & own, f"process {pid} inherited a connection"
    finally:
        stop.set()
        backend.control("POST", "release", {})
        for s in held:
            s.close()


def tcp_inodes():
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            inodes.update(line.split()[9] for line in f)
    return inodes


def socket_inodes(pid):
    found = set()
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("socket:["):
            found.add(target[8:-1])
    return found


def sidebar_text(driver):
    return driver.execute_script("const a = document.querySelector('aside'); return a ? a.innerText : ''")


def main_text(driver):
    return driver.execute_script("return document.body.innerText")


def test_the_listeners_own_address_as_back_end_fails_at_once_with_what_to_do(app):
    run = app(backend=False)
    wait_for(lambda: "Could not reach the mail back end" in sidebar_text(run.driver),
             what="the sidebar's error")
    text = main_text(run.driver)
    assert "this program's own listener" in text and "TESSARIN_SERVER_HOST" in text
    assert "Welcome to Tessarin" not in text
    # Neither the window nor the rendered pages asked the listener.
    assert "Method Not Allowed" not in text


def test_a_failed_account_list_shows_the_failure_not_the_welcome(app, backend):
    backend.control("POST", "fail", {"function": "list_accounts", "status": 200,
                                     "raw_body": "[{\"id\": 1"})
    run = app()
    # It answered, with something that is no account list.
    wait_for(lambda: "The mail back end answered with an error" in main_text(run.driver),
             what="the failure")
    text = main_text(run.driver)
    assert "error deserializing server function results" in text
    assert "Could not reach" not in text
    assert "Welcome to Tessarin" not in text and "Add an email account" not in text


def test_a_back_end_that_accepts_no_connection_gives_an_error_in_the_window(app):
    # A listening socket whose accept queue is full drops new connection
    # attempts without an answer, like a back end that has stalled.
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(0)
    port = holder.getsockname()[1]
    fillers = []
    try:
        for _ in range(3):
            f = socket.socket()
            f.setblocking(False)
            f.connect_ex(("127.0.0.1", port))
            fillers.append(f)
        time.sleep(0.2)
        run = app(env={"TESSARIN_SERVER_HOST": "127.0.0.1", "TESSARIN_SERVER_PORT": port},
                  backend=False)
        wait_for(lambda: "within 10 s" in main_text(run.driver), timeout=30,
                 what="the connect time limit's error")
        text = main_text(run.driver)
        assert "Could not reach the mail back end" in text
        assert f"no connection to the mail back end at http://127.0.0.1:{port}" in text
    finally:
        for f in fillers:
            f.close()
        holder.close()


def folder(n, name, folder_type="Custom"):
    return {"id": n, "name": name, "path": name, "folder_type": folder_type,
            "total_count": 1, "unread_count": 0}


# What the sidebar shows at the top, the middle and the bottom of its
# scrolling area: for each point the folder line there (its indentation,
# name and link) or what else covers it. A line missing from the window
# shows as a spacer.
SEEN_IN_SIDEBAR = """
    const box = document.querySelector('[data-part=account-list]');
    const r = box.getBoundingClientRect();
    return [r.top + 2, r.top + r.height / 2, r.bottom - 16].map(y => {
        const hit = document.elementFromPoint(r.left + 60, y);
        if (!hit) return {what: 'nothing'};
        if (hit.closest('.row-spacer')) return {what: 'spacer'};
        const line = hit.closest('nav > a, nav > div[style]');
        if (!line) return {what: hit.tagName.toLowerCase()};
        return {what: 'line', style: line.getAttribute('style'), href: line.getAttribute('href'),
                name: line.querySelector('span:last-child').textContent};
    });"""


def test_a_deep_path_and_many_folders_are_drawn(app, backend):
    backend.reset(accounts=1)
    deep = "/".join(["a"] * 10000)
    many = [folder(n, f"F{n}") for n in range(2, 20002)]
    body = json.dumps([folder(1, deep, "Inbox")] + many)
    for function in ("list_folders_local", "list_folders"):
        backend.control("POST", "fail", {"function": function, "status": 200, "raw_body": body})
    started = time.monotonic()
    run = app()
    d = run.driver
    # The 10,000 lines of the deep path, then the 20,000 folders.
    lines = 30000
    wait_for(lambda: d.execute_script(
        "return !!document.querySelector('aside nav > [data-spacer=bottom]') && "
        "!document.querySelector('aside nav .fa-arrows-rotate')"), timeout=60,
        what="the windowed tree, synced")
    print(f"\n{lines} folder lines drawn {time.monotonic() - started:.2f} s after the launch "
          "(WebDriver's session included)")
    drawn = d.execute_script("""
        const nav = document.querySelector('aside nav');
        const box = document.querySelector('[data-part=account-list]');
        return {lines: [...nav.querySelectorAll(':scope > a, :scope > div[style]:not(.row-spacer)')]
                    .map(l => l.getBoundingClientRect().height),
                nav: nav.getBoundingClientRect().height,
                scroll: box.scrollHeight, viewport: box.clientHeight,
                navScrolls: nav.scrollHeight > nav.clientHeight};""")
    # Only the lines near the viewport are in the document, each of the
    # fixed height that the spacers count with; the nav itself never scrolls.
    assert 0 < len(drawn["lines"]) < 200
    assert set(drawn["lines"]) == {32}
    assert not drawn["navScrolls"]
    # The scroll range stands for every line (and the nav's padding).
    assert drawn["nav"] == lines * 32 + 8
    assert drawn["scroll"] >= lines * 32

    def scrolled(to, expect):
        d.execute_script("document.querySelector('[data-part=account-list]')"
                         ".scrollTop = arguments[0]", to)
        return wait_for(lambda: (lambda seen: seen if expect(seen) else None)(
            d.execute_script(SEEN_IN_SIDEBAR)), what=f"the lines at {to} px")

    def all_lines(seen):
        return all(s["what"] == "line" for s in seen)

    # At the top the account's name comes first, then the deep path.
    seen = scrolled(0, lambda seen: all(s["what"] == "line" for s in seen[1:]))
    assert seen[0]["what"] != "spacer"
    assert seen[1]["name"] == "a"
    # The folder at the end of the deep path, with the deepest indentation.
    nav_top = d.execute_script(
        "return document.querySelector('aside nav').getBoundingClientRect().top - "
        "document.querySelector('[data-part=account-list]').getBoundingClientRect().top")
    seen = scrolled(nav_top + 4 + 9999 * 32, all_lines)
    assert seen[0]["href"].endswith("/folder/1")
    assert seen[0]["style"] == f"padding-left: min({12 + 16 * 255}px, 100% - 7rem)"
    # A jump into the middle and to the end: what is in view is drawn.
    seen = scrolled(nav_top + 4 + 20000 * 32, all_lines)
    assert seen[0]["name"] == "F10002"
    seen = scrolled(drawn["scroll"], all_lines)
    assert seen[-1]["name"] == "F20001"
    assert seen[-1]["style"] == "padding-left: min(12px, 100% - 7rem)"
    assert not run.has_exited()


def test_icons_come_from_the_programs_own_assets(app):
    run = app()
    links = wait_for(lambda: run.driver.execute_script(
        "return [...document.head.querySelectorAll('link[rel=stylesheet]')].map(l => l.getAttribute('href'))"),
        what="the stylesheet links")
    assert "/assets/fontawesome/css/all.min.css" in links
    assert not any(link.startswith("http") for link in links)
    wait_for(lambda: run.driver.execute_script("return document.querySelector('i.fa-solid') !== null"),
             what="an icon")
    # The network namespace of the tests has no way out: the font can only
    # have come from the listener.
    wait_for(lambda: run.driver.execute_script(
        "return document.fonts.check('900 16px \"Font Awesome 6 Free\"') && "
        "[...document.fonts].some(f => f.family.includes('Font Awesome 6 Free') && f.status === 'loaded')"),
        timeout=15, what="the icon font to load")
    family = run.driver.execute_script(
        "return getComputedStyle(document.querySelector('i.fa-solid')).fontFamily")
    assert "Font Awesome 6 Free" in family
