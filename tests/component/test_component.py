"""Smoke test of the main-window component on a copy of the sample database.

The component reads the launcher's settings from ``__main__``; here they are
set on whatever module runs the tests.  Runs without a display server
(QT_QPA_PLATFORM=offscreen).
"""

import os
import pathlib
import shutil
import sqlite3
import sys

import pytest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from PyQt5 import QtCore, QtGui, QtWidgets  # noqa: E402
from PyQt5 import sip  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2] / "component"
sys.path.insert(0, str(SOURCE))
import TessaryM  # noqa: E402

SAMPLE_SQL = SOURCE / "sample_notes.sql"


@pytest.fixture(scope="session")
def qapp():
    return QtWidgets.QApplication.instance() or QtWidgets.QApplication(["tessary-test"])


@pytest.fixture(scope="session")
def sample_rows():
    db = sqlite3.connect(":memory:")
    db.executescript(SAMPLE_SQL.read_text(encoding="utf-8"))
    return db.execute("SELECT docID, docDisplayName, docData FROM DocObj ORDER BY docID").fetchall()


@pytest.fixture(scope="session")
def sample_template(tmp_path_factory):
    path = tmp_path_factory.mktemp("template") / "notes.db"
    with sqlite3.connect(path) as db:
        db.executescript(SAMPLE_SQL.read_text(encoding="utf-8"))
    db.close()
    return path


@pytest.fixture
def sample_db(tmp_path, sample_template):
    path = tmp_path / "notes.db"
    shutil.copy(sample_template, path)
    return path


@pytest.fixture
def launch(qapp, monkeypatch):
    """Make a window the way the launcher does, with the given settings in __main__."""
    main = sys.modules["__main__"]
    windows = []

    def make(**settings):
        for name in ("DBName", "UseDarkTheme"):
            if name in settings:
                monkeypatch.setattr(main, name, settings[name], raising=False)
            else:
                monkeypatch.delattr(main, name, raising=False)
        window = TessaryM.TessaryM()
        windows.append(window)
        return window

    yield make
    for window in windows:
        if not sip.isdeleted(window):
            window.close()
            sip.delete(window)


def tree_names(window):
    tree = window.ui.tabMainL
    return [tree.topLevelItem(i).text(0) for i in range(tree.topLevelItemCount())]


def select(window, row):
    window.ui.tabMainL.setCurrentItem(window.ui.tabMainL.topLevelItem(row))
    return window.ui.textView.toPlainText()


def status(window):
    return window.ui.statusLabel.text()


def test_sample_is_small_and_varied(sample_rows):
    sql = SAMPLE_SQL.read_text(encoding="utf-8")
    assert len(SAMPLE_SQL.read_bytes()) < 40_000
    assert len(sample_rows) >= 6
    for needle in ("'Courier New'", "'DejaVu Sans Mono'", "'Consolas'", "'Lucida Console'",
                   "'Arial'", "'Times New Roman'", "'DejaVu Sans'", "font-size:medium;",
                   "font-size:small;", "-qt-paragraph-type:empty", "line-height", "東京"):
        assert needle in sql.replace("''", "'"), needle
    for _, _, body in sample_rows:
        assert body.startswith("<!DOCTYPE HTML PUBLIC") and body.endswith("</body></html>")


def test_lists_every_note_in_document_order_and_shows_the_selected_one(
    launch, sample_db, sample_rows
):
    window = launch(DBName=str(sample_db))
    assert tree_names(window) == [name for _, name, _ in sample_rows]
    assert window.windowTitle() == "Tessary - notes.db"
    assert "8 notes" in status(window)
    # The first note is opened at start; each selection shows that note's text.
    assert "Welcome to Tessary" in window.ui.textView.toPlainText()
    for row, (_, name, body) in enumerate(sample_rows):
        shown = select(window, row)
        reference = QtGui.QTextDocument()
        reference.setHtml(body)
        assert shown == reference.toPlainText(), name
    assert window.ui.textView.isReadOnly()


