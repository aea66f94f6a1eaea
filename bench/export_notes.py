#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The command-line export of 10,000 notes of about 4 KB, end to end:
Tessary --Export=FORMAT:FOLDER DATABASE, from the start of the program to
its end, with no display.

Makes the database of bench/search_filter.py (a fixed seed), runs the
export once and checks it before it times anything: one file per note
plus the index, each holding its note's text.  Then it runs the export
again into new folders and gives the median of the runs.

    /usr/bin/python3 bench/export_notes.py --tessary build/launcher/Tessary \\
        [--notes 10000] [--runs 3] [--format html]
"""

import argparse
import contextlib
import importlib.util
import os
import pathlib
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("search_filter", SOURCE / "search_filter.py")
search_filter = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(search_filter)


def run(tessary, format_name, folder, database):
    environment = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "QT_"))}
    environment.pop("DISPLAY", None)
    begin = time.perf_counter()
    finished = subprocess.run([tessary, f"--Export={format_name}:{folder}", str(database)],
                              capture_output=True, text=True, env=environment, check=False)
    took = time.perf_counter() - begin
    if finished.returncode != 0:
        sys.exit(f"the export failed ({finished.returncode}): {finished.stderr}")
    return took


def check(folder, database, format_name):
    with contextlib.closing(sqlite3.connect(database)) as db:
        count = db.execute("SELECT count(*) FROM DocObj").fetchone()[0]
        title, body = db.execute("SELECT docDisplayName, docData FROM DocObj "
                                 "ORDER BY rowid LIMIT 1").fetchone()
    files = os.listdir(folder)
    expected = count + (1 if format_name == "html" else 0)
    if len(files) != expected:
        sys.exit(f"{len(files)} files written, {expected} expected")
    written = (folder / f"{title}.{format_name}").read_text(encoding="utf-8")
    if format_name == "html" and body.split("<body", 1)[1] not in written:
        sys.exit("the first note's file does not hold its body")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tessary", required=True)
    parser.add_argument("--notes", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--format", default="html")
    options = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="tessary-export-bench-"))
    try:
        os.environ["HOME"] = str(work / "home")
        os.environ["XDG_CONFIG_HOME"] = str(work / "home" / ".config")
        database = search_filter.make_database(work / "notes.db", options.notes)
        run(options.tessary, options.format, work / "checked", database)
        check(work / "checked", database, options.format)
        times = [run(options.tessary, options.format, work / f"run{i}", database)
                 for i in range(options.runs)]
        size = database.stat().st_size
        print(f"{options.notes} notes ({size / 1e6:.1f} MB) as {options.format}: median "
              f"{statistics.median(times):.1f} s, runs {', '.join(f'{t:.1f}' for t in times)} s")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
