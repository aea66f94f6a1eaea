#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The disk the backups of a big database take over days of use, side by
side in one run: full copies kept by rotation alone (as before the limit:
the floor to compare with), full copies within the automatic limit (2 ×
the database, at least 1 GB), and copies that share the database's blocks
(clones, on Btrfs) within the same limit.

For N notes (100,000 of about 4 KB, as Qt's editor stores them: 450 MB;
bench/notes_corpus.py makes them) and D days: each day 1 % of the notes
is saved with new text, then the day's copy is made by BackupFolder.make
as the session makes it.  Every copy is checked before it counts: it
passed Tessary's check (quick_check and the note count), and it holds the
new text of a note saved that day.  At the end: the copies kept, the sum
of their files' sizes, and what they really take on the disk (the file
system's used space after a sync, less what it was with the database
alone before the first copy); and the median time of a day's copy.  Then
the copy itself as store.backups makes it, during all of which but its
flush writers wait (the read lock is held): SQLite's backup in one step,
side by side with a clone (median of 5 each, every one checked).

As root with btrfs-progs, it runs on a Btrfs file system in a sparse
image, loop-mounted in a mount namespace of its own (nothing stays
mounted); otherwise in a temporary folder, without the clone row.

    sudo /usr/bin/python3 bench/backup_space.py [--notes 100000] [--days 10]
        [--image-dir /var/tmp]