def test_order_follows_doc_id_even_when_it_is_not_the_row_key(launch, tmp_path):
    path = tmp_path / "loose.db"
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE DocObj (docID, docDisplayName, docData)")
        db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)",
                       [(3, "third", "<p>3</p>"), (1, "first", "<p>1</p>"), (2, "second", "two")])
    db.close()
    window = launch(DBName=str(path))
    assert tree_names(window) == ["first", "second", "third"]
    assert [select(window, row) for row in (2, 1, 0)] == ["3", "two", "1"]


def test_names_with_uri_characters_are_opened_as_files(launch, sample_db, tmp_path):
    odd = tmp_path / "my?notes#1 %41.db"
    shutil.copy(sample_db, odd)
    window = launch(DBName=str(odd))
    assert len(tree_names(window)) == 8, status(window)
    # Also as bytes, the way a command line item may come.
    window = launch(DBName=os.fsencode(odd))
    assert len(tree_names(window)) == 8, status(window)


def make_plain_text_file(path):
    path.write_text("just some text, long enough to be no database header\n" * 10)


def make_foreign_database(path):
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE Other (x)")
    db.close()


def make_database_without_columns(path):
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, title TEXT)")
    db.close()


def make_empty_table(path):
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)")
    db.close()


@pytest.mark.parametrize(
    "settings, prepare, expected",
    [
        ({}, None, "No notes database"),
        ({"DBName": None}, None, "No notes database"),
        ({"DBName": "missing.db"}, None, "does not exist"),
        ({"DBName": "no/such/folder/x.db"}, None, "does not exist"),
        ({"DBName": "text.db"}, make_plain_text_file, "not an SQLite database"),
        ({"DBName": "other.db"}, make_foreign_database, "no DocObj table"),
        ({"DBName": "columns.db"}, make_database_without_columns, "no such column"),
        ({"DBName": "empty.db"}, make_empty_table, "holds no notes yet"),
        ({"DBName": "folder.db"}, lambda p: p.mkdir(), "is a folder"),
        ({"DBName": 42}, None, "not a file name"),
        # SQLite would stop reading the name at the NUL and open notes.db.
        ({"DBName": "notes.db\0.txt"}, make_empty_table, "not a file name"),
    ],
    ids=["unset", "none", "missing", "missing-folder", "text-file", "other-table",
         "other-columns", "no-rows", "folder", "not-a-name",
         "nul-in-name"],
)
def test_unusable_databases_are_reported_in_the_status_bar(
    launch, tmp_path, monkeypatch, settings, prepare, expected
):
    monkeypatch.chdir(tmp_path)
    name = settings.get("DBName")
    before = None
    if prepare:
        prepare(tmp_path / name.split("\0")[0])
        before = sorted(tmp_path.rglob("*"))
    window = launch(**settings)
    assert expected in status(window)
    assert tree_names(window) == []
    assert window.ui.textView.toPlainText() == ""
    if isinstance(name, str) and "\0" not in name:
        assert window.windowTitle() == f"Tessary - {name.rsplit('/', 1)[-1]}"
        # Nothing is created or changed next to the name.
        assert sorted(tmp_path.rglob("*")) == (before or [])
        if prepare is make_plain_text_file:
            assert (tmp_path / name).read_text().startswith("just some text")
    else:
        assert window.windowTitle() == "Tessary"


@pytest.mark.parametrize(
    "name_sql, body_sql, name_shown, notice",
    [
        ("'Null body'", "NULL", "Null body", "has no stored text"),
        ("'Blob body'", "x'3c703e68693c2f703e'", "Blob body", "binary data"),
        ("'Bad text'", "CAST(x'3c703effff3c2f703e' AS TEXT)", "Bad text", "not valid UTF-8"),
        ("NULL", "'<p>fine</p>'", "(untitled)", None),
        ("CAST(x'4e6f7465ff' AS TEXT)", "'plain\nlines'", "Note\ufffd", None),
    ],
    ids=["null", "blob", "bad-utf8", "null-name", "bad-utf8-name"],
)
def test_odd_rows_are_shown_without_failing(
    launch, sample_db, name_sql, body_sql, name_shown, notice
):
    with sqlite3.connect(sample_db) as db:
        db.execute(f"INSERT INTO DocObj VALUES (100, {name_sql}, {body_sql})")
    db.close()
    window = launch(DBName=str(sample_db))
    assert tree_names(window)[-1] == name_shown
    shown = select(window, 8)
    if notice:
        assert notice in shown
    else:
        # Plain text keeps its line breaks; HTML is rendered.
        assert shown in ("fine", "plain\nlines")


