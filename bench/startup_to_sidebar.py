#!/usr/bin/python3
"""Start-up to the painted sidebar, against a bare WebKitGTK window as the floor.

Each run launches the real program, as a user starts it, under Xvfb against
the fake mail back end holding 2 accounts, and in the same run, interleaved
(the order alternates), a bare web view (bench/bare_webview.c: one GTK window
of the program's size loading one HTML string). All times are from the
launch:

  window mapped   the first top-level window mapped on the screen
  trees in DOM    the page has applied the message that draws both folder
                  trees (bench/patch_probe.c, preloaded into the program,
                  sees when each message handed to the page is done, and
                  when the page that carried one in itself says "ready"); a
                  long tree draws only the lines in view, so each tree is
                  known by a folder near its top. A page that holds the
                  trees as markup may paint them before it says "ready", so
                  "trees in DOM to painted" can be below zero
  painted         the first frame after which the screen no longer changes
                  for QUIET seconds (bench/screen_watch.c reports every change
                  of the screen through the X DAMAGE extension)

The bare web view has no trees; its painted time is its visually complete
time, the floor the program is measured against. A second floor is the same
bare window showing the program's own painted page as a static file: the
page's document as the program left it once both trees were drawn (taken
once, through WebDriver, before the runs), without its scripts and with its
stylesheets and fonts read from the build's assets. What the program takes
beyond it is its own start: the process, the bridge, the messages. The summary lines give the
medians and their ratio, and the median of each round's ratio. A second case seeds 1,000 folders per account.
Last, the whole process tree's memory (PSS of each process after 8 s) of the
program and of the bare web view, in interleaved rounds: a library page that
other WebKit processes on the machine map too is shared out among them, so
one reading moves with whatever else runs, and the figure is the median of
the rounds' differences.

    /usr/bin/python3 bench/startup_to_sidebar.py [--runs N] [--large-runs N]
        [--build DIR] [--bare-page FILE] [--memory-runs N] [--no-memory]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

from bench_harness import PERSONAL, REPO, WORK, Bench, ScreenWatch, program_env, wait_for
from harness import LISTENER_PORT, port_in_use

ACCOUNTS = (WORK, PERSONAL)
FOLDERS_PER_ACCOUNT = 50
LARGE_FOLDERS_PER_ACCOUNT = 1000
QUIET = 1.0  # seconds without a change of the screen that end a run
RUN_LIMIT = 20.0  # seconds a run may take before it is a failure
MEMORY_AFTER = 8.0
RATIO_GOAL = 1.05
LARGE_GOAL_MS = 600
MEMORY_GOAL_MB = 30
DUMP = None  # --dump DIR: the program's screen after each change


def marker_folder(account):
    # Unique to its account, so the probe can tell the two trees apart; the
    # second line of its tree, drawn however long the tree is.
    return f"Marker folder {account[:8]}"


def seed(fake, per_account):
    fake.control("POST", "reset", {"accounts": 2})
    for account in ACCOUNTS:
        folders = []
        for n in range(per_account):
            # A mix of top-level folders and nested ones, as real accounts have.
            name = f"Projects/Project {n}" if n % 3 == 0 else f"Folder {n}"
            if n == 1:
                name = marker_folder(account)
            folders.append({"name": "INBOX" if n == 0 else name,
                            "folder_type": "Inbox" if n == 0 else "Custom",
                            "total_count": 3, "unread_count": n % 2})
        fake.control("PUT", "store/folders", {"account_id": account, "folders": folders})


def capture_painted_page(bench, program, env, workdir, assets):
    """The program's document once both trees are drawn, as a static page."""
    app = bench.launch(program, workdir=workdir, env=env)
    d = app.driver
    markers = [marker_folder(a) for a in ACCOUNTS]
    wait_for(lambda: d.execute_script(
        "return arguments[0].every(m => document.body.textContent.includes(m))", markers),
        timeout=RUN_LIMIT, what="both trees in the captured page")
    time.sleep(QUIET)
    html = d.execute_script("return '<!DOCTYPE html>' + document.documentElement.outerHTML")
    bench.stop_app(app)
    wait_for(lambda: not port_in_use(LISTENER_PORT), timeout=15, what="port 8080 to be free")
    html = re.sub(r"<script\b[^>]*>.*?</script>", "", html, flags=re.S)
    return html.replace('="/assets/', f'="{assets.as_uri()}/')


def applied_trees(probe_log):
    """When the page had applied the message that completed both trees, or None."""
    if not probe_log.exists():
        return None, None
    seen, first = set(), None
    for line in probe_log.read_text().splitlines():
        _, _start, end, _size, markers = line.split()
        end = float(end)
        if first is None:
            first = end
        if markers != "-":
            seen.update(markers.split(","))
        if len(seen) == len(ACCOUNTS):
            return first, end
    return first, None


