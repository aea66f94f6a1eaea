"""Main window of Tessary: the notes of one database and a reader for them.

The launcher imports this module and calls ``TessaryM()`` with no
arguments; the window learns its settings from the launcher's module-level
values in ``__main__``:

``DBName``
    file name of the notes database (absent when none was given);
``UseDarkTheme``
    True for the dark colour scheme.

The database is only ever opened read-only and for the length of one query,
so the font tool can rewrite documents while the window is open, and a name
that points to no file never leaves a new empty database behind.
"""

import html
import os
import pathlib
import sqlite3
import stat
import sys
from contextlib import closing

from PyQt5 import QtCore, QtGui, QtWidgets

# How long a read waits while another program is committing before the
# database is reported busy.  The font tool commits row by row, so its locks
# are short; the window must not freeze for long either.
BUSY_TIMEOUT_SECONDS = 2.0


class StoreError(Exception):
    """A database that cannot be read; the text is meant for the user."""


def launch_setting(name, default=None):
    """A module-level value of the launcher, or `default` when it is not set."""
    return getattr(sys.modules.get("__main__"), name, default)


def shown_path(path):
    """`path` as text for the screen, bytes that do not decode shown as U+FFFD."""
    return os.fsencode(path).decode("utf-8", "replace")


def as_text(value, fallback):
    """A name from the database as text, whatever the type it was stored with."""
    if value is None:
        return fallback
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return str(value)


class NoteStore:
    """Read-only access to the table DocObj of one database file.

    Every call opens its own connection and closes it before returning:
    holding a connection with a statement open would keep a shared lock on
    the file and make every writer's commit fail.
    """

    def __init__(self, path):
        self.path = path
        # A URI is the only way to ask SQLite for read-only access; the path is
        # percent-encoded so that "?", "#" and "%" in file names stay part of
        # the name instead of starting the query or the fragment.
        self.uri = pathlib.Path(path).absolute().as_uri() + "?mode=ro"

    def _check_kind(self):
        """Opening a FIFO for reading waits for a writer that may never come,
        and the window with it: SQLite gets regular files only (and folders
        and missing names, whose opening fails at once)."""
        try:
            mode = os.stat(self.path).st_mode
        except OSError:
            return
        if not (stat.S_ISREG(mode) or stat.S_ISDIR(mode)):
            raise StoreError(f"{shown_path(self.path)} is not a file that can hold notes.")

    def _query(self, sql, params=()):
        self._check_kind()
        try:
            with closing(
                sqlite3.connect(
                    self.uri, uri=True, timeout=BUSY_TIMEOUT_SECONDS, isolation_level=None
                )
            ) as conn:
                # Text is fetched as bytes and decoded here, so text that is
                # not valid UTF-8 cannot make the fetch itself fail.
                conn.text_factory = bytes
                return conn.execute(sql, params).fetchall()
        except sqlite3.Error as error:
            raise StoreError(self._explain(error)) from error

    def _explain(self, error):
        """What went wrong with the database, in the user's terms."""
        name = shown_path(self.path)
        # Read-only mode never creates a file; a name that is not one fails.
        if not os.path.exists(self.path):
            return f"{name} does not exist."
        if os.path.isdir(self.path):
            return f"{name} is a folder, not a notes database."
        code = getattr(error, "sqlite_errorcode", None)
        if code == sqlite3.SQLITE_NOTADB:
            return f"{name} is not an SQLite database."
        if code in (sqlite3.SQLITE_BUSY, sqlite3.SQLITE_LOCKED):
            return f"{name} is busy: another program is writing to it. Try again."
        if str(error).startswith("no such table"):
            return f"{name} holds no notes (it has no DocObj table)."
        return f"{name} cannot be read: {error}."

    def titles(self):
        """(key, display name) of every document, in document order."""
        rows = self._query("SELECT rowid, docDisplayName FROM DocObj ORDER BY docID, rowid")
        return [(key, as_text(name, "(untitled)")) for key, name in rows]

    def body(self, key):
        """(kind, value) of one document's body.

        kind is "text" with the body as text; "missing" when the row is gone;
        otherwise the storage class of a body that is no text ("null",
        "blob", "integer", "real") or "undecodable" for text that is not
        valid UTF-8, with value None.
        """
        rows = self._query("SELECT typeof(docData), docData FROM DocObj WHERE rowid = ?", (key,))
        if not rows:
            return "missing", None
        kind, value = rows[0]
        kind = kind.decode("ascii")
        if kind != "text":
            return kind, None
        try:
            return "text", value.decode("utf-8")
        except UnicodeDecodeError:
            return "undecodable", None


