# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared pieces of the main window's tests.

The component's source folder goes on the module path.  Before anything
else, the user's folders (home, settings, state) are pointed at a private
temporary folder, so that no test ever reads or changes the real user's
files.  Databases are made from the sample's SQL or from rows given here.
"""

import contextlib
import os
import pathlib
import pwd
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2] / "component"
SAMPLE_SQL = SOURCE / "sample_notes.sql"
sys.path.insert(0, str(SOURCE))

PRIVATE_HOME = pathlib.Path(tempfile.mkdtemp(prefix="tessary-test-home-"))
for variable, folder in (("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                         ("XDG_STATE_HOME", ".local/state"), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_CACHE_HOME", ".cache")):
    os.environ[variable] = str(PRIVATE_HOME / folder)


def pytest_sessionfinish(session, exitstatus):
    shutil.rmtree(PRIVATE_HOME, ignore_errors=True)


@pytest.fixture
def state_folder():
    """The recovery files' folder, empty at the start of each test."""
    folder = PRIVATE_HOME / ".local/state/tessary"
    shutil.rmtree(folder, ignore_errors=True)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def journals(folder):
    """The recovery files in `folder` (each has a lock file beside it)."""
    return sorted(folder.glob("*.json")) if folder.exists() else []


def make_sample(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.executescript(SAMPLE_SQL.read_text(encoding="utf-8"))
    return path


@pytest.fixture(scope="session")
def sample_template(tmp_path_factory):
    return make_sample(tmp_path_factory.mktemp("template") / "notes.db")


@pytest.fixture
def sample_db(tmp_path, sample_template):
    path = tmp_path / "notes.db"
    shutil.copy(sample_template, path)
    return path


def make_db(path, rows, schema="CREATE TABLE DocObj (docID, docDisplayName, docData)"):
    """A database with `schema` and `rows` (tuples for every column)."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.execute(schema)
        if rows:
            marks = ", ".join("?" * len(rows[0]))
            db.executemany(f"INSERT INTO DocObj VALUES ({marks})", rows)
        db.commit()
    return path


def rows_of(path, table="DocObj"):
    """Every row of `table`, by rowid, with its rowid first."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        db.text_factory = bytes
        return db.execute(f"SELECT rowid, * FROM {table} ORDER BY rowid").fetchall()


def bodies(path):
    """title -> body of every note (titles are unique in these tests)."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        return dict(db.execute("SELECT docDisplayName, docData FROM DocObj"))


class OtherProcess:
    """An SQL session in another process (locks of this process never
    stand in its own way): each call runs statements and waits for them."""

    SCRIPT = (
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
        "for line in sys.stdin:\n"
        "    rows = db.execute(line).fetchall() if line.strip() else []\n"
        "    print(repr(rows), flush=True)\n"
    )

    def __init__(self, path):
        self.process = subprocess.Popen(
            [sys.executable, "-c", self.SCRIPT, str(path)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def run(self, sql):
        self.process.stdin.write(sql + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline()

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


@pytest.fixture
def other_process():
    started = []

    def start(path):
        process = OtherProcess(path)
        started.append(process)
        return process

    yield start
    for process in started:
        process.close()


def unprivileged_prefix():
    """The command prefix that runs a program without the right to ignore
    file permissions, or None when this cannot be done here."""
    if os.geteuid() != 0:
        return []
    if not shutil.which("setpriv"):
        return None
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]


# ------------------------------------------------------------ the window

def load_launcher_helpers():
    """The virtual X server helpers of the launcher's black-box tests."""
    import importlib.util

    path = SOURCE.parent / "tests" / "launcher" / "conftest.py"
    spec = importlib.util.spec_from_file_location("launcher_helpers", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="session")
def qapp():
    """The application object, on a virtual X server of its own."""
    helpers = load_launcher_helpers()
    server, display = helpers.start_xvfb("1360x768")
    os.environ["DISPLAY"] = display
    os.environ["QT_QPA_PLATFORM"] = "xcb"
    runtime = PRIVATE_HOME / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    os.environ["XDG_RUNTIME_DIR"] = str(runtime)
    from PyQt5 import QtWidgets, sip

    app = QtWidgets.QApplication.instance() or QtWidgets.QApplication(["tessary-test"])
    app.setStyle("Fusion")
    yield app
    # The toolkit ends the process when its X server goes away: it leaves
    # the server first.
    app.processEvents()
    sip.delete(app)
    helpers.stop(server)


# ----------------------------------------------------- a part on its own

class FakeTeller:
    """What a part told the user, in order: (verb, what it said...); `answer`
    is what every question gets, `parent` what dialogs open over."""

    def __init__(self, parent=None, answer=True):
        self.parent = parent
        self.answer = answer
        self.told = []
        self.banners = {}  # topic -> (text, actions) of the banners shown now

    def said(self, verb):
        """The texts told with `verb`, in order."""
        return [told[1] for told in self.told if told[0] == verb]

    def report(self, text):
        self.told.append(("report", text))

    def tell(self, topic, text, actions=()):
        self.told.append(("tell", text, topic))
        self.banners[topic] = (text, list(actions))

    def warn(self, topic, text, actions=()):
        self.told.append(("warn", text, topic))
        self.banners[topic] = (text, list(actions))

    def settled(self, topic):
        self.told.append(("settled", topic))
        self.banners.pop(topic, None)

    def failed(self, what, error):
        self.warn("failure", f"{what}: {error}.")

    def ask(self, question, confirm, detail=""):
        self.told.append(("ask", question, confirm, detail))
        return self.answer

    def choose(self, icon, text, detail, choices, default):
        self.told.append(("choose", text, detail))
        return default

    def inform(self, text, detail=""):
        self.told.append(("inform", text, detail))

    def alert(self, text, detail=""):
        self.told.append(("alert", text, detail))


@pytest.fixture
def open_session(qapp, state_folder):
    """Opens NotesSessions as the window does (closed after the test);
    open_session.current is the one opened last, or None once closed."""
    from tessary_app.session.session import NotesSession

    class Sessions:
        current = None

        def __call__(self, path):
            session, _rows, _after = NotesSession.open(str(path))
            self.current = session
            opened.append(session)
            return session

        def close(self):
            """Closes the current session, as the window closes its database."""
            if self.current is not None:
                opened.remove(self.current)
                self.current.save_now()
                self.current.close()
                self.current = None

    opened = []
    sessions = Sessions()
    yield sessions
    for session in opened:
        session.close()


def open_titled(session, title):
    """The note `title` (titles are unique in these tests), open in `session`."""
    from tessary_app.store.times import newest_first

    (key,) = [key for key, shown in newest_first(session.store) if shown == title]
    return session.open_note(key, title)


def type_at_end(note, text):
    """`text` typed at the end of an open note, as the editor would."""
    from PyQt5 import QtGui

    cursor = QtGui.QTextCursor(note.document)
    cursor.movePosition(QtGui.QTextCursor.End)
    cursor.insertText(text)


def with_next_dialog(do):
    """Calls do(dialog) with the next modal dialog, once it is open."""
    from PyQt5 import QtCore, QtWidgets

    def look():
        dialog = QtWidgets.QApplication.activeModalWidget()
        if dialog is None:
            QtCore.QTimer.singleShot(20, look)
            return
        do(dialog)

    QtCore.QTimer.singleShot(0, look)


@pytest.fixture
def host(qapp):
    """A shown widget that a test's parts and their widgets are put into
    (host.adopt), deleted as the test ends: Qt lets go of them (and of the
    event filters they installed) before the garbage collector takes their
    Python halves apart."""
    from PyQt5 import QtWidgets, sip

    class Host(QtWidgets.QWidget):
        def adopt(self, *objects):
            for made in objects:
                made.setParent(self)
            return objects[0] if len(objects) == 1 else objects

    widget = Host()
    widget.show()
    yield widget
    sip.delete(widget)