"""

import argparse
import contextlib
import os
import pathlib
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "component"))
sys.path.insert(0, str(SOURCE / "bench"))

from notes_corpus import make_database  # noqa: E402
from tessary_app.backups.backup_folder import BackupFolder  # noqa: E402
from tessary_app.backups.backup_space import AUTOMATIC, NO_LIMIT, size_text  # noqa: E402
from tessary_app.store.backups import clone_database, copy_database  # noqa: E402
from tessary_app.store.integrity import check_database  # noqa: E402

DAY = 86400
START = 1_765_800_000  # a Monday, 12:00 UTC
CHANGED_SHARE = 0.01
SCENARIOS = (  # name, limit, clones
    ("full copies, rotation alone (before)", NO_LIMIT, False),
    ("full copies, automatic limit", AUTOMATIC, False),
    ("clones, automatic limit", AUTOMATIC, True),
)


def used_bytes(folder):
    os.sync()
    if shutil.which("btrfs"):
        subprocess.run(["btrfs", "filesystem", "sync", str(folder)], capture_output=True)
    info = os.statvfs(folder)
    return (info.f_blocks - info.f_bfree) * info.f_frsize


def save_changes(database, rng, count, day):
    """Saves new text into 1 % of the notes; the number of one of them."""
    changed = rng.sample(range(1, count + 1), max(1, int(count * CHANGED_SHARE)))
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.executemany("UPDATE DocObj SET docData = docData || ? WHERE docID = ?",
                       [(f"<p>day {day} note {number}</p>", number) for number in changed])
        db.commit()
    return changed[0]


def checked(copy, count, number, day):
    result = check_database(copy.path)
    if copy.problem or not result.ok or result.notes != count:
        sys.exit(f"{copy.path}: the copy does not pass its check ({copy.problem or result})")
    with contextlib.closing(sqlite3.connect(f"file:{copy.path}?mode=ro", uri=True)) as db:
        (text,), = db.execute("SELECT docData FROM DocObj WHERE docID = ?", (number,))
    if f"<p>day {day} note {number}</p>" not in text:
        sys.exit(f"{copy.path}: the copy lacks the text saved on day {day}")


def run_scenario(work, base, count, days, limit, clones):
    folder_path = work / "scenario"
    folder_path.mkdir()
    database = folder_path / "notes.db"
    shutil.copyfile(base, database)  # blocks of its own, shared with nothing
    folder = BackupFolder(str(database), root=str(folder_path / "backups"))
    folder.limit_setting, folder.share_blocks = limit, clones
    before = used_bytes(work)
    rng = random.Random(7)
    took, shared = [], 0
    for day in range(days):
        number = save_changes(database, rng, count, day)
        began = time.perf_counter()
        copy = folder.make(now=START + day * DAY)
        took.append(time.perf_counter() - began)
        checked(copy, count, number, day)
        shared += bool(copy.info.get("shared"))
    on_disk = used_bytes(work) - before
    space = folder.space()
    result = (space.copies, space.used, on_disk, statistics.median(took), shared,
              os.path.getsize(database))
    shutil.rmtree(folder_path)
    return result


def measure(work, count, days, can_clone):
    base = work / "base.db"
    make_database(base, count)
    size = os.path.getsize(base)
    print(f"{count:,} notes, {size_text(size)}; {days} days, {CHANGED_SHARE:.0%} of the notes"
          f" saved each day; on {'Btrfs' if can_clone else 'a file system without clones'}")
    print(f"{'':38} {'copies':>6} {'files':>10} {'on the disk':>12} {'a copy':>8}")
    for name, limit, clones in SCENARIOS:
        if clones and not can_clone:
            print(f"{name:38} (skipped: no Btrfs here)")
            continue
        copies, files, on_disk, took, shared, _ = run_scenario(work, base, count, days, limit,
                                                               clones)
        if clones and shared != days:
            sys.exit(f"only {shared} of {days} copies were clones")
        print(f"{name:38} {copies:>6} {size_text(files):>10} {size_text(on_disk):>12}"
              f" {took:>7.2f}s", flush=True)
    locked = {}
    for name, copy in (("SQLite's backup", copy_database), ("clone", clone_database)):
        if name == "clone" and not can_clone:
            continue
        times = []
        for _ in range(5):
            target = work / "locked.db"
            began = time.perf_counter()
            made = copy(str(base), str(target))
            times.append(time.perf_counter() - began)
            result = check_database(str(target))
            if (name == "clone" and made is not True) or not result.ok or result.notes != count:
                sys.exit(f"the {name} does not pass its check ({result})")
            target.unlink()
        locked[name] = statistics.median(times)
    print("the copy itself, as copy_database makes it (writers wait for all of it but its"
          " flush): " + ", ".join(
        f"{name} {seconds * 1000:,.0f} ms" for name, seconds in locked.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--notes", type=int, default=100_000)
    parser.add_argument("--days", type=int, default=10)
    parser.add_argument("--image-dir", default="/var/tmp")
    parser.add_argument("--inside", help=argparse.SUPPRESS)  # the mounted Btrfs
    options = parser.parse_args()
    if options.inside:
        measure(pathlib.Path(options.inside), options.notes, options.days, can_clone=True)
        return
    tools = shutil.which("unshare") and shutil.which("mkfs.btrfs") and os.geteuid() == 0
    with tempfile.TemporaryDirectory(prefix="tessary-backup-space-",
                                     dir=options.image_dir) as work:
        work = pathlib.Path(work)
        if tools:
            image, mounted = work / "btrfs.img", work / "disk"
            mounted.mkdir()
            with open(image, "wb") as out:
                out.truncate(options.notes * 4600 * (options.days + 6) + (2 << 30))
            subprocess.run(["mkfs.btrfs", "-q", str(image)], check=True, capture_output=True)
            mount = 'mount -o loop "$1" "$2" && shift 2 && exec "$@"'
            done = subprocess.run(["unshare", "-m", "sh", "-c", mount, "sh", str(image),
                                   str(mounted), sys.executable, __file__, "--notes",
                                   str(options.notes), "--days", str(options.days),
                                   "--inside", str(mounted)])
            if done.returncode != 32:  # mount(8)'s own failure: no Btrfs here
                sys.exit(done.returncode)
            print("(no loop-mounted Btrfs here: on the folder's own file system)")
        measure(work, options.notes, options.days, can_clone=False)


if __name__ == "__main__":
    main()