def test_writers_are_not_locked_out_while_the_window_is_open(launch, sample_db):
    window = launch(DBName=str(sample_db))
    select(window, 2)
    writer = sqlite3.connect(sample_db, timeout=0, isolation_level=None)
    writer.execute("BEGIN IMMEDIATE")
    writer.execute("UPDATE DocObj SET docData = '<p>rewritten</p>' WHERE docID = 4")
    writer.execute("COMMIT")
    # A note is read again when selected, so it shows what was written.
    assert select(window, 3) == "rewritten"
    writer.execute("BEGIN EXCLUSIVE")
    writer.execute("COMMIT")
    writer.close()


def test_a_note_deleted_meanwhile_gives_a_notice(launch, sample_db):
    window = launch(DBName=str(sample_db))
    with sqlite3.connect(sample_db) as db:
        db.execute("DELETE FROM DocObj WHERE docID = 5")
    db.close()
    assert "no longer exists" in select(window, 4)


def test_a_busy_database_is_reported_and_recovered(launch, sample_db, monkeypatch):
    monkeypatch.setattr(TessaryM, "BUSY_TIMEOUT_SECONDS", 0)
    window = launch(DBName=str(sample_db))
    summary = status(window)
    writer = sqlite3.connect(sample_db, isolation_level=None)
    writer.execute("BEGIN EXCLUSIVE")
    assert "cannot be read right now" in select(window, 1)
    assert "busy" in status(window)
    writer.execute("ROLLBACK")
    writer.close()
    assert "Nightly backup" in select(window, 2)
    assert status(window) == summary


def window_colour(window):
    return window.palette().color(QtGui.QPalette.Window).lightness()


@pytest.mark.parametrize("dark", [True, False, "True", 1, None])
def test_dark_theme_only_for_true(launch, sample_db, dark):
    window = launch(DBName=str(sample_db), UseDarkTheme=dark)
    plain = launch(DBName=str(sample_db))
    if dark is True:
        assert window_colour(window) < 100
        assert window.palette().color(QtGui.QPalette.Base).lightness() < 100
        assert window.palette().color(QtGui.QPalette.Text).lightness() > 150
        assert window.ui.menuFile.palette().color(QtGui.QPalette.Window).lightness() < 100
    else:
        assert window_colour(window) == window_colour(plain)


def test_quit_closes_a_frameless_window_that_the_launcher_can_then_delete(
    qapp, launch, sample_db
):
    window = launch(DBName=str(sample_db))
    assert not window.testAttribute(QtCore.Qt.WA_DeleteOnClose)
    assert not window.isVisible()
    window.setWindowFlags(QtCore.Qt.FramelessWindowHint)
    window.setGeometry(30, 60, 1270, 650)
    window.setWindowOpacity(0.8)
    window.show()
    assert window.isVisible()

    quit_actions = [a for a in window.findChildren(QtWidgets.QAction)
                    if a.shortcut() == QtGui.QKeySequence("Ctrl+Q")]
    assert quit_actions and quit_actions[0] in window.ui.menuFile.actions()
    assert window.ui.menuFile.title().replace("&", "") == "File"

    window.activateWindow()
    QtWidgets.QApplication.setActiveWindow(window)
    from PyQt5.QtTest import QTest

    QTest.keyClick(window, QtCore.Qt.Key_Q, QtCore.Qt.ControlModifier)
    assert not window.isVisible()
    # Deferred deletions run here; the window must survive them.
    QtCore.QCoreApplication.sendPostedEvents(None, QtCore.QEvent.DeferredDelete)
    qapp.processEvents()
    assert not sip.isdeleted(window)
    sip.delete(window)
    assert sip.isdeleted(window)


def test_hiding_the_tree_leaves_the_reader(launch, sample_db):
    window = launch(DBName=str(sample_db))
    window.show()
    window.ui.tabMainL.hide()
    assert window.ui.textView.isVisible()