BODY_NOTICES = {
    "missing": "This note no longer exists in the database.",
    "null": "This note is empty: it has no stored text.",
    "blob": "This note cannot be shown: its body is binary data, not text.",
    "integer": "This note cannot be shown: its body is a number, not text.",
    "real": "This note cannot be shown: its body is a number, not text.",
    "undecodable": "This note cannot be shown: its text is not valid UTF-8.",
}


def dark_palette():
    """A dark colour scheme that reads well with the Fusion style."""
    palette = QtGui.QPalette()
    window = QtGui.QColor(45, 45, 48)
    base = QtGui.QColor(30, 30, 30)
    text = QtGui.QColor(220, 220, 220)
    dimmed = QtGui.QColor(127, 127, 127)
    accent = QtGui.QColor(42, 130, 218)
    roles = {
        QtGui.QPalette.Window: window,
        QtGui.QPalette.WindowText: text,
        QtGui.QPalette.Base: base,
        QtGui.QPalette.AlternateBase: window,
        QtGui.QPalette.ToolTipBase: window,
        QtGui.QPalette.ToolTipText: text,
        QtGui.QPalette.Text: text,
        QtGui.QPalette.Button: window,
        QtGui.QPalette.ButtonText: text,
        QtGui.QPalette.BrightText: QtGui.QColor(255, 80, 80),
        QtGui.QPalette.Light: QtGui.QColor(70, 70, 74),
        QtGui.QPalette.Midlight: QtGui.QColor(60, 60, 64),
        QtGui.QPalette.Mid: QtGui.QColor(40, 40, 42),
        QtGui.QPalette.Dark: QtGui.QColor(25, 25, 25),
        QtGui.QPalette.Shadow: QtGui.QColor(10, 10, 10),
        QtGui.QPalette.Link: accent.lighter(130),
        QtGui.QPalette.Highlight: accent,
        QtGui.QPalette.HighlightedText: QtGui.QColor(255, 255, 255),
    }
    for role, colour in roles.items():
        palette.setColor(role, colour)
    for role in (QtGui.QPalette.WindowText, QtGui.QPalette.Text, QtGui.QPalette.ButtonText):
        palette.setColor(QtGui.QPalette.Disabled, role, dimmed)
    return palette


class Ui:
    """The widgets of the main window, by name."""

    def setupUi(self, window):
        self.actionQuit = QtWidgets.QAction("&Quit", window)
        self.actionQuit.setShortcut(QtGui.QKeySequence("Ctrl+Q"))
        self.actionQuit.setStatusTip("Close Tessary")
        # Also on the window itself, so the shortcut works without a menu bar
        # and in the frameless mode, where there is no close button.
        window.addAction(self.actionQuit)
        self.menuFile = window.menuBar().addMenu("&File")
        self.menuFile.addAction(self.actionQuit)

        self.tabMainL = QtWidgets.QTreeWidget()
        self.tabMainL.setObjectName("tabMainL")
        self.tabMainL.setHeaderHidden(True)
        self.tabMainL.setRootIsDecorated(False)
        self.tabMainL.setUniformRowHeights(True)

        self.textView = QtWidgets.QTextBrowser()
        self.textView.setObjectName("textView")
        # Links in a note must not replace the note with whatever they point
        # to; web links open in the desktop's browser instead.
        self.textView.setOpenLinks(False)

        self.splitter = QtWidgets.QSplitter(QtCore.Qt.Horizontal)
        self.splitter.addWidget(self.tabMainL)
        self.splitter.addWidget(self.textView)
        self.splitter.setStretchFactor(0, 0)
        self.splitter.setStretchFactor(1, 1)
        self.splitter.setSizes([280, 990])
        self.splitter.setChildrenCollapsible(False)
        window.setCentralWidget(self.splitter)

        # A label rather than showMessage(): temporary messages are wiped as
        # soon as the pointer passes over a menu entry.
        self.statusLabel = QtWidgets.QLabel()
        # File names are shown as they are, never read as markup.
        self.statusLabel.setTextFormat(QtCore.Qt.PlainText)
        window.statusBar().addWidget(self.statusLabel, 1)