def one_run(kind, command, env, tools, workdir):
    """Launches `command`, waits for its screen to settle, answers phase times in ms."""
    probe_log = workdir / "probe.log"
    env = dict(env)
    if kind != "bare":
        env.update(LD_PRELOAD=str(tools / "patch_probe.so"), PATCH_PROBE_LOG=str(probe_log),
                   PATCH_PROBE_MARKERS=",".join(marker_folder(a) for a in ACCOUNTS))
    if DUMP and kind != "bare":
        env["SCREEN_WATCH_DUMP"] = str(DUMP)
    watch = ScreenWatch(tools / "screen_watch", env)
    try:
        with open(workdir / f"{kind}.log", "w") as out:
            started = time.monotonic() * 1000
            proc = subprocess.Popen(command, env=env, cwd=workdir, stdout=out,
                                    stderr=subprocess.STDOUT)
        try:
            trees = first_patch = None
            while True:
                time.sleep(0.02)
                watch.poll()
                now = time.monotonic() * 1000
                if now - started > RUN_LIMIT * 1000:
                    raise RuntimeError(f"{kind}: the screen did not settle; see {workdir}")
                if proc.poll() is not None:
                    raise RuntimeError(f"{kind} exited with {proc.returncode}; see {workdir}")
                if kind != "bare":
                    first_patch, trees = applied_trees(probe_log)
                    if trees is None:
                        continue
                # Painted: the last change, once the screen has kept still for
                # QUIET, also since the trees were in. Changes before the
                # window is mapped are the previous run's window going away. A
                # page that holds the trees as markup can paint them before its
                # bridge says "ready", which is when the probe sees them.
                if not watch.maps or watch.damage[-1:] < watch.maps[:1]:
                    continue
                last = watch.damage[-1]
                if now - last >= QUIET * 1000 and (trees is None or now - trees >= QUIET * 1000):
                    break
        finally:
            proc.kill()
            proc.wait()
    finally:
        watch.stop()
    if kind != "bare":
        wait_for(lambda: not port_in_use(LISTENER_PORT), timeout=15, what="port 8080 to be free")
    run = {"mapped": watch.maps[0] - started, "painted": watch.damage[-1] - started,
           "changes": [round(at - started) for at in watch.damage if at >= watch.maps[0]]}
    if kind != "bare":
        run.update(first_patch=first_patch - started, trees=trees - started,
                   messages=[(round(float(start) - started), round(float(end) - started),
                              int(size))
                             for _, start, end, size, _ in
                             (line.split() for line in probe_log.read_text().splitlines())])
    return run


