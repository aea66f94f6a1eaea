#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Opening a note of 2 KB, 100 KB and 2 MB, Tessary beside CherryTree: the
same note (bench/notes_corpus.py, words a spelling dictionary mostly does
not know) in a database of its own and in a CherryTree document.

Each program is started on it on a virtual X server and left until it is
idle (its processor time grows by less than 20 ms in half a second); the
processor time of the process until then is its cost, start-up included
(the 2 KB row shows what start-up alone costs), on a later start: each
program is started once on its copy before the runs.  Before anything is timed,
Tessary's window (in a process of its own, offscreen) must show the
note's text, which must be CherryTree's text of it too (its own export),
and that run gives the longest time the window's event loop was kept
waiting while the note loaded and was spell-checked.

    /usr/bin/python3 bench/open_long_note.py --tessary build/launcher/Tessary [--runs 3]
        [--before OTHER/launcher/Tessary]

--before times another build of Tessary too (an earlier one, say), with
spell check on, in the same runs.
"""

import argparse
import json
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from notes_corpus import write_both  # noqa: E402  (after the path)

SOURCE = pathlib.Path(__file__).resolve().parents[1]
SIZES = {"2 KB": 2_000, "100 KB": 100_000, "2 MB": 2_000_000}
# CherryTree checks no spelling unless asked to; Tessary does unless asked not to.
NO_SPELLING = "Tessary, no spell check"
PROGRAMS = ("Tessary", NO_SPELLING, "CherryTree")
BEFORE = "Tessary --before"
TURN_SPELLING_OFF = (
    "from PyQt5 import QtCore\n"
    "s = QtCore.QSettings(QtCore.QSettings.IniFormat, QtCore.QSettings.UserScope,"
    " 'Tessary', 'Tessary')\n"
    "s.setValue('preferences/spellCheck', False)\n"
    "s.sync()\n")
TICKS = os.sysconf("SC_CLK_TCK")


def words(text):
    return " ".join(text.split())


def processor_time(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime, all threads


def until_idle(command, environment, limit_s=120):
    """(processor seconds, wall seconds) of `command` until it is idle."""
    begin = time.perf_counter()
    process = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        last, quiet_since, spent = 0.0, None, 0.0
        while time.perf_counter() - begin < limit_s:
            time.sleep(0.1)
            if process.poll() is not None:
                sys.exit(f"{command[0]} ended ({process.returncode}) before it was idle")
            spent = processor_time(process.pid)
            now = time.perf_counter()
            if spent - last > 0.02 or quiet_since is None:
                last, quiet_since = spent, now
            elif now - quiet_since >= 0.5:
                return last, quiet_since - begin
        sys.exit(f"{command[0]} was not idle after {limit_s} s")
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait()


def window_child(database):
    """Tessary's window on `database`: the text it shows, and the longest
    wait of its event loop from the moment it was shown until it is idle."""
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    sys.path.insert(0, str(SOURCE / "bench"))
    sys.path.insert(0, str(SOURCE / "component"))
    from notes_window import event_loop_waits, open_window, private_home
    work = private_home("tessary-open-bench-")
    shutil.copy(database, work / "notes.db")
    from PyQt5 import QtCore, QtWidgets
    app = QtWidgets.QApplication(["open-bench"])
    window = open_window(app, work / "notes.db")
    waits, ticker = event_loop_waits()
    state = {"cpu": time.thread_time()}

    def check():
        cpu = time.thread_time()
        if cpu - state["cpu"] < 0.02:
            app.quit()
        state["cpu"] = cpu

    idle = QtCore.QTimer(interval=500, timeout=check)
    idle.start()
    app.exec_()
    print(json.dumps({"text": window.ui.editor.toPlainText(), "longest_wait": max(waits)}))
    window.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tessary", required=True)
    parser.add_argument("--cherrytree", default=shutil.which("cherrytree"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--before", help="another Tessary launcher, timed beside")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        window_child(options.child)
        return
    if not options.cherrytree:
        sys.exit("CherryTree is needed (Debian: apt-get install cherrytree)")
    work = pathlib.Path(tempfile.mkdtemp(prefix="tessary-open-bench-"))
    display = ":%d" % (190 + os.getpid() % 100)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if subprocess.run(["xdpyinfo", "-display", display], capture_output=True,
                              check=False).returncode == 0:
                break
            time.sleep(0.05)
        environment = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "QT_"))}
        environment["DISPLAY"] = display
        files, waits = {}, {}
        for label, size in SIZES.items():
            folder = work / label.replace(" ", "")
            folder.mkdir()
            database, document = folder / "notes.db", folder / "notes.ctd"
            write_both(database, document, 1, size)
            files[label] = (database, document)
            # The check: both show the same note, and what Tessary's window waited.
            shown = subprocess.run([sys.executable, __file__, "--tessary", options.tessary,
                                    "--child", str(database)],
                                   capture_output=True, text=True, check=False)
            if shown.returncode != 0:
                sys.exit(f"the window on the {label} note failed: {shown.stderr[-600:]}")
            result = json.loads(shown.stdout.strip().splitlines()[-1])
            home = folder / "home"
            home.mkdir()
            exported = subprocess.run([options.cherrytree, str(document), "-t",
                                       str(folder / "text")], env=dict(environment,
                                                                       HOME=str(home)),
                                      capture_output=True, check=False)
            [peer] = (folder / "text").rglob("*.txt") if exported.returncode == 0 else [None]
            theirs = peer.read_text(encoding="utf-8").split("\n", 1)[1]
            if words(result["text"]) != words(theirs) or len(theirs) < size / 3:
                sys.exit(f"the {label} note: Tessary's window and CherryTree differ")
            waits[label] = result["longest_wait"]

        # Each program on a copy of its own, started once before the runs
        # are timed: what a later start costs (Tessary's search index and
        # both programs' settings are made the first time).
        commands = {}
        programs = ((BEFORE,) if options.before else ()) + PROGRAMS
        for label, (database, document) in files.items():
            for program in programs:
                place = work / f"{program}-{label.replace(' ', '')}".replace(" ", "-")
                home = place / "home"
                home.mkdir(parents=True)
                here = dict(environment, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                            XDG_STATE_HOME=str(home / "state"))
                if program.startswith("Tessary"):
                    shutil.copy(database, place / "notes.db")
                    launcher = options.before if program == BEFORE else options.tessary
                    command = [launcher, str(place / "notes.db")]
                    if program == NO_SPELLING:
                        subprocess.run([sys.executable, "-c", TURN_SPELLING_OFF], env=here,
                                       check=True)
                else:
                    shutil.copy(document, place / "notes.ctd")
                    command = [options.cherrytree, str(place / "notes.ctd")]
                until_idle(command, here)
                commands[program, label] = (command, here)
        costs = {key: [] for key in commands}
        for _ in range(options.runs):
            for key, (command, here) in commands.items():
                costs[key].append(until_idle(command, here))
        print(f"opening one note until idle, median of {options.runs} runs"
              " (processor seconds; wall seconds)")
        print(f"{'note':>8}" + "".join(f"{program:>24}" for program in programs)
              + f"{'longest wait':>14}")
        for label in SIZES:
            cells = []
            for program in programs:
                spent = statistics.median(c for c, _ in costs[program, label])
                wall = statistics.median(w for _, w in costs[program, label])
                cells.append(f"{spent:6.2f}; {wall:5.2f}")
            print(f"{label:>8}" + "".join(f"{cell:>24}" for cell in cells)
                  + f"{1000 * waits[label]:>11.0f} ms")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
