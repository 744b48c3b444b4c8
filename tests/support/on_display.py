#!/usr/bin/env python3
"""Runs a test program on an X server of its own, for what only a display
shows: there the window's composition draws a web view's page, which
offscreen is painted with the widgets.

    on_display.py [--screen=WIDTHxHEIGHT] PROGRAM [ARGUMENTS...]

Xvfb picks a display number no other server holds (-displayfd) and listens
on no network; its screen is 1280x800 unless given (a run scaled by two
needs twice that to give its windows as much room). The program gets it
with QT_QPA_PLATFORM=xcb, and its exit status is this script's; a program
that ended by a signal ends this script by the same signal, for ctest to
tell its crash from a failure.
"""

import os
import socket
import subprocess
import sys
import tempfile
import time

from signal_ending import end_by_signal


def answers(server, number):
    """Whether the display takes a connection (a loaded machine was seen to
    leave a client unanswered right after Xvfb gave its number); a minute
    only bounds a server that never does."""
    deadline = time.monotonic() + 60
    while server.poll() is None and time.monotonic() < deadline:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            try:
                client.connect(f"/tmp/.X11-unix/X{number}")
                return True
            except OSError:
                time.sleep(0.1)
    return False


def main():
    arguments = sys.argv[1:]
    screen = "1280x800"
    if arguments and arguments[0].startswith("--screen="):
        screen = arguments.pop(0).split("=", 1)[1]
    if not arguments:
        sys.exit(__doc__)
    with tempfile.TemporaryFile(mode="w+") as log:
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                   "-screen", "0", f"{screen}x24"],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_end,))
        os.close(write_end)
        try:
            with os.fdopen(read_end) as numbers:
                number = numbers.readline().strip()  # written once the server listens
            if not number.isdigit() or not answers(server, number):
                server.terminate()
                server.wait()
                log.seek(0)
                sys.exit(f"Xvfb did not start (status {server.returncode}): {log.read()[-500:]}")
            environment = dict(os.environ, DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb")
            status = subprocess.run(arguments, env=environment).returncode
        finally:
            server.terminate()
            server.wait()
    if status < 0:
        end_by_signal(-status)
    sys.exit(status)


if __name__ == "__main__":
    main()
