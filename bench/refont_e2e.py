# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end figures of Refont: its time on a realistic database against a
floor process, with and without the copy it makes before a pass, the time
of its preview on 10,000 notes, and its peak memory on one very large body.

    /usr/bin/python3 bench/refont_e2e.py --refont build/fonttool/Refont [--runs 7]
        [--compare LABEL=PROGRAM ...] [--workdir /dev/shm/refont-bench] [--large-mb 0]
        [--preview-notes 10000] [--many 20000]

1. Makes a database of 2,000 Qt-style documents (fixed seed): most of a few
   KB, twenty of about 1 MB, each with font declaration pairs in style
   attributes, code listings in monospace fonts, empty lines, named sizes
   and some non-ASCII text.
2. Times, interleaved, each on a fresh copy: Refont (reply Yes on standard
   input) as a user runs it, copying the database into the backup folder
   first ("refont"), and with --no-backup ("refont-no-backup"); the programs
   given with --compare (another build of Refont, such as the last
   release's, run without options), and two floors (refont_floor.py: the same
   reads and transactions, the same lines, a commit per row, no
   rewriting): "floor" writes the bodies that Refont produces (made by one
   Refont run beforehand and loaded by the floor before its pass; the load
   time is taken off), so it does exactly the same database work;
   "floor-unchanged" writes no body.  Prints the medians and the ratios.
   Before reporting it checks that each Refont rewrote the bodies (rows
   changed against the template) and that the copy was made.
3. Times Refont --preview, and --preview --diff, on a database of 10,000
   notes of a few KB (--preview-notes 0 leaves it out), after checking that
   the preview names every note and leaves the file as it was.
4. Peak resident memory (/usr/bin/time -v) of Refont on a database whose
   only document is a 100 MB body, against 60 MB plus four times the body
   (--large-mb 0 leaves it out).
