# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared machinery of Refont's black-box tests.

Runs of the built program (named by REFONT) with a reply on standard input
and a clean environment, and small SQLite fixture databases made in each
test's own temporary folder.
"""

import contextlib
import glob
import hashlib
import os
import re
import shlex
import signal
import sqlite3
import subprocess
import tempfile
from dataclasses import dataclass

import pytest

# Every run gets this long; a hang fails the test instead of blocking CI.
TIMEOUT = 60

PROMPT = (
    "This will modify your DB and you should have made a copy first. \n"
    "Reply with Yes to continue (anything else will quit):"
)
LOADING = "Loading/setting specified defaults into : "
OPEN_FAILED = (
    "Error opening DB: Might be wrong DB name, no permissions or the DB just does not exist.\n"
)
NOT_YES = "Nothing was changed: the reply was not Yes.\n"
FONTS = ["Arial", "11", "Courier New", "10"]

# A body with one pair in its markup, and what Refont makes of it with FONTS.
PAIR = "<p style=\"font-family:Times; font-size:9pt;\">{}</p>"
PROP = "<p style=\"font-family:'Arial'; font-size:11pt;\">{}</p>"

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"

# Logs every UPDATE of a body, in order, in the same transaction as the
# update itself: it shows which rows were written back, changed or not.
WRITE_LOG = """
CREATE TABLE Written (docID);
CREATE TRIGGER LogWrite AFTER UPDATE OF docData ON DocObj
BEGIN INSERT INTO Written VALUES (new.docID); END;
"""



def slow_write_log(steps):
    """WRITE_LOG, with every update counting to `steps` first: the
    database's own work, about 3 ms per 20,000 steps on the development
    machine, whatever the disk."""
    return f"""
CREATE TABLE Written (docID);
CREATE TRIGGER LogWrite AFTER UPDATE OF docData ON DocObj
BEGIN
  INSERT INTO Written SELECT new.docID FROM (
    WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < {steps})
    SELECT max(x) FROM n);
END;
"""


@pytest.fixture(autouse=True)
def backups(tmp_path, monkeypatch):
    """Each test's copies go into a folder of its own, never the user's."""
    data = tmp_path / "data"
    monkeypatch.setenv("XDG_DATA_HOME", str(data))
    return data / "tessary" / "backups"


def backup_folder(backups, db):
    """The folder of a database's copies: its file name and the start of
    the SHA-256 of its real path."""
    real = os.path.realpath(db)
    digest = hashlib.sha256(os.fsencode(real)).hexdigest()[:16]
    return backups / f"{os.path.basename(real)}-{digest}"


def pass_copies():
    """The copies made before a pass (the .db files) in the backup folder
    of this test, oldest first: by time, then by the number that a copy of
    the same second gets (20261215-154241-2-before-refont.db)."""
    root = os.path.join(os.environ["XDG_DATA_HOME"], "tessary", "backups")

    def made(path):
        time, number = re.fullmatch(r"(\d{8}-\d{6})(?:-(\d+))?-before-refont\.db",
                                    os.path.basename(path)).groups()
        return time, int(number or 1)

    return sorted(glob.glob(os.path.join(root, "*", "*-before-refont.db")), key=made)


def program():
    path = os.environ.get("REFONT")
    if not path:
        pytest.exit("REFONT is not set: run these tests through ctest", returncode=2)
    return path


def child_env(**extra):
    """The environment without the runtime's own variables, in UTF-8 mode
    (command line, file names and standard streams all UTF-8)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    env["PYTHONUTF8"] = "1"
    env.update(extra)
    return env


@dataclass
class Result:
    status: int
    stdout: str
    stderr: str
    stdin_read: int  # bytes the program took from standard input


def run(args, reply=b"Yes\n", cwd=None, env=None):
    """Refont with `args`; standard input is a file holding `reply`, whose
    offset afterwards tells how much of it the program read."""
    with tempfile.TemporaryFile() as stdin:
        stdin.write(reply)
        stdin.flush()
        stdin.seek(0)
        done = subprocess.run(
            [program(), *args],
            stdin=stdin,
            capture_output=True,
            cwd=cwd,
            env=env or child_env(),
            timeout=TIMEOUT,
        )
        consumed = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
    decode = lambda b: b.decode("utf-8", "surrogateescape")  # noqa: E731
    return Result(done.returncode, decode(done.stdout), decode(done.stderr), consumed)


class InvalidText(bytes):
    """A value stored as TEXT whose bytes are not valid UTF-8."""


def make_db(path, rows=(), schema=SCHEMA, script=WRITE_LOG):
    """A database with DocObj holding `rows` (docID, docDisplayName, docData)."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute(schema)
        db.executescript(script)
        for row in rows:
            # Invalid text cannot be bound: it is written as a cast literal.
            terms = [
                f"CAST(X'{v.hex()}' AS TEXT)" if isinstance(v, InvalidText) else "?" for v in row
            ]
            values = [v for v in row if not isinstance(v, InvalidText)]
            db.execute(f"INSERT INTO DocObj VALUES ({', '.join(terms)})", values)
        db.commit()
    return path


def query(path, sql, params=()):
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.text_factory = bytes
        return db.execute(sql, params).fetchall()


def stored_rows(path):
    """Every row of DocObj byte for byte, with the type of each value."""
    return query(
        path,
        "SELECT typeof(docID), hex(docID), typeof(docDisplayName), hex(docDisplayName),"
        " typeof(docData), hex(docData) FROM DocObj ORDER BY rowid",
    )


def written(path):
    """The keys of the rows that were updated, in the order of the updates."""
    return [key for (key,) in query(path, "SELECT docID FROM Written ORDER BY rowid")]


def body_of(path, doc_id):
    (data,) = query(path, "SELECT docData FROM DocObj WHERE docID = ?", (doc_id,))[0]
    return data.decode("utf-8")


def interrupt_process(process, stop=signal.SIGINT):
    """Sends Ctrl+C (or `stop`) and returns standard output and error once it
    has ended."""
    process.send_signal(stop)
    try:
        stdout, stderr = process.communicate(timeout=TIMEOUT)
    finally:
        process.kill()
    return stdout.decode("utf-8", "surrogateescape"), stderr.decode("utf-8", "surrogateescape")


def default_stops():
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop, signal.SIG_DFL)


def start(args, stdin, **env):
    """Refont started with unbuffered output and Ctrl+C, termination and
    hang-up at their default actions, whatever the test runner inherited."""
    return subprocess.Popen(
        [program(), *args],
        stdin=stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=child_env(PYTHONUNBUFFERED="1", **env),
        preexec_fn=default_stops,
        # Unbuffered: lines taken with readline() must not sit in a buffer
        # that communicate(), which reads the pipe itself, never sees.
        bufsize=0,
    )


# The end of a pass that finished: "Done!", then the lines about the copy
# made before it (when one was made, and as far as they were written).
FINISHED = re.compile(
    r"Done!\n(Copy of the database before this pass: [^\n]*\n(To take this pass back: [^\n]*\n)?)?\Z"
)


def finished(stdout):
    return FINISHED.search(stdout) is not None


def expected_stdout(db_name, *names, copied=True):
    """What a confirmed run that reaches its end prints; with `copied`, the
    lines about the last copy made before a pass."""
    lines = [f"Updating:  {name}\n" for name in names]
    end = "Done!\n"
    if copied:
        end += (f"Copy of the database before this pass: {pass_copies()[-1]}\n"
                f"To take this pass back: Refont --undo {shlex.quote(db_name)}\n")
    return PROMPT + LOADING + db_name + "\n" + "".join(lines) + end