class TessaryM(QtWidgets.QMainWindow):
    """Main window: the document tree on the left, the selected note on the right."""

    KEY_ROLE = QtCore.Qt.UserRole

    def __init__(self):
        super().__init__()
        self.ui = Ui()
        self.ui.setupUi(self)
        self.ui.actionQuit.triggered.connect(self.close)
        self.ui.tabMainL.currentItemChanged.connect(self._show_current)
        self.ui.textView.anchorClicked.connect(self._open_link)

        if launch_setting("UseDarkTheme") is True:
            # Menus are windows of their own: without this they would keep the
            # light colours of the application palette.
            self.ui.menuFile.setAttribute(QtCore.Qt.WA_WindowPropagation)
            self.setPalette(dark_palette())

        self.store = None
        self._summary = ""
        self._load_database(launch_setting("DBName"))

    def _report(self, text):
        self.ui.statusLabel.setText(text)

    def _load_database(self, name):
        self.setWindowTitle("Tessary")
        if name is None or name in ("", b""):
            self._report("No notes database: start Tessary with the name of a database file.")
            return
        try:
            path = os.fsdecode(name)
        except TypeError:
            path = None
        # SQLite would cut the name at a NUL and open some other file.
        if path is None or "\0" in path:
            self._report(f"The database name {name!r} is not a file name.")
            return
        self.setWindowTitle(f"Tessary - {shown_path(os.path.basename(path) or path)}")
        store = NoteStore(path)
        try:
            titles = store.titles()
        except StoreError as error:
            self._report(str(error))
            return
        self.store = store
        items = []
        for key, title in titles:
            item = QtWidgets.QTreeWidgetItem([title])
            item.setData(0, self.KEY_ROLE, key)
            items.append(item)
        self.ui.tabMainL.addTopLevelItems(items)
        count = len(items)
        self._summary = (
            f"{count} note{'' if count == 1 else 's'} in {shown_path(path)}"
            if count
            else f"{shown_path(path)} holds no notes yet."
        )
        self._report(self._summary)
        if items:
            self.ui.tabMainL.setCurrentItem(items[0])

    def _show_notice(self, text):
        self.ui.textView.setHtml(
            '<p style="color:%s; font-style:italic;">%s</p>'
            % (self.palette().color(QtGui.QPalette.Disabled, QtGui.QPalette.Text).name(),
               html.escape(text))
        )

    def _show_current(self, item, _previous=None):
        if item is None or self.store is None:
            self.ui.textView.clear()
            return
        try:
            kind, body = self.store.body(item.data(0, self.KEY_ROLE))
        except StoreError as error:
            self._report(str(error))
            self._show_notice("This note cannot be read right now.")
            return
        # A read that works again clears an earlier "busy" or read error.
        self._report(self._summary)
        if kind != "text":
            self._show_notice(BODY_NOTICES.get(kind, "This note cannot be shown."))
        elif QtCore.Qt.mightBeRichText(body):
            self.ui.textView.setHtml(body)
        else:
            self.ui.textView.setPlainText(body)

    def _open_link(self, url):
        if url.scheme() in ("http", "https", "mailto"):
            QtGui.QDesktopServices.openUrl(url)