5. Refont --no-backup on a database of 20,000 notes of a few KB (--many;
   0 leaves it out), side by side with the floor in one transaction
   (refont_floor.py --one-transaction: the same reads, lines and writes of
   Refont's bodies, committed once) and the floor with a commit per
   document; for each the median wall time and the share of it that was
   the kernel's (system CPU time).  Refont must be within 1.5 times the
   one-transaction floor; it checks first that Refont rewrote every note
   the floor does and that the floors wrote Refont's bodies.
"""

import argparse
import contextlib
import os
import resource
import pathlib
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
FLOOR = HERE / "refont_floor.py"
PYTHON = "/usr/bin/python3"
FONTS = ["Arial", "11", "Courier New", "10"]
SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"

HEADER = (
    '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN"'
    ' "http://www.w3.org/TR/REC-html40/strict.dtd">\n'
    '<html><head><meta name="qrichtext" content="1" /><style type="text/css">\n'
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'Sans Serif'; font-size:9pt; font-weight:400;"
    ' font-style:normal;">\n'
)
FOOTER = "</body></html>"
BLOCK = (
    ' margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;'
    " -qt-block-indent:0; text-indent:0px;"
)
PROPORTIONAL = ["Arial", "Sans Serif", "Times New Roman", "DejaVu Sans", "Liberation Serif"]
MONOSPACE = ["Courier New", "DejaVu Sans Mono", "Consolas", "Monaco", "Liberation Mono"]
SIZES = ["8pt", "9pt", "10pt", "10pt", "10pt", "11pt", "12pt", "14pt", "medium", "small"]
WORDS = (
    "the meeting notes list of items to check before the release budget owner plan"
    " review draft server backup report later today tomorrow week follow up call"
).split()
ACCENTED = ["café", "Müller", "naïve", "façade", "Größe", "año", "smörgåsbord", "déjà"]


def words(rng, count, accented):
    pool = WORDS + ACCENTED if accented else WORDS
    return " ".join(rng.choice(pool) for _ in range(count))


def paragraph(rng, accented):
    family, size = rng.choice(PROPORTIONAL), rng.choice(SIZES)
    spans = []
    for _ in range(rng.randint(1, 4)):
        extra = rng.choice(["", " font-weight:600;", " font-style:italic;", " color:#808080;"])
        spans.append(
            f"<span style=\" font-family:'{family}'; font-size:{size};{extra}\">"
            f"{words(rng, rng.randint(4, 30), accented)}</span>"
        )
    return f'<p style="{BLOCK}">{"".join(spans)}</p>\n'


def empty_line():
    return (
        f'<p style="-qt-paragraph-type:empty;{BLOCK}">'
        '<span style=" font-size:10pt;"><br /></span></p>\n'
    )


def listing(rng):
    family, size = rng.choice(MONOSPACE), rng.choice(["8pt", "9pt", "10pt"])
    lines = []
    for i in range(rng.randint(5, 40)):
        code = f"    value_{i} = compute({rng.randint(0, 999)}) &lt;&lt; {i % 8}; // step {i}"
        style = f"font-family:'{family}'; font-size:{size};"
        lines.append(f'<span style=" {style}">{code}</span><br />')
    return f'<pre style="{BLOCK}">{"".join(lines)}</pre>\n'


def document(rng, target_size):
    accented = rng.random() < 0.2
    parts, size = [HEADER], len(HEADER)
    while size < target_size:
        kind = rng.random()
        if kind < 0.1:
            part = listing(rng)
        elif kind < 0.25:
            part = empty_line()
        else:
            part = paragraph(rng, accented)
        parts.append(part)
        size += len(part)
    parts.append(FOOTER)
    return "".join(parts)


def make_corpus(path, count=2000, large=20, seed=1234):
    rng = random.Random(seed)
    large_ids = set(rng.sample(range(1, count + 1), large))
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute(SCHEMA)
        for doc_id in range(1, count + 1):
            target = 1_000_000 if doc_id in large_ids else int(rng.lognormvariate(8.3, 0.6))
            name = f"Note {doc_id}: {words(rng, 3, rng.random() < 0.2)}"
            db.execute("INSERT INTO DocObj VALUES (?, ?, ?)", (doc_id, name, document(rng, target)))
        db.commit()


def make_large(path, body_bytes):
    rng = random.Random(99)
    chunk = "".join(listing(rng) if i % 5 == 0 else paragraph(rng, False) for i in range(200))
    body = HEADER + chunk * (body_bytes // len(chunk) + 1)
    body = body[:body_bytes] + FOOTER
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute(SCHEMA)
        db.execute("INSERT INTO DocObj VALUES (1, 'Large', ?)", (body,))
        db.commit()
    return len(body.encode())


def changed_rows(db, template):
    with contextlib.closing(sqlite3.connect(db)) as con:
        con.execute("ATTACH DATABASE ? AS t", (str(template),))
        (changed,) = con.execute(
            "SELECT count(*) FROM DocObj a JOIN t.DocObj b USING (docID)"
            " WHERE a.docData IS NOT b.docData"
        ).fetchone()
    return changed


def clean_env(**extra):
    """The environment without the runtime's own variables (a
    PYTHONUNBUFFERED of the shell would make every print a write)."""
    return {**{k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}, **extra}


def timed(command, reply, env=None):
    """Wall time of the command, less the preload time it reports."""
    start = time.perf_counter()
    done = subprocess.run(command, input=reply, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          env=env)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed with {done.returncode}: {done.stderr.decode()}")
    preload = re.search(rb"^preload ([0-9.]+)$", done.stderr, re.MULTILINE)
    return elapsed - (float(preload.group(1)) if preload else 0.0)


def timed_with_kernel(command, reply, env):
    """(wall time less the preload, the kernel's CPU time) of the command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_stime
    elapsed = timed(command, reply, env)
    return elapsed, resource.getrusage(resource.RUSAGE_CHILDREN).ru_stime - before


def rows_of(db):
    with contextlib.closing(sqlite3.connect(db)) as con:
        return con.execute("SELECT docID, docData FROM DocObj ORDER BY docID").fetchall()


def time_many(refont, work, count, runs, env):
    """Refont against the floor in one transaction and the floor with a commit
    per document, on `count` notes of a few KB, interleaved."""
    template = work / f"many{count}.db"
    if not template.exists():
        make_corpus(template, count=count, large=0, seed=2468)
    db, rewritten = work / "many-run.db", work / "many-rewritten.db"
    shutil.copyfile(template, rewritten)
    timed([refont, "--no-backup", str(rewritten), *FONTS], b"Yes\n", env)
    want = rows_of(rewritten)
    changed = changed_rows(rewritten, template)
    if changed == 0:
        sys.exit("Refont changed no note of the large corpus")
    commands = {
        "refont": ([refont, "--no-backup", str(db), *FONTS], b"Yes\n"),
        "floor-one-transaction": ([PYTHON, str(FLOOR), "--one-transaction", str(db),
                                   str(rewritten)], b""),
        "floor-commit-per-note": ([PYTHON, str(FLOOR), str(db), str(rewritten)], b""),
    }
    figures = {name: [] for name in commands}
    for run in range(runs):
        order = list(commands) if run % 2 == 0 else list(reversed(commands))
        for name in order:
            shutil.copyfile(template, db)
            figures[name].append(timed_with_kernel(*commands[name], env))
            # Each did the same work: the bodies Refont makes, in every note.
            if rows_of(db) != want:
                sys.exit(f"{name} left other bodies than Refont's in the large corpus")
    print(f"pass on {count:,} notes ({changed:,} rewritten), in {work}:")
    medians = {}
    for name, values in figures.items():
        medians[name] = statistics.median(wall for wall, _ in values)
        kernel = statistics.median(sys_time / wall for wall, sys_time in values)
        runs_text = " ".join(f"{wall:.3f}" for wall, _ in values)
        print(f"  {name:22s} median {medians[name]:.3f} s, kernel {kernel:.0%} of it"
              f"  runs: {runs_text}")
    ratio = medians["refont"] / medians["floor-one-transaction"]
    print(f"  ratio refont/floor-one-transaction: {ratio:.2f}"
          f" ({'within' if ratio <= 1.5 else 'NOT within'} 1.5)")
    print(f"  ratio refont/floor-commit-per-note: "
          f"{medians['refont'] / medians['floor-commit-per-note']:.2f}")
    for path in (db, rewritten):
        path.unlink()


def peak_kb(command, reply, env):
    done = subprocess.run(
        ["/usr/bin/time", "-v", *command],
        input=reply,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        env=env,
    )
    if done.returncode != 0:
        sys.exit(f"{command} failed: {done.stderr.decode()}")
    return int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))


