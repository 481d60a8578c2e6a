#!/usr/bin/env python3
"""Runs a command on an X display of its own: own_display.py WxHxD command [args...]

xvfb-run -a picks its display number by looking for a free lock file, so two journeys that
start at the same moment can pick the same number; the second one's Xvfb then fails, and its
app meets the first one's display with the wrong cookie ("Authorization required ... cannot
open display"). Here Xvfb chooses the number itself (-displayfd) and the cookie matches any
number, so no choice is shared. The display listens on no TCP port and accepts only holders
of the cookie; it ends with the command, whose exit status this script returns.
"""
import os
import secrets
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time

FAMILY_WILD = 0xFFFF  # an Xauthority entry for every address and display number
START_BOUND_S = 120   # a loaded machine may take long to start a server


def xauthority_entry(cookie):
    def counted(data):
        return struct.pack(">H", len(data)) + data
    return struct.pack(">H", FAMILY_WILD) + counted(b"") + counted(b"") + counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie)


def read_display_number(fd, server):
    text = b""
    deadline = time.monotonic() + START_BOUND_S
    while not text.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or server.poll() is not None:
            raise SystemExit("own_display: Xvfb did not start")
        ready, _, _ = select.select([fd], [], [], min(left, 1.0))
        if ready:
            chunk = os.read(fd, 64)
            if not chunk:
                raise SystemExit("own_display: Xvfb did not start")
            text += chunk
    return int(text.strip())


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__.splitlines()[0])
    screen, command = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="zuvo-display-") as folder:
        auth = os.path.join(folder, "Xauthority")
        with open(auth, "wb") as f:
            f.write(xauthority_entry(secrets.token_bytes(16)))
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-auth", auth],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        try:
            number = read_display_number(read_end, server)
            env = dict(os.environ, DISPLAY=f":{number}", XAUTHORITY=auth)
            child = subprocess.Popen(command, env=env)
            # CTest's timeout and Ctrl-C reach this script; pass them on and still clean up.
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(sig, lambda s, _frame: child.send_signal(s))
            return child.wait()
        finally:
            os.close(read_end)
            if server.poll() is None:
                server.terminate()
                try:
                    server.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()


if __name__ == "__main__":
    sys.exit(main())
