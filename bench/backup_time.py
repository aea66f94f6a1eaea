#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Backups of the whole database: how long a checked copy takes, and how
long the window's thread is held up meanwhile; and the check a database
gets when it is opened.

For each size (10,000 and 100,000 notes of about 4 KB, as Qt's editor
stores them; bench/search_filter.py makes them), and for each run:

- the copy alone, by SQLite's backup API (what Tessary uses) and, side by
  side, by VACUUM INTO;
- a whole regular copy as the session makes it: BackupFolder.make in the
  worker thread (copy, flush to the disk, quick_check and note count,
  description, rotation), while the main thread plays the window's event
  loop (a 5 ms tick) and records its longest gap;
- quick_check with the note count, as done on opening.

Every copy is checked (quick_check, every note there) before a time
counts.  Medians of the runs; the machine's page cache is warm (the
database was just written), as it is for a database in use.

    /usr/bin/python3 bench/backup_time.py [--sizes 10000,100000] [--runs 5]
"""

import argparse
import contextlib
import importlib.util
import os
import pathlib
import sqlite3
import statistics
import sys
import tempfile
import threading
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))

from tessary_app.backups.backup_folder import BackupFolder, BackupWorker  # noqa: E402
from tessary_app.store.backups import copy_database  # noqa: E402
from tessary_app.store.integrity import check_database  # noqa: E402

_spec = importlib.util.spec_from_file_location("search_bench", SOURCE / "bench" / "search_filter.py")
search_bench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(search_bench)

TICK = 0.005


def checked(path, notes):
    result = check_database(str(path))
    if not result.ok or result.notes != notes:
        sys.exit(f"{path}: the copy does not pass its check ({result})")


def timed(action):
    began = time.perf_counter()
    action()
    return time.perf_counter() - began


def vacuum_into(source, target):
    with contextlib.closing(sqlite3.connect(source, isolation_level=None)) as db:
        db.execute("VACUUM INTO ?", (str(target),))


def make_in_worker(folder, now):
    """Seconds of BackupFolder.make in the worker, and the main thread's
    longest gap between two 5 ms ticks meanwhile."""
    worker = BackupWorker()
    finished = threading.Event()
    results = []
    began = time.perf_counter()
    worker.start(lambda: folder.make(now=now),
                 lambda result, error: (results.append((result, error)), finished.set()))
    longest, last = 0.0, time.perf_counter()
    while not finished.is_set():
        time.sleep(TICK)
        tick = time.perf_counter()
        longest = max(longest, tick - last - TICK)
        last = tick
    took = time.perf_counter() - began
    worker.wait()
    (copy, error), = results
    if error is not None or copy.aside:
        sys.exit(f"the regular copy failed: {error or copy.problem}")
    return took, longest, copy


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    print(f"{'notes':>7} {'MB':>5}  {'backup API':>10} {'VACUUM INTO':>11}  {'make (worker)':>13}"
          f" {'longest stall':>13}  {'quick_check':>11}")
    for count in (int(size) for size in options.sizes.split(",")):
        with tempfile.TemporaryDirectory(prefix="tessary-backup-bench-") as work:
            work = pathlib.Path(work)
            database = work / "notes.db"
            search_bench.make_database(database, count)
            folder = BackupFolder(str(database), root=str(work / "backups"))
            api, vacuum, made, stalls, checks = [], [], [], [], []
            for run in range(options.runs):
                for target, copy, times in ((work / "api.db", copy_database, api),
                                            (work / "vacuum.db", vacuum_into, vacuum)):
                    times.append(timed(lambda: copy(str(database), str(target))))
                    checked(target, count)
                    target.unlink()
                took, stall, copy = make_in_worker(folder, now=1_700_000_000 + run * 86400)
                checked(copy.path, count)
                made.append(took)
                stalls.append(stall)
                checks.append(timed(lambda: check_database(str(database))))
            size = os.path.getsize(database) / (1 << 20)
        print(f"{count:>7} {size:>5.0f}  {statistics.median(api):>9.2f}s"
              f" {statistics.median(vacuum):>10.2f}s  {statistics.median(made):>12.2f}s"
              f" {1000 * max(stalls):>11.1f}ms  {statistics.median(checks):>10.3f}s", flush=True)


if __name__ == "__main__":
    main()
