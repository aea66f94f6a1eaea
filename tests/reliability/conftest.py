# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared machinery of the reliability tests of Refont and Tessary.

The black-box helpers of tests/refont and tests/launcher are loaded from
their own folders (under names of their own, since both files are called
conftest.py) and reused here; what is added: a realistic corpus of notes and
the bodies Refont makes of it, runs with a measured peak memory, runs under
an unprivileged user, and the figures that the tests report at the end.

Two sizes: the default set is the one CI runs; TESSARY_RELIABILITY_FULL=1
selects the full one (more trials, the largest inputs), which
scripts/reliability.sh runs.
"""

import contextlib
import dataclasses
import hashlib
import importlib.util
import os
import pathlib
import pwd
import random
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
COMPONENT = SOURCE / "component" / "TessaryM.py"
COMPONENT_PACKAGE = SOURCE / "component" / "tessary_app"


def load_helpers(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


refont = load_helpers("refont_helpers", SOURCE / "tests" / "refont" / "conftest.py")
launcher = load_helpers("launcher_helpers", SOURCE / "tests" / "launcher" / "conftest.py")

FULL = os.environ.get("TESSARY_RELIABILITY_FULL") == "1"
# Built with the sanitizers: memory figures mean nothing there.
SANITIZED = os.environ.get("TESSARY_SANITIZED") == "1"

FONTS = refont.FONTS
OPEN_FAILED = refont.OPEN_FAILED


def sized(ci, full):
    return full if FULL else ci


# ---------------------------------------------------------------- figures

FIGURES = []


def report_figure(text):
    """A line for the figures printed at the end of the run."""
    FIGURES.append(text)


def pytest_terminal_summary(terminalreporter):
    if FIGURES:
        title = "reliability figures (full set)" if FULL else "reliability figures"
        terminalreporter.section(title)
        for line in FIGURES:
            terminalreporter.write_line(line)


def pytest_configure(config):
    config.addinivalue_line("markers", "tessary: starts Tessary under a virtual X server")


# ------------------------------------------------------------------ runs


@pytest.fixture(scope="session", autouse=True)
def backups(tmp_path_factory):
    """The copies that Refont makes before a pass go into a folder of the
    session's own, never the user's."""
    data = tmp_path_factory.mktemp("data")
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("XDG_DATA_HOME", str(data))
        yield data / "tessary" / "backups"


# Runs that handle the largest inputs get this long.
LONG_TIMEOUT = sized(120, 900)


@dataclasses.dataclass
class Run(refont.Result):
    seconds: float = 0.0
    peak_kb: int = 0  # maximum resident set size, KiB


def default_stops():
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop, signal.SIG_DFL)


def refont_process(args, *, reply=b"Yes\n", program=None, prefix=(), cwd=None, env=None):
    """Refont started with `reply` on standard input, unbuffered output and
    Ctrl+C, termination and hang-up at their default actions, whatever the
    test runner inherited."""
    with tempfile.TemporaryFile() as stdin:
        stdin.write(reply)
        stdin.seek(0)
        return subprocess.Popen(
            [*prefix, str(program or refont.program()), *args],
            stdin=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            cwd=cwd,
            env=env or refont.child_env(PYTHONUNBUFFERED="1"),
            preexec_fn=default_stops,
            # Unbuffered: lines taken with readline() must not sit in a buffer
            # that communicate(), which reads the pipe itself, never sees.
            bufsize=0,
        )


def finish(process, timeout=refont.TIMEOUT):
    """Standard output and error of a started Refont once it has ended."""
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        pytest.fail(f"Refont did not end within {timeout} s")
    return stdout.decode("utf-8", "surrogateescape"), stderr.decode("utf-8", "surrogateescape")


def run_refont(args, *, timeout=refont.TIMEOUT, measure=False, prefix=(), **options):
    """Refont to its end; with `measure`, its peak memory from /usr/bin/time."""
    with tempfile.NamedTemporaryFile() as report:
        timing = ["/usr/bin/time", "-q", "-f", "%M", "-o", report.name] if measure else []
        start = time.monotonic()
        process = refont_process(args, prefix=[*timing, *prefix], **options)
        stdout, stderr = finish(process, timeout)
        seconds = time.monotonic() - start
        peak = int(pathlib.Path(report.name).read_text().split()[-1]) if measure else 0
    return Run(process.returncode, stdout, stderr, 0, seconds, peak)


def updating_lines(stdout):
    return stdout.count("\nUpdating:  ") + stdout.startswith("Updating:  ")


# ------------------------------------------------------- a corpus of notes

SCHEMA = refont.SCHEMA
QT_HEAD = (
    '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN"'
    ' "http://www.w3.org/TR/REC-html40/strict.dtd">\n'
    '<html><head><meta name="qrichtext" content="1" /><style type="text/css">\n'
    "p, li { white-space: pre-wrap; }\n</style></head>"
    "<body style=\" font-family:'Noto Sans'; font-size:10pt; font-weight:400;"
    ' font-style:normal;">\n'
)
PARAGRAPH = '<p style=" margin-top:0px; margin-bottom:0px; -qt-block-indent:0; text-indent:0px;">'
TEXT_FACES = ["Noto Sans", "Arial", "Liberation Serif", "Times New Roman", "Cantarell", "Ubuntu"]
CODE_FACES = ["DejaVu Sans Mono", "Courier New", "Monaco", "Consolas", "Lucida Console", "Menlo"]
SIZES = ["8pt", "9pt", "10pt", "12pt", "14pt", "18pt", "small", "medium", "large"]
TEXT = (
    "agenda budget draft follow-up review owner café Größe naïve 東京 会議 привет "
    "😀 🚀 &amp; &lt;tag&gt; line-height deadline migration backup server"
).split()


def words(rng, low, high):
    return " ".join(rng.choice(TEXT) for _ in range(rng.randint(low, high)))


def span(rng, faces, text):
    family = rng.choice(faces)
    # Now and then a fallback list, an unquoted face or more style after the size.
    if rng.random() < 0.1:
        family = f"{family}','{rng.choice(faces)}"
    quoted = family if rng.random() < 0.1 and "'" not in family else f"'{family}'"
    extra = rng.choice(["", "", " font-weight:600;", " font-style:italic;", " color:#1c71d8;"])
    size = rng.choice(SIZES)
    return f'<span style=" font-family:{quoted}; font-size:{size};{extra}">{text}</span>'


def qt_document(rng, blocks):
    """A note as Qt's rich-text editor stores it: paragraphs of styled
    spans, code listings, empty lines, and now and then a family
    declaration without a size, or one written in the note's text."""
    parts = [QT_HEAD]
    # Every note holds at least one pair that the rewriting changes.
    parts.append(PARAGRAPH + span(rng, TEXT_FACES, words(rng, 2, 8)) + "</p>\n")
    for _ in range(blocks):
        kind = rng.random()
        if kind < 0.5:
            count = rng.randint(1, 3)
            spans = "".join(span(rng, TEXT_FACES, words(rng, 3, 25)) for _ in range(count))
            parts.append(PARAGRAPH + spans + "</p>\n")
        elif kind < 0.65:
            count = rng.randint(3, 60)
            lines = [span(rng, CODE_FACES, f"x{i} = f({i}) &lt;&lt; 2;") for i in range(count)]
            parts.append('<pre style=" margin-top:0px;">' + "<br />".join(lines) + "</pre>\n")
        elif kind < 0.8:
            parts.append(PARAGRAPH.replace('style="', 'style="-qt-paragraph-type:empty;')
                         + '<span style=" font-size:10pt;"><br /></span></p>\n')
        elif kind < 0.9:
            parts.append(PARAGRAPH + f"<span style=\" font-family:'{rng.choice(TEXT_FACES)}';"
                         f' color:#333333;">{words(rng, 2, 6)}</span></p>\n')
        else:
            parts.append(PARAGRAPH + "Use font-family: serif; font-size: 12px; in the page's"
                         f" style sheet. {words(rng, 1, 5)}</p>\n")
    parts.append("</body></html>")
    return "".join(parts)


