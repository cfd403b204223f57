#!/usr/bin/python3
"""Runs the program under test on behalf of WebKitWebDriver.

The driver starts the binary named in the session's capabilities; this
launcher is that binary. It starts the real program (first argument) with the
remaining arguments, records the program's pid and exit status in the
directory named by TESSARIN_E2E_RUN_DIR so that tests can check how the
program ended, and takes the program down with it if the driver kills it.
"""
import ctypes
import os
import signal
import subprocess
import sys

PR_SET_PDEATHSIG = 1


def _die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def main():
    run_dir = os.environ["TESSARIN_E2E_RUN_DIR"]
    child = subprocess.Popen(sys.argv[1:], preexec_fn=_die_with_parent)
    with open(os.path.join(run_dir, "pid"), "w") as f:
        f.write(str(child.pid))
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda s, _frame: child.send_signal(s))
    status = child.wait()
    # A negative status is death by signal, as subprocess reports it.
    tmp = os.path.join(run_dir, "status.tmp")
    with open(tmp, "w") as f:
        f.write(str(status))
    os.replace(tmp, os.path.join(run_dir, "status"))
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
