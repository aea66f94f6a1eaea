#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Export of 1,000 notes of about 4 KB to plain text and to HTML, end to
end, Tessary beside CherryTree (its own command-line export of the same
notes, from bench/notes_corpus.py) and beside a floor: the rows read and
one file written for each in plain Python, with no conversion at all.

Before anything is timed, each program exports once and the run checks
that both wrote one file for every note, and that each of Tessary's text
files holds the same text as CherryTree's for that note.  Then the runs
alternate between the programs; medians of wall time are given.

    /usr/bin/python3 bench/export_side_by_side.py --tessary build/launcher/Tessary \\
        [--notes 1000] [--runs 5] [--cherrytree /usr/bin/cherrytree]

CherryTree needs a display even for its export: the run starts a virtual X
server (Xvfb) for it alone.  Without CherryTree, its columns are left out.
"""

import argparse
import contextlib
import os
import pathlib
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from notes_corpus import write_both  # noqa: E402  (after the path)


def timed(command, environment):
    begin = time.perf_counter()
    finished = subprocess.run(command, capture_output=True, text=True, env=environment,
                              check=False)
    took = time.perf_counter() - begin
    if finished.returncode != 0:
        sys.exit(f"{command[0]} failed ({finished.returncode}): {finished.stderr[-600:]}")
    return took


def floor(database, folder):
    """The rows read and written out as they are: what no export can beat."""
    begin = time.perf_counter()
    os.makedirs(folder)
    with contextlib.closing(sqlite3.connect(database)) as db:
        for number, body in db.execute("SELECT docID, docData FROM DocObj"):
            with open(os.path.join(folder, f"{number}.txt"), "w", encoding="utf-8") as out:
                out.write(body)
    return time.perf_counter() - begin


def words(text):
    return " ".join(text.split())


def check(database, tessary_folder, cherrytree_folder):
    with contextlib.closing(sqlite3.connect(database)) as db:
        titles = dict(db.execute("SELECT docID, docDisplayName FROM DocObj"))
    written = {path.name for path in tessary_folder.iterdir()}
    if written != {f"{title}.txt" for title in titles.values()}:
        sys.exit(f"Tessary wrote {len(written)} files for {len(titles)} notes")
    if cherrytree_folder is None:
        return
    peer = {int(re.search(r"_(\d+)\.txt$", path.name).group(1)): path
            for path in cherrytree_folder.rglob("*.txt")}
    if set(peer) != set(titles):
        sys.exit(f"CherryTree wrote {len(peer)} files for {len(titles)} notes")
    for number, title in titles.items():
        ours = (tessary_folder / f"{title}.txt").read_text(encoding="utf-8")
        theirs = peer[number].read_text(encoding="utf-8").split("\n", 1)[1]  # its "# title"
        if words(ours) != words(theirs):
            sys.exit(f"note {number}: Tessary's text is not CherryTree's")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tessary", required=True)
    parser.add_argument("--cherrytree", default=shutil.which("cherrytree"))
    parser.add_argument("--notes", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="tessary-export-side-"))
    xvfb = None
    try:
        home = work / "home"
        home.mkdir()
        quiet = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "QT_"))}
        quiet.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"))
        tessary_env = dict(quiet)
        tessary_env.pop("DISPLAY", None)
        database, document = work / "notes.db", work / "notes.ctd"
        write_both(database, document, options.notes)

        commands = {
            "Tessary text": lambda out: [options.tessary, f"--Export=txt:{out}", str(database)],
            "Tessary HTML": lambda out: [options.tessary, f"--Export=html:{out}", str(database)],
        }
        peer_env = dict(quiet)
        if options.cherrytree:
            display = ":%d" % (90 + os.getpid() % 100)
            xvfb = subprocess.Popen(["Xvfb", display, "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            peer_env["DISPLAY"] = display
            for _ in range(100):  # until the server answers
                if subprocess.run(["xdpyinfo", "-display", display], capture_output=True,
                                  check=False).returncode == 0:
                    break
                time.sleep(0.05)
            commands["CherryTree text"] = lambda out: [options.cherrytree, str(document),
                                                       "-t", str(out)]
            commands["CherryTree HTML"] = lambda out: [options.cherrytree, str(document),
                                                       "-x", str(out)]

        def run(name, out):
            environment = peer_env if name.startswith("CherryTree") else tessary_env
            return timed(commands[name](out), environment)

        run("Tessary text", work / "check-tessary")
        peer_folder = None
        if options.cherrytree:
            run("CherryTree text", work / "check-peer")
            peer_folder = work / "check-peer"
        check(database, work / "check-tessary", peer_folder)

        times = {name: [] for name in list(commands) + ["floor (rows to files)"]}
        for number in range(options.runs):
            for name in commands:
                times[name].append(run(name, work / f"{name.replace(' ', '-')}-{number}"))
            times["floor (rows to files)"].append(floor(database, work / f"floor-{number}"))
        print(f"{options.notes} notes of about 4 KB, median of {options.runs} runs (seconds)")
        for name, values in times.items():
            print(f"{name:>24} {statistics.median(values):7.2f}")
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