def time_preview(refont, work, count, runs):
    """Refont --preview and --preview --diff on `count` notes of a few KB."""
    db = work / f"preview{count}.db"
    if not db.exists():
        make_corpus(db, count=count, large=0, seed=4321)
    before = (db.read_bytes(), db.stat().st_mtime_ns)
    for options in (["--preview"], ["--preview", "--diff"]):
        command = [refont, *options, str(db), *FONTS]
        check = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL,
                               env=clean_env())
        named = check.stdout.count(b"\nWould change:  ")
        if check.returncode != 0 or named != count or (db.read_bytes(), db.stat().st_mtime_ns) != before:
            sys.exit(f"{' '.join(options)}: status {check.returncode}, {named} notes named of {count}"
                     " (or the file changed)")
        values = [timed(command, b"", clean_env()) for _ in range(runs)]
        print(f"{' '.join(options):18s} on {count:,} notes: median {statistics.median(values):.3f} s"
              f"  runs: {' '.join(f'{v:.3f}' for v in values)}")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--refont", required=True, help="the Refont program")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument(
        "--compare",
        action="append",
        default=[],
        metavar="LABEL=PROGRAM",
        help="another Refont to time side by side (repeatable)",
    )
    parser.add_argument(
        "--large-mb", type=int, default=100, help="size of the one body of the memory run"
    )
    parser.add_argument("--workdir", help="folder for the databases (default: a new temporary one)")
    parser.add_argument(
        "--preview-notes", type=int, default=10_000, help="notes of the preview's database"
    )
    parser.add_argument(
        "--many", type=int, default=20_000, help="notes of the pass against the one-transaction"
        " floor (0 leaves it out)"
    )
    parser.add_argument(
        "--no-rewrite-check",
        action="store_true",
        help="report even if Refont changed nothing (only while the rules are a placeholder)",
    )
    args = parser.parse_args()
    refont = str(pathlib.Path(args.refont).resolve())
    work = pathlib.Path(args.workdir or tempfile.mkdtemp(prefix="refont-bench-"))
    work.mkdir(parents=True, exist_ok=True)

    template = work / "template.db"
    if not template.exists():
        make_corpus(template)
    with contextlib.closing(sqlite3.connect(template)) as db:
        count, total = db.execute(
            "SELECT count(*), sum(length(CAST(docData AS BLOB))) FROM DocObj"
        ).fetchone()
    print(f"corpus: {count} documents, {total / 1e6:.1f} MB of bodies, in {work}")

    # The copies before a pass go into the work folder, and are removed
    # after each run.
    backups = work / "data"
    env = clean_env(XDG_DATA_HOME=str(backups))

    # Refont's own result, made once outside the timing: the bodies that the
    # floor writes.
    db = work / "run.db"
    rewritten = work / "rewritten.db"
    shutil.copyfile(template, rewritten)
    timed([refont, "--no-backup", str(rewritten), *FONTS], b"Yes\n", env)

    commands = {
        "refont": ([refont, str(db), *FONTS], b"Yes\n"),
        "refont-no-backup": ([refont, "--no-backup", str(db), *FONTS], b"Yes\n"),
        **{
            label: ([str(pathlib.Path(program).resolve()), str(db), *FONTS], b"Yes\n")
            for label, program in (item.split("=", 1) for item in args.compare)
        },
        "floor": ([PYTHON, str(FLOOR), str(db), str(rewritten)], b""),
        "floor-unchanged": ([PYTHON, str(FLOOR), str(db)], b""),
    }
    times = {name: [] for name in commands}
    for run in range(args.runs):
        # Alternate the order so that neither side always runs first.
        order = list(commands) if run % 2 == 0 else list(reversed(commands))
        for name in order:
            shutil.copyfile(template, db)
            times[name].append(timed(*commands[name], env))
            if not name.startswith("floor"):
                changed = changed_rows(db, template)
                if changed == 0 and not args.no_rewrite_check:
                    sys.exit(f"{name} changed no document: are the rewriting rules in place?")
            copies = list(backups.glob("tessary/backups/*/*-before-refont.json"))
            if len(copies) != (name == "refont"):
                sys.exit(f"{name} made {len(copies)} checked copies")
            shutil.rmtree(backups, ignore_errors=True)
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name, values in times.items():
        runs = " ".join(f"{v:.3f}" for v in values)
        print(f"{name:15s} median {medians[name]:.3f} s  runs: {runs}")
    print(f"rows rewritten by Refont: {changed} of {count}")
    for other in [name for name in commands if name != "refont"]:
        ratio = medians["refont"] / medians[other]
        print(f"ratio refont/{other}: {ratio:.3f}")
    for path in (db, rewritten):
        path.unlink()
    if args.preview_notes:
        time_preview(refont, work, args.preview_notes, args.runs)
    if args.many:
        time_many(refont, work, args.many, args.runs, env)
    if args.large_mb == 0:
        return

    large = work / "large.db"
    body_bytes = make_large(large, args.large_mb * 1_000_000)
    large_template = work / "large-template.db"
    shutil.copyfile(large, large_template)
    refont_kb = peak_kb([refont, "--no-backup", str(large), *FONTS], b"Yes\n", env)
    changed = changed_rows(large, large_template)
    shutil.copyfile(large_template, large)
    floor_kb = peak_kb([PYTHON, str(FLOOR), str(large)], b"", env)
    limit_kb = (60_000_000 + 4 * body_bytes) // 1000
    print(
        f"peak memory on one {body_bytes / 1e6:.0f} MB body: refont {refont_kb / 1000:.0f} MB"
        f" (limit {limit_kb / 1000:.0f} MB, body rewritten: {'yes' if changed else 'NO'}),"
        f" floor {floor_kb / 1000:.0f} MB"
    )
    for path in (large, large_template):
        path.unlink()


if __name__ == "__main__":
    main()