def process_tree(root):
    """The pids of `root` and all its descendants."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry.name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_kb(pid):
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


def memory_run(kind, command, env, workdir):
    """PSS of each process of the tree after MEMORY_AFTER seconds: [(name, kB)]."""
    with open(workdir / f"{kind}-memory.log", "w") as out:
        proc = subprocess.Popen(command, env=env, cwd=workdir, stdout=out,
                                stderr=subprocess.STDOUT)
    try:
        time.sleep(MEMORY_AFTER)
        if proc.poll() is not None:
            raise RuntimeError(f"{kind} exited with {proc.returncode}; see {workdir}")
        found = []
        for pid in process_tree(proc.pid):
            try:
                name = Path(f"/proc/{pid}/comm").read_text().strip()
                found.append((name, pss_kb(pid)))
            except OSError:
                continue
    finally:
        proc.kill()
        proc.wait()
    if kind != "bare":
        wait_for(lambda: not port_in_use(LISTENER_PORT), timeout=15, what="port 8080 to be free")
    return found


def total_mb(found):
    return sum(kb for _, kb in found) / 1024


def median_of(runs, key):
    return statistics.median(r[key] for r in runs)


def per_round(runs, others):
    """The median of each round's ratio of painted times: steadier than the
    ratio of the medians, since a round's runs follow one another closely."""
    return statistics.median(a["painted"] / b["painted"] for a, b in zip(runs, others))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--large-runs", type=int, default=5)
    parser.add_argument("--build", default=os.environ.get("TESSARIN_BUILD_DIR", REPO / "build"))
    parser.add_argument("--bare-page", help="HTML file for the bare web view to load")
    parser.add_argument("--memory-runs", type=int, default=3)
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--verbose", action="store_true",
                        help="print when each run's screen changed")
    parser.add_argument("--compare", metavar="PROGRAM",
                        help="another build of the program (with its assets beside it) to run "
                             "interleaved with the two others, e.g. the one before a change")
    parser.add_argument("--dump", help="write the program's screen after each change to DIR")
    parser.add_argument("--no-static", action="store_true",
                        help="leave out the bare window showing the program's painted page")
    args = parser.parse_args()
    with_static = not args.no_static
    global DUMP
    DUMP = Path(args.dump).resolve() if args.dump else None
    build = Path(args.build).resolve()
    program = build / "tessarin"
    tools = build / "bench"
    for needed in (program, tools / "bare_webview", tools / "screen_watch",
                   tools / "patch_probe.so"):
        if not needed.exists():
            sys.exit(f"{needed} is not built (targets tessarin bare_webview screen_watch "
                     "patch_probe)")
    bare = [str(tools / "bare_webview")] + ([str(Path(args.bare_page).resolve())]
                                            if args.bare_page else [])

    with Bench("startup_to_sidebar", keep=False) as bench:
        tmp, fake = bench.tmp, bench.fake
        counter = iter(range(1_000_000))
        compared = []

        def fresh_env():
            workdir = tmp / f"run{next(counter)}"
            env = program_env(bench.xvfb.display, workdir, fake.port, HOME=str(workdir),
                              XDG_CACHE_HOME=str(workdir / "cache"),
                              XDG_DATA_HOME=str(workdir / "share"), TESSARIN_LOG="warn",
                              # Overlay scrollbars fade out for a second after the
                              # content first overflows; that is no part of the start.
                              GTK_OVERLAY_SCROLLING="0")
            return env, workdir

        def bare_env():
            env, workdir = fresh_env()
            # As the program itself does on a machine without a GPU.
            if not any(Path("/dev/dri").glob("renderD*")):
                env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
            return env, workdir

        static_page = None
        if with_static:
            seed(fake, FOLDERS_PER_ACCOUNT)
            env, workdir = fresh_env()
            static_page = tmp / "painted_page.html"
            static_page.write_text(capture_painted_page(bench, program, env, workdir,
                                                        build / "assets"))
        statics = []

        def timed(label, per_account, runs, with_bare):
            seed(fake, per_account)
            mine, floor = [], []
            kinds = ["program"] + (["bare"] if with_bare else [])
            kinds += ["static"] if with_bare and static_page else []
            kinds += ["compared"] if args.compare else []
            for n in range(runs):
                # Each kind goes first as often as the others.
                order = kinds[n % len(kinds):] + kinds[:n % len(kinds)]
                for kind in order:
                    if kind not in ("bare", "static"):
                        env, workdir = fresh_env()
                        command = [str(program if kind == "program" else args.compare)]
                        run = one_run(kind, command, env, tools, workdir)
                        (mine if kind == "program" else compared).append(run)
                        print(f"{label} run {n + 1}: {kind} mapped {run['mapped']:.0f} ms, first "
                              f"patch applied {run['first_patch']:.0f} ms, trees in DOM "
                              f"{run['trees']:.0f} ms, painted {run['painted']:.0f} ms",
                              flush=True)
                        if args.verbose:
                            print(f"  screen changes at {run['changes']} ms", flush=True)
                            print("  messages applied (sent, done, bytes): "
                                  f"{run['messages']}", flush=True)
                    elif kind == "static":
                        env, workdir = bare_env()
                        run = one_run("bare", [bare[0], str(static_page)], env, tools, workdir)
                        statics.append(run)
                        print(f"{label} run {n + 1}: bare window with the painted page mapped "
                              f"{run['mapped']:.0f} ms, painted {run['painted']:.0f} ms",
                              flush=True)
                    else:
                        env, workdir = bare_env()
                        run = one_run(kind, bare, env, tools, workdir)
                        floor.append(run)
                        print(f"{label} run {n + 1}: bare web view mapped "
                              f"{run['mapped']:.0f} ms, painted {run['painted']:.0f} ms",
                              flush=True)
                        if args.verbose:
                            print(f"  screen changes at {run['changes']} ms", flush=True)
            return mine, floor

        mine, floor = timed(f"{len(ACCOUNTS)}x{FOLDERS_PER_ACCOUNT}", FOLDERS_PER_ACCOUNT,
                            args.runs, True)
        large = []
        if args.large_runs:
            large, _ = timed(f"{len(ACCOUNTS)}x{LARGE_FOLDERS_PER_ACCOUNT}",
                             LARGE_FOLDERS_PER_ACCOUNT, args.large_runs, False)
        memory = []
        if not args.no_memory:
            seed(fake, FOLDERS_PER_ACCOUNT)
            kinds = ["program", "bare"] + (["compared"] if args.compare else [])
            commands = {"program": [str(program)], "bare": bare, "compared": [args.compare]}
            for n in range(args.memory_runs):
                found = {}
                for kind in kinds[n % len(kinds):] + kinds[:n % len(kinds)]:
                    env, workdir = bare_env() if kind == "bare" else fresh_env()
                    found[kind] = memory_run(kind, commands[kind], env, workdir)
                memory.append(found)
                print(f"memory run {n + 1}: " + ", ".join(
                    f"{kind} {total_mb(found[kind]):.1f} MB" for kind in kinds), flush=True)

    painted, floor_painted = median_of(mine, "painted"), median_of(floor, "painted")
    print()
    if compared:
        small = compared[:len(mine)]
        print(f"compared program {args.compare}, {len(ACCOUNTS)} accounts x "
              f"{FOLDERS_PER_ACCOUNT} folders, medians of {len(small)}: window mapped "
              f"{median_of(small, 'mapped'):.0f} ms, trees in DOM {median_of(small, 'trees'):.0f} "
              f"ms, painted {median_of(small, 'painted'):.0f} ms; trees in DOM to painted "
              f"{statistics.median(r['painted'] - r['trees'] for r in small):.0f} ms; ratio to "
              f"the bare web view {median_of(small, 'painted') / floor_painted:.2f}")
        if large:
            big = compared[len(mine):]
            print(f"compared program, {len(ACCOUNTS)} accounts x {LARGE_FOLDERS_PER_ACCOUNT} "
                  f"folders, medians of {len(big)}: trees in DOM {median_of(big, 'trees'):.0f} "
                  f"ms, painted {median_of(big, 'painted'):.0f} ms")
    print(f"{len(ACCOUNTS)} accounts x {FOLDERS_PER_ACCOUNT} folders, medians of {len(mine)}: "
          f"window mapped {median_of(mine, 'mapped'):.0f} ms (bare "
          f"{median_of(floor, 'mapped'):.0f} ms), first patch applied "
          f"{median_of(mine, 'first_patch'):.0f} ms, trees in DOM {median_of(mine, 'trees'):.0f} "
          f"ms, painted {painted:.0f} ms; trees in DOM to painted "
          f"{statistics.median(r['painted'] - r['trees'] for r in mine):.0f} ms")
    if large:
        print(f"{len(ACCOUNTS)} accounts x {LARGE_FOLDERS_PER_ACCOUNT} folders, medians of "
              f"{len(large)}: window mapped {median_of(large, 'mapped'):.0f} ms, first patch "
              f"applied {median_of(large, 'first_patch'):.0f} ms, trees in DOM "
              f"{median_of(large, 'trees'):.0f} ms, painted {median_of(large, 'painted'):.0f} ms "
              f"(goal <= {LARGE_GOAL_MS} ms)")
    if memory:
        def above_bare(found, kind="program"):
            return total_mb(found[kind]) - total_mb(found["bare"])

        if compared:
            above = [above_bare(found, "compared") for found in memory]
            print(f"compared program, memory above the bare web view: "
                  f"{statistics.median(above):.1f} MB, median of {len(above)} rounds "
                  f"({min(above):.1f} to {max(above):.1f})")
        # The round whose difference is the median, shown process by process.
        memory.sort(key=above_bare)
        middle = memory[len(memory) // 2]
        for label, found in (("program", middle["program"]), ("bare web view", middle["bare"])):
            parts = ", ".join(f"{name} {kb / 1024:.1f}" for name, kb in found)
            print(f"memory after {MEMORY_AFTER:.0f} s, {label}: "
                  f"{total_mb(found):.1f} MB PSS ({parts})")
        above = [above_bare(found) for found in memory]
        print(f"memory above the bare web view: {statistics.median(above):.1f} MB, median of "
              f"{len(above)} rounds ({min(above):.1f} to {max(above):.1f}; goal <= "
              f"{MEMORY_GOAL_MB} MB)")
    print(f"startup: painted {painted:.0f} ms, bare web view {floor_painted:.0f} ms, "
          f"ratio {painted / floor_painted:.2f}")
    if statics:
        static_painted = median_of(statics, "painted")
        print(f"startup: bare window with the program's painted page {static_painted:.0f} ms "
              f"(ratio to the bare web view {static_painted / floor_painted:.2f}); program's "
              f"ratio to it {painted / static_painted:.2f}")
        if compared:
            print(f"compared program's ratio to it "
                  f"{median_of(compared[:len(mine)], 'painted') / static_painted:.2f}")
    pairs = [f"program / bare web view {per_round(mine, floor):.3f}"]
    if statics:
        pairs += [f"program / static page {per_round(mine, statics):.3f}",
                  f"static page / bare web view {per_round(statics, floor):.3f}"]
    if compared:
        small = compared[:len(mine)]
        pairs += [f"program / compared {per_round(mine, small):.3f}",
                  f"compared / bare web view {per_round(small, floor):.3f}"]
        if statics:
            pairs.append(f"compared / static page {per_round(small, statics):.3f}")
    print("startup, median of each round's ratio: " + ", ".join(pairs))


if __name__ == "__main__":
    main()