def non_text_body(position):
    """SQL for a body that Refont must leave byte for byte: NULL, a blob,
    and text that is not valid UTF-8 (an encoded lone surrogate)."""
    return ["NULL", "X'00FF3C703E'", "CAST(X'3C703EEDA0803C2F703E' AS TEXT)"][position % 3]


def make_corpus(path, count, seed):
    """`count` notes (fixed seed): realistic bodies of a few KB, a few
    larger ones, and every 97th row a body that is no valid text."""
    rng = random.Random(seed)
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute(SCHEMA)
        for doc_id in range(1, count + 1):
            name = f"Note {doc_id} {words(rng, 1, 3)}"
            if doc_id % 97 == 0:
                db.execute(f"INSERT INTO DocObj VALUES (?, ?, {non_text_body(doc_id // 97)})",
                           (doc_id, name))
            else:
                blocks = rng.choice([3, 5, 8, 12, 20, 40]) if rng.random() < 0.98 else 600
                db.execute("INSERT INTO DocObj VALUES (?, ?, ?)",
                           (doc_id, name, qt_document(rng, blocks)))
        db.commit()
    return path


def rows_of(path):
    """(rowid, key, name, storage class of the body, body bytes) of every
    row, by rowid: the rows byte for byte."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.text_factory = bytes
        return db.execute(
            "SELECT rowid, docID, docDisplayName, typeof(docData), CAST(docData AS BLOB)"
            " FROM DocObj ORDER BY rowid"
        ).fetchall()


def integrity(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return db.execute("PRAGMA integrity_check").fetchall()


@dataclasses.dataclass
class Corpus:
    template: pathlib.Path
    before: list  # rows_of() of the template
    after: list  # rows_of() once Refont has finished with it
    text_rows: int  # rows whose body Refont rewrites

    def copy(self, target):
        shutil.copyfile(self.template, target)
        return target

    def check_consistent(self, path, printed):
        """Every row holds its old body or exactly its new one, and the rows
        rewritten are those of the first "Updating:" lines, up to `printed`:
        the batches committed, the one under way taken back whole.  Returns
        how many rows were rewritten."""
        assert integrity(path) == [("ok",)]
        now = rows_of(path)
        assert len(now) == len(self.before)
        for position, (row, old, new) in enumerate(zip(now, self.before, self.after)):
            assert row in (old, new), f"row {position + 1} holds neither its old nor its new body"
        done = [row == new != old for row, old, new in zip(now, self.before, self.after)]
        changes = [old != new for old, new in zip(self.before, self.after)]
        rewritten = [i + 1 for i, d in enumerate(done) if d]
        reached = rewritten[-1] if rewritten else 0  # the rows of the batches committed
        assert reached <= printed and done == [c and i < reached for i, c in enumerate(changes)], \
            f"{printed} rows reported, rewritten: {rewritten[:10]}..."
        return sum(done)


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    """2,000 notes and what Refont makes of them, run once to its end."""
    folder = tmp_path_factory.mktemp("corpus")
    template = make_corpus(folder / "template.db", 2000, seed=20240611)
    finished = shutil.copyfile(template, folder / "finished.db")
    result = run_refont([str(finished), *FONTS], timeout=LONG_TIMEOUT)
    assert (result.status, refont.finished(result.stdout)) == (0, True), result
    before, after = rows_of(template), rows_of(finished)
    text_rows = sum(doc_id % 97 != 0 for _, doc_id, *_ in before)
    changed = sum(old != new for old, new in zip(before, after))
    assert changed == text_rows, "every note of the corpus has a pair to rewrite"
    return Corpus(template, before, after, text_rows)


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


# ------------------------------------------------------ an unprivileged user


@dataclasses.dataclass
class Unprivileged:
    """A folder that an unprivileged user can reach, a copy of Refont in
    it, and the command prefix that runs a program as that user."""

    folder: pathlib.Path
    refont: pathlib.Path
    prefix: list
    uid: int
    gid: int

    def give(self, path):
        if self.prefix:
            os.chown(path, self.uid, self.gid)
        return path


@pytest.fixture
def unprivileged():
    if os.geteuid() != 0:
        prefix, uid, gid = [], os.getuid(), os.getgid()
    else:
        # The superuser ignores file modes: the program runs as nobody.
        if not shutil.which("setpriv"):
            pytest.skip("running as root without setpriv: no way to drop the privileges")
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            pytest.skip("running as root and there is no user 'nobody'")
        uid, gid = user.pw_uid, user.pw_gid
        prefix = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"]
    folder = pathlib.Path(tempfile.mkdtemp(prefix="tessary-reliability-"))
    try:
        folder.chmod(0o755)
        program = folder / "Refont"
        shutil.copy2(refont.program(), program)
        probe = subprocess.run([*prefix, str(program)], capture_output=True, timeout=refont.TIMEOUT)
        if probe.returncode != 0 or b"Usage is:" not in probe.stdout:
            pytest.skip(f"Refont cannot run as an unprivileged user: {probe.stderr[-300:]!r}")
        yield Unprivileged(folder, program, prefix, uid, gid)
    finally:
        for path in folder.rglob("*"):
            if path.is_dir():
                path.chmod(0o755)
        shutil.rmtree(folder)


# -------------------------------------------------------------- Tessary

displays = launcher.displays


@pytest.fixture
def tessary(tmp_path, displays):
    """Runs of Tessary whose settings, recovery files, backups and caches stay
    in the test's folder, whatever the test runner's environment holds."""
    runner = launcher.Tessary(tmp_path, pathlib.Path(launcher.required_env("TESSARY")), displays)
    home = tmp_path / "home"
    private = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
               "XDG_STATE_HOME": str(home / ".local/state"),
               "XDG_DATA_HOME": str(home / ".local/share"),
               "XDG_CACHE_HOME": str(home / ".cache")}
    environment = runner.environment
    runner.environment = lambda screen, extra: environment(screen, {**private, **(extra or {})})
    return runner


def install_real_component(tessary, component=COMPONENT):
    """A copy of Tessary beside `component` (the real one by default, or a
    source text) and the real component's package."""
    program = tessary.install(component=component)
    shutil.copytree(COMPONENT_PACKAGE, program.parent / "tessary_app")
    return program

