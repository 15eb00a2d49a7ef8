#!/usr/bin/env python3
"""Start to first paint: the program against a bare Qt Widgets window of the same size.

Both are started alternately on one private Xvfb display (the order swapped every round), each
with QUILLSTREAM_REPORT_FIRST_PAINT set; the time is from just before the process is started to
the "first-paint" line it writes on stderr, both read on the monotonic clock. Prints each run,
then the medians and their ratio.

usage: bench_startup.py BUILD_DIR [--runs N] [--display :N]
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

# The program's window size (MainWindow::DEFAULT_WIDTH × DEFAULT_HEIGHT).
WIDTH, HEIGHT = 1360, 868


def start_xvfb(display):
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    lock = "/tmp/.X%s-lock" % display.lstrip(":")
    for _ in range(100):
        if os.path.exists(lock) and xvfb.poll() is None:
            return xvfb
        time.sleep(0.05)
    xvfb.kill()
    sys.exit("bench_startup: Xvfb %s did not start" % display)


def one_run(command, env, timeout=60.0):
    """Milliseconds from the start to the first paint and to the end of the first frame."""
    start = time.monotonic_ns()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    marks = {}
    deadline = time.monotonic() + timeout
    try:
        while len(marks) < 2 and time.monotonic() < deadline:
            line = proc.stderr.readline()
            if not line:
                break
            parts = line.split()
            if len(parts) == 2 and parts[0] in ("first-paint", "first-frame"):
                marks[parts[0]] = (int(parts[1]) - start) / 1e6
    finally:
        # The program ends through its orderly exit, as on a system shutdown.
        proc.send_signal(signal.SIGTERM)
        try:
            proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
    if "first-paint" not in marks:
        sys.exit("bench_startup: %s never painted" % command[0])
    return marks["first-paint"], marks.get("first-frame", float("nan"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--display", default=":173")
    args = parser.parse_args()

    program = os.path.join(args.build_dir, "bin", "quillstream")
    bare = os.path.join(args.build_dir, "bench", "bench_startup_bare_window")
    for path in (program, bare):
        if not os.access(path, os.X_OK):
            sys.exit("bench_startup: %s is missing; build quillstream and "
                     "bench_startup_bare_window first" % path)

    xvfb = start_xvfb(args.display)
    env = dict(os.environ, DISPLAY=args.display, QT_QPA_PLATFORM="xcb",
               QUILLSTREAM_REPORT_FIRST_PAINT="1")
    env.pop("WAYLAND_DISPLAY", None)
    commands = {"bare": [bare, str(WIDTH), str(HEIGHT)], "program": [program]}
    times = {"bare": [], "program": []}
    frames = {"bare": [], "program": []}
    try:
        # One of each first, not counted: the page cache and the font cache warm up.
        for name in ("bare", "program"):
            one_run(commands[name], env)
        for i in range(args.runs):
            order = ("bare", "program") if i % 2 == 0 else ("program", "bare")
            for name in order:
                paint, frame = one_run(commands[name], env)
                times[name].append(paint)
                frames[name].append(frame)
                print("run %2d %-7s first paint %7.1f ms, first frame %7.1f ms"
                      % (i + 1, name, paint, frame), flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()

    bare_median = statistics.median(times["bare"])
    program_median = statistics.median(times["program"])
    print("bare window: median first paint %.1f ms (first frame %.1f ms)"
          % (bare_median, statistics.median(frames["bare"])))
    print("program:     median first paint %.1f ms (first frame %.1f ms)"
          % (program_median, statistics.median(frames["program"])))
    print("ratio (program / bare window): %.2f" % (program_median / bare_median))


if __name__ == "__main__":
    main()
