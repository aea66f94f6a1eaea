# SPDX-License-Identifier: GPL-3.0-or-later
"""The main window: the notes of one database, the open note's editor, and
the ways to find, organise, save and recover notes.

Saving.  The open note is saved about a second after typing stops (and at
least every few seconds while it goes on), when another note is opened,
when the database is switched and when the window closes.  A save that
cannot be done keeps the text in the editor and in the recovery file and is
tried again from the event loop; closing asks before it gives up.  A note
that the user did not change is never written: Qt's own rendering of a
body differs from what the font tool or another program stored.

Other programs.  Their commits are noticed through PRAGMA data_version on a
timer and when the window is activated; the list and the open note are
read again.  When the open note changed elsewhere while it has unsaved
edits here, the save keeps both versions (see store.NoteStore.save_body).

Never frozen.  Every database call waits at most the store's short busy
timeout; a busy database is tried again from the event loop, and the status
bar says what is going on.
"""

import os
import sys
import time

from PyQt5 import QtCore, QtGui, QtWidgets

from . import recovery
from .note_search import NoteSearch
from .save_queue import SaveQueue
from .settings import Settings
from .store import NoteKey, NoteStore, StoreError, create_database, shown_path, token_digest
from .theme import dark_palette, own_window
from .trash_dialog import TrashDialog
from .window_ui import NOTES_PAGE, START_PAGE, Ui

AUTOSAVE_PAUSE_MS = 1000  # after the last keystroke
AUTOSAVE_LONGEST_MS = 2500  # at most, while typing goes on
WATCH_INTERVAL_MS = 1500  # looking for other programs' changes
READ_RETRY_MS = (100, 200, 400, 800, 1000)
# While another program holds the database, how often to look whether it
# has let go.  The font tool lets go for a moment every few seconds; a save
# must start within that moment.
LOCK_WATCH_MS = 100
OPEN_RETRY_MS = 1000
# Notes listed at once; a big database's other notes are listed a page at
# a time from the event loop, so that its window comes up as fast as a
# small one's.
LIST_PAGE = 300
LIST_START_MS = 50  # the window is painted first
NEW_NOTE_TITLE = "Untitled note"
RECOVERED_SUFFIX = " (recovered)"

BODY_NOTICES = {
    "blob": "This note cannot be shown: its body is binary data, not text.",
    "integer": "This note cannot be shown: its body is a number, not text.",
    "real": "This note cannot be shown: its body is a number, not text.",
    "undecodable": "This note cannot be shown: its text is not valid UTF-8.",
}
LIST_STYLES = {"bullets": QtGui.QTextListFormat.ListDisc,
               "numbers": QtGui.QTextListFormat.ListDecimal}


def launch_setting(name, default=None):
    """A module-level value of the launcher, or `default` when it is not set."""
    return getattr(sys.modules.get("__main__"), name, default)


def database_path(name):
    """(path, None) for a usable database name, (None, why) otherwise; a
    missing name gives (None, None)."""
    if name is None or name in ("", b""):
        return None, None
    try:
        path = os.fsdecode(name)
    except TypeError:
        path = None
    # SQLite would cut the name at a NUL and open some other file.
    if path is None or "\0" in path:
        return None, f"The database name {name!r} is not a file name."
    return path, None


def plural(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"


class NotesWindow(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        self.dark = launch_setting("UseDarkTheme") is True
        self.settings = Settings()
        self.ui = Ui()
        self.ui.setupUi(self)
        if self.dark:
            self.setPalette(dark_palette())

        self.store = None
        self.queue = None
        self.path = None
        self.search = NoteSearch(self.ui.search, self.ui.tabMainL, self.ui.editor, self)
        self.current = None  # NoteKey of the note in the editor
        self.base = None  # token of the stored body the editor's text comes from
        self.editable = False
        self.data_version = None
        self.listing_after = None  # where the list goes on, while it is read
        self.session_trash = []  # notes deleted since the database was opened
        self.read_attempts = 0
        self.titling = None  # a new note whose title is being typed
        self.shown_state = None
        self._loading = False

        self.autosave_pause = self._timer(self.save_now, single=True)
        self.autosave_longest = self._timer(self.save_now, single=True)
        self.retry_timer = self._timer(self.save_waiting, single=True)
        self.lock_watch = self._timer(self.save_when_let_go, interval=LOCK_WATCH_MS)
        self.read_timer = self._timer(self.read_current, single=True)
        self.open_timer = self._timer(self.retry_open, single=True)
        self.watch_timer = self._timer(self.check_outside_changes, interval=WATCH_INTERVAL_MS)
        self.list_timer = self._timer(self.read_list_page, interval=0)

        self._connect()
        self.open_database(launch_setting("DBName"))

    def _timer(self, slot, single=False, interval=0):
        timer = QtCore.QTimer(self)
        timer.setSingleShot(single)
        timer.setInterval(interval)
        timer.timeout.connect(slot)
        return timer

    def _connect(self):
        ui = self.ui
        notes, editor = ui.tabMainL, ui.editor
        notes.currentItemChanged.connect(self.on_current_changed)
        notes.renamed.connect(self.rename_note)
        notes.rename_requested.connect(self.start_rename)
        notes.reordered.connect(self.save_order)
        notes.title_edit_ended.connect(self.on_title_edit_ended)
        notes.installEventFilter(self)
        editor.document().contentsChanged.connect(self.on_edit)
        editor.document().modificationChanged.connect(lambda _: self.show_save_state())
        editor.currentCharFormatChanged.connect(lambda _: self.show_format())
        editor.cursorPositionChanged.connect(self.show_format)
        editor.undoAvailable.connect(ui.actionUndo.setEnabled)
        editor.redoAvailable.connect(ui.actionRedo.setEnabled)
        self.search.changed.connect(self.show_summary)

        ui.actionQuit.triggered.connect(self.close)
        ui.actionNewDatabase.triggered.connect(self.choose_new_database)
        ui.actionOpenDatabase.triggered.connect(self.choose_database)
        ui.actionSave.triggered.connect(self.save_now)
        ui.menuRecent.aboutToShow.connect(self.fill_recent_menu)
        ui.actionUndo.triggered.connect(editor.undo)
        ui.actionRedo.triggered.connect(editor.redo)
        ui.actionPastePlain.triggered.connect(editor.paste_plain_text)
        ui.actionFind.triggered.connect(self.find_in_note)
        ui.actionSearch.triggered.connect(self.focus_search)
        ui.actionBold.triggered.connect(editor.set_bold)
        ui.actionItalic.triggered.connect(editor.set_italic)
        ui.actionUnderline.triggered.connect(editor.set_underline)
        ui.actionCode.triggered.connect(editor.set_code)
        ui.actionBullets.triggered.connect(lambda: self.toggle_list("bullets"))
        ui.actionNumbers.triggered.connect(lambda: self.toggle_list("numbers"))
        for level, action in enumerate(ui.actionHeadings):
            action.triggered.connect(lambda _=False, n=level: self.set_heading(n))
        ui.headingBox.activated.connect(self.set_heading)
        ui.actionLink.triggered.connect(self.edit_link)
        ui.actionNewNote.triggered.connect(self.new_note)
        ui.actionRename.triggered.connect(self.start_rename)
        ui.actionDelete.triggered.connect(self.delete_note)
        ui.actionMoveUp.triggered.connect(lambda: self.ui.tabMainL.move_current(-1))
        ui.actionMoveDown.triggered.connect(lambda: self.ui.tabMainL.move_current(1))
        ui.actionUndoDelete.triggered.connect(self.undo_delete)
        ui.actionTrash.triggered.connect(self.show_trash)

        start = ui.startPage
        start.new_requested.connect(self.choose_new_database)
        start.open_requested.connect(self.choose_database)
        start.retry_requested.connect(self.retry_open)
        start.recent_chosen.connect(self.switch_database)
        QtWidgets.QApplication.instance().commitDataRequest.connect(self.commit_data)

    # ----------------------------------------------------------- messages

    def report(self, text):
        self.ui.statusLabel.setText(text)

    def summary(self):
        count = self.ui.tabMainL.topLevelItemCount()
        name = shown_path(self.path)
        if self.listing_after is not None:
            return f"Reading the notes of {name}\u2026 ({count} so far)"
        if not count:
            text = f"{name} holds no notes yet."
        elif self.search.matches is not None:
            text = f"{len(self.search.matches)} of {plural(count, 'note')} match, in {name}"
        else:
            text = f"{plural(count, 'note')} in {name}"
        if self.store.read_only:
            text += " (read-only)"
        return text

    def show_summary(self):
        if self.store is not None:
            self.report(self.summary())

    def warn(self, topic, text, actions=()):
        self.ui.banners.show_banner(topic, text, actions, kind="warning")

    def message_box(self, icon, text, detail=""):
        """A message box over the window, in its colours."""
        box = own_window(QtWidgets.QMessageBox(self))
        box.setIcon(icon)
        box.setWindowTitle("Tessary")
        # Titles and file names are shown as they are, never read as markup.
        box.setTextFormat(QtCore.Qt.PlainText)
        box.setText(text)
        box.setInformativeText(detail)
        return box

    def ask(self, question, confirm, detail=""):
        """True when the user confirms `question` with the button `confirm`."""
        box = self.message_box(QtWidgets.QMessageBox.Question, question, detail)
        yes = box.addButton(confirm, QtWidgets.QMessageBox.AcceptRole)
        box.addButton(QtWidgets.QMessageBox.Cancel)
        box.setDefaultButton(yes)
        box.exec_()
        return box.clickedButton() is yes

    def failed(self, what, error):
        self.warn("failure", f"{what}: {error}.")

    # ----------------------------------------------------- the save state

    def unsaved(self):
        return bool(self.queue) or (self.editable and self.ui.editor.document().isModified())

    def show_save_state(self):
        if self.store is None:
            state = ""
        elif self.store.read_only:
            state = "Read-only"
        elif self.queue and self.queue.problem is not None:
            state = f"Not saved: {self.queue.problem}"
            if self.queue.recovery_problem is not None:
                state += " (and no recovery copy could be written)"
        elif self.unsaved():
            state = "Saving\u2026"
        else:
            state = "Saved"
        title = "Tessary"
        if self.path is not None:
            title += f" - {shown_path(os.path.basename(self.path) or self.path)}"
        if self.unsaved():
            title += "*"
        if (state, title) != self.shown_state:
            self.shown_state = (state, title)
            self.ui.saveStateLabel.setText(state)
            self.setWindowTitle(title)

    # ------------------------------------------------------ the database

    def open_database(self, name):
        """Opens the database `name` (no database is open when called)."""
        path, problem = database_path(name)
        self.path = path
        self.show_save_state()
        if path is None:
            self.show_start(problem or "No notes database is open. Make a new one, or open one.",
                            problem or "No notes database: open one or make a new one"
                            " (File menu).")
            return
        try:
            store, rows, self.listing_after = NoteStore.open(path, page=LIST_PAGE)
        except StoreError as error:
            busy = error.kind == "busy"
            self.show_start(str(error) + (" Trying again\u2026" if busy else ""),
                            str(error), can_retry=busy)
            if busy:
                self.open_timer.start(OPEN_RETRY_MS)
            return
        self.store = store
        self.queue = SaveQueue(store, recovery.RecoveryFile(path))
        self.search.use(store)
        self.session_trash = []
        try:
            self.data_version = store.data_version()
        except StoreError:
            self.data_version = None
        self.settings.add_recent(path)
        self.ui.pages.setCurrentIndex(NOTES_PAGE)
        self.show_rows(rows)
        self.enable_actions()
        if store.read_only:
            self.warn("read-only", f"{shown_path(os.path.basename(path))} is open read-only:"
                      f" {store.read_only_reason}. You can read the notes but not change them.")
        self.offer_recovered_text()
        if self.listing_after is not None and self.isVisible():
            self.list_timer.start()
        first = self.settings.last_note(path)
        if first not in self.ui.tabMainL.items and rows:
            first = rows[0].key
        if first is not None:
            self.ui.tabMainL.select(first)
            self.ui.editor.setFocus()
        else:
            self.ui.editor.show_notice("No notes yet. Press Ctrl+N to write the first one.")
        self.watch_timer.start()
        self.show_save_state()

    def show_start(self, message, status, can_retry=False):
        self.ui.pages.setCurrentIndex(START_PAGE)
        self.ui.startPage.show_state(message, self.settings.recent_files(), can_retry)
        self.report(status)
        self.enable_actions()

    def retry_open(self):
        if self.store is None and self.path is not None:
            self.open_timer.stop()
            self.open_database(self.path)

    def close_database(self):
        for timer in (self.autosave_pause, self.autosave_longest, self.retry_timer,
                      self.lock_watch, self.read_timer, self.open_timer, self.watch_timer, self.list_timer):
            timer.stop()
        self.listing_after = None
        if self.store is not None:
            self.settings.set_last_note(self.path, self.current)
            self.store.close()
        self.store = self.queue = self.current = self.base = None
        self.path = None
        self.editable = False
        self.search.use(None)
        self.ui.tabMainL.set_notes([])
        self.ui.editor.show_notice("")
        self.ui.banners.clear()
        self.ui.findBar.hide()

    def leave_database(self):
        """Saves what can be saved and closes the database; False when the
        user would rather stay because some text could not be saved."""
        if self.store is None:
            self.open_timer.stop()
            return True
        self.save_now()
        while self.queue:
            choice = self.ask_about_unsaved()
            if choice == "cancel":
                return False
            if choice == "leave":
                break
            self.save_waiting()
        self.close_database()
        return True

    def ask_about_unsaved(self):
        if self.queue.recovery_problem is None:
            detail = ("The text is kept in a recovery file, and Tessary offers it back the next"
                      " time it opens this database.")
        else:
            detail = (f"The recovery file could not be written either"
                      f" ({self.queue.recovery_problem}): if you close now, the text is lost.")
        box = self.message_box(QtWidgets.QMessageBox.Warning,
                               f"{plural(len(self.queue.waiting), 'note')} could not be saved:"
                               f" {self.queue.problem}.", detail)
        retry = box.addButton("Try Again", QtWidgets.QMessageBox.AcceptRole)
        leave = box.addButton("Close Without Saving", QtWidgets.QMessageBox.DestructiveRole)
        box.addButton(QtWidgets.QMessageBox.Cancel)
        box.setDefaultButton(retry)
        box.exec_()
        return {retry: "retry", leave: "leave"}.get(box.clickedButton(), "cancel")

    def switch_database(self, path):
        if self.leave_database():
            self.open_database(path)

    def _file_dialog(self, title, accept_mode):
        folder = os.path.dirname(self.path) if self.path else os.path.expanduser("~")
        dialog = own_window(QtWidgets.QFileDialog(
            self, title, folder, "Notes databases (*.db *.DB);;All files (*)"))
        dialog.setAcceptMode(accept_mode)
        return dialog

    def choose_database(self):
        dialog = self._file_dialog("Open Notes Database", QtWidgets.QFileDialog.AcceptOpen)
        dialog.setFileMode(QtWidgets.QFileDialog.ExistingFile)
        if dialog.exec_():
            self.switch_database(dialog.selectedFiles()[0])

    def choose_new_database(self):
        dialog = self._file_dialog("New Notes Database", QtWidgets.QFileDialog.AcceptSave)
        dialog.setDefaultSuffix("db")
        # An existing file is never overwritten: it is refused below.
        dialog.setOption(QtWidgets.QFileDialog.DontConfirmOverwrite)
        if self.path and not os.path.exists(self.path):
            dialog.selectFile(self.path)
        if not dialog.exec_():
            return
        path = dialog.selectedFiles()[0]
        self.create_and_open(path)

    def create_and_open(self, path):
        try:
            create_database(path)
        except StoreError as error:
            self.message_box(QtWidgets.QMessageBox.Warning, f"{error} Choose another name.").exec_()
            return
        self.switch_database(path)

    def fill_recent_menu(self):
        menu = self.ui.menuRecent
        menu.clear()
        for path in self.settings.recent_files():
            action = menu.addAction(path)
            action.triggered.connect(lambda _=False, p=path: self.switch_database(p))
        if menu.isEmpty():
            menu.addAction("(none yet)").setEnabled(False)

    def enable_actions(self):
        has_notes = self.store is not None
        writable = has_notes and not self.store.read_only
        ui = self.ui
        for action in (ui.actionNewNote, ui.actionRename, ui.actionDelete, ui.actionMoveUp,
                       ui.actionMoveDown, ui.actionUndoDelete):
            action.setEnabled(writable)
        for action in (ui.actionSave, ui.actionFind, ui.actionSearch, ui.actionTrash):
            action.setEnabled(has_notes)
        editing = writable and self.editable
        for action in (ui.actionBold, ui.actionItalic, ui.actionUnderline, ui.actionCode,
                       ui.actionBullets, ui.actionNumbers, ui.actionLink, ui.actionPastePlain,
                       *ui.actionHeadings):
            action.setEnabled(editing)
        ui.headingBox.setEnabled(editing)
        # Formatting means nothing without a database: no toolbar then.
        ui.toolBar.setVisible(has_notes)
        ui.tabMainL.setDragEnabled(writable)

    # ---------------------------------------------------------- the list

    def show_rows(self, rows):
        """Shows `rows` in the list, if they differ from what it shows."""
        notes = self.ui.tabMainL
        if [(row.key, row.title) for row in rows] != notes.rows():
            notes.set_notes(rows, current=self.current)
            self.search.list_changed()
        self.show_summary()

    def read_list_page(self):
        """The next page of a list that is read a page at a time."""
        if self.store is None or self.listing_after is None:
            self.list_timer.stop()
            return
        try:
            rows, self.listing_after = self.store.list_page(self.listing_after, LIST_PAGE)
        except StoreError as error:
            if error.transient:
                self.list_timer.setInterval(200)
                return
            # A database damaged further on: said as its opening would.
            self.close_database()
            self.show_start(str(error), str(error))
            return
        self.list_timer.setInterval(0)
        self.ui.tabMainL.add_notes(rows)
        if self.listing_after is None:
            self.list_timer.stop()
            self.search.list_changed()
        self.show_summary()

    def reload_list(self):
        try:
            self.show_rows(self.store.list_notes())
        except StoreError:
            # Shown again at the next look for outside changes.
            self.data_version = None

    def on_current_changed(self, item, _previous=None):
        key = self.ui.tabMainL.key_of(item)
        if key is None or key == self.current:
            return
        self.save_now()
        self.show_note(key)

    def current_title(self):
        item = self.ui.tabMainL.items.get(self.current)
        return item.text(0) if item is not None else NEW_NOTE_TITLE

    # --------------------------------------------------------- the editor

    def show_note(self, key):
        self.current = key
        # The list may have been filled again by the save of the last note.
        self.ui.tabMainL.select(key)
        self.read_attempts = 0
        self.read_timer.stop()
        waiting = self.queue.get(key)
        if waiting is not None:
            # Text that could not be saved yet: it stays what the user sees.
            self.load(waiting.html, waiting.base, "text", modified=True)
        else:
            self.read_current()

    def read_current(self):
        if self.store is None or self.current is None:
            return
        try:
            body = self.store.read_body(self.current)
        except StoreError as error:
            self.editable = False
            if error.transient:
                delay = READ_RETRY_MS[min(self.read_attempts, len(READ_RETRY_MS) - 1)]
                self.read_attempts += 1
                self.ui.editor.show_notice(f"Waiting for the database: {error}\u2026")
                self.read_timer.start(delay)
            else:
                self.ui.editor.show_notice(f"This note cannot be read: {error}.")
            self.enable_actions()
            return
        if body is None:
            self.editable = False
            self.ui.editor.show_notice("This note no longer exists in the database.")
            self.enable_actions()
            return
        self.load(body.text, body.token, body.kind)

    def load(self, text, token, kind, modified=False):
        self.base = token
        self._loading = True
        try:
            if kind in ("text", "null"):
                self.editable = not self.store.read_only
                self.ui.editor.show_note(text, self.editable)
            else:
                self.editable = False
                self.ui.editor.show_notice(BODY_NOTICES.get(kind, "This note cannot be shown."))
        finally:
            self._loading = False
        if modified:
            self.ui.editor.document().setModified(True)
            self.on_edit()
        self.enable_actions()
        self.show_format()
        self.show_save_state()

    def on_edit(self):
        if self._loading or not self.editable or not self.ui.editor.document().isModified():
            return
        self.autosave_pause.start(AUTOSAVE_PAUSE_MS)
        if not self.autosave_longest.isActive():
            self.autosave_longest.start(AUTOSAVE_LONGEST_MS)
        self.show_save_state()

    def show_format(self):
        if self.ui.editor.showing_notice:
            return
        state = self.ui.editor.format_state()
        ui = self.ui
        for action, on in ((ui.actionBold, state["bold"]), (ui.actionItalic, state["italic"]),
                           (ui.actionUnderline, state["underline"]),
                           (ui.actionCode, state["code"]),
                           (ui.actionBullets, state["list"] == LIST_STYLES["bullets"]),
                           (ui.actionNumbers, state["list"] == LIST_STYLES["numbers"])):
            action.setChecked(on)
        level = state["heading"] if 0 <= state["heading"] < len(ui.actionHeadings) else 0
        for index, action in enumerate(ui.actionHeadings):
            action.setChecked(index == level)
        ui.headingBox.setCurrentIndex(level)

    def toggle_list(self, kind):
        self.ui.editor.toggle_list(LIST_STYLES[kind])
        self.show_format()

    def set_heading(self, level):
        self.ui.editor.set_heading(level)
        self.ui.editor.setFocus()
        self.show_format()

    def edit_link(self):
        dialog = own_window(QtWidgets.QInputDialog(self))
        dialog.setWindowTitle("Link")
        dialog.setLabelText("Address of the link (empty: no link):")
        dialog.setTextValue(self.ui.editor.link_at_cursor())
        dialog.resize(480, dialog.height())
        if dialog.exec_():
            text = dialog.textValue().strip()
            url = QtCore.QUrl.fromUserInput(text).toString() if text else ""
            self.ui.editor.set_link(url)

    def find_in_note(self):
        if self.store is not None and self.current is not None:
            self.ui.findBar.open_bar()

    # ------------------------------------------------------------- saving

    def save_now(self):
        """Saves the open note if it has changes, and whatever still waits."""
        self.autosave_pause.stop()
        self.autosave_longest.stop()
        if self.queue is not None and (self.queue or self.unsaved()):
            self.save_waiting()

    def save_waiting(self):
        self.retry_timer.stop()
        self.lock_watch.stop()
        if self.store is None:
            return
        editor = self.ui.editor.document()
        if self.editable and self.current is not None and editor.isModified():
            self.queue.put(recovery.UnsavedText(
                self.current, self.current_title(), self.base, self.ui.editor.toHtml(),
                time.strftime("%Y-%m-%d %H:%M:%S")))
        changed_list = False
        for text, outcome in self.queue.save_all():
            self.search.note_saved(outcome.key.rowid, text.html)
            if text.key == self.current:
                self.current, self.base = outcome.key, outcome.token
                editor.setModified(False)
            if outcome.kind == "recreated":
                changed_list = True
                if text.key.rowid >= 0:
                    self.warn(("recreated", outcome.key),
                              f"\u201c{text.title}\u201d was deleted by another program while it"
                              " had unsaved changes here; it was saved again as a new note.")
            elif outcome.kind == "conflict":
                changed_list = True
                self.search.outside_change()
                self.warn(("conflict", outcome.key),
                          f"\u201c{text.title}\u201d was also changed by another program. Your"
                          " text is in the note; the other version is kept as the note"
                          f" \u201c{outcome.other_title}\u201d.")
        if changed_list:
            self.reload_list()
        if self.queue:
            if self.queue.problem is not None and self.queue.problem.kind == "others":
                self.lock_watch.start()
            else:
                self.retry_timer.start(self.queue.retry_delay())
        self.show_save_state()

    def save_when_let_go(self):
        """Saves what waits as soon as no other program holds the database."""
        if self.store is None or not self.queue:
            self.lock_watch.stop()
            return
        try:
            busy = self.store.in_use_by_others()
        except OSError:
            busy = False  # the save itself will say what is wrong
        if not busy:
            self.save_waiting()

    def commit_data(self, _manager):
        """The desktop session is ending: save, without asking anything."""
        self.save_now()
        self.settings.sync()

    def closeEvent(self, event):
        if not self.leave_database():
            event.ignore()
            return
        self.settings.sync()
        event.accept()

    # ---------------------------------------------------- other programs

    def showEvent(self, event):
        super().showEvent(event)
        # The rest of a long list is read once the window is on screen.
        if self.listing_after is not None and not self.list_timer.isActive():
            self.list_timer.start(LIST_START_MS)

    def changeEvent(self, event):
        super().changeEvent(event)
        if event.type() == QtCore.QEvent.ActivationChange and self.isActiveWindow():
            self.check_outside_changes()

    def check_outside_changes(self):
        if self.store is None or self.listing_after is not None:
            return
        if self.store.file_replaced():
            self.reopen_replaced_file()
            return
        try:
            version = self.store.data_version()
            if version == self.data_version:
                return
            rows = self.store.list_notes()
        except StoreError:
            return  # busy: next time
        self.data_version = version
        self.show_rows(rows)
        self.follow_renumbered_note()
        self.search.outside_change()
        self.refresh_open_note()

    def follow_renumbered_note(self):
        """A VACUUM may give the rows of a table without an INTEGER PRIMARY
        KEY new rowids: the open note is found again by its docID, where no
        other note has the same."""
        notes = self.ui.tabMainL
        if self.current is None or self.current in notes.items:
            return
        same = [key for key in notes.items if key.doc_key == self.current.doc_key]
        if len(same) != 1:
            return
        old, self.current = self.current, same[0]
        waiting = self.queue.waiting.pop(old, None)
        if waiting is not None:
            waiting.key = self.current
            self.queue.put(waiting)
        notes.select(self.current)

    def refresh_open_note(self):
        if self.current is None or self.current in self.queue:
            return
        if self.editable and self.ui.editor.document().isModified():
            # Saved now: a change made elsewhere meanwhile is kept beside it.
            self.save_now()
            return
        try:
            body = self.store.read_body(self.current)
        except StoreError:
            self.data_version = None  # look again next time
            return
        if body is None:
            self.editable = False
            self.ui.editor.show_notice("This note was deleted by another program.")
            self.enable_actions()
        elif body.token != self.base:
            self._loading = True
            try:
                if body.kind == "text" and not self.ui.editor.showing_notice:
                    self.base = body.token
                    self.ui.editor.reload_note(body.text)
                else:
                    self.load(body.text, body.token, body.kind)
            finally:
                self._loading = False

    def reopen_replaced_file(self):
        """The database's name leads to another file now (a sync tool or a
        restore replaced it), or to none."""
        try:
            store, rows, _ = NoteStore.open(self.path)
        except StoreError:
            self.warn("gone", f"{shown_path(self.path)} was deleted, moved or replaced."
                      " Changes wait in a recovery file until it can be saved again.")
            return
        self.ui.banners.remove("gone")
        self.store.close()
        self.store = self.queue.store = store
        self.data_version = None
        self.show_rows(rows)
        self.check_outside_changes()
        self.save_waiting()

    # -------------------------------------------------------------- notes

    def can_change(self):
        return self.store is not None and not self.store.read_only

    def new_note(self):
        if not self.can_change():
            return
        self.save_now()
        try:
            key = self.store.create_note(NEW_NOTE_TITLE, "")
        except StoreError as error:
            self.failed("The new note could not be made", error)
            return
        self.ui.search.clear()
        self.ui.tabMainL.add_note(key, NEW_NOTE_TITLE)
        self.search.title_changed(key, NEW_NOTE_TITLE)
        self.ui.tabMainL.select(key)
        self.show_summary()
        self.titling = key
        self.ui.tabMainL.edit_title(key)

    def on_title_edit_ended(self):
        if self.titling is not None:
            self.titling = None
            # After the list has taken the focus back from its title editor.
            QtCore.QTimer.singleShot(0, self.ui.editor.setFocus)

    def start_rename(self):
        if self.can_change() and self.ui.tabMainL.current_key() is not None:
            self.ui.tabMainL.edit_title(self.ui.tabMainL.current_key())

    def rename_note(self, key, title):
        title = " ".join(title.split())
        old = self.stored_title(key)
        if not title or title == old:
            self.ui.tabMainL.set_title(key, old)
            return
        try:
            self.store.rename_note(key, title)
        except StoreError as error:
            self.ui.tabMainL.set_title(key, old)
            self.failed("The note could not be renamed", error)
            return
        self.ui.tabMainL.set_title(key, title)
        self.search.title_changed(key, title)
        if self.queue and key in self.queue:
            self.queue.get(key).title = title

    def stored_title(self, key):
        try:
            body = self.store.read_body(key)
        except StoreError:
            body = None
        return body.title if body is not None else self.ui.tabMainL.items[key].text(0)

    def save_order(self):
        try:
            self.store.save_order(self.ui.tabMainL.keys())
        except StoreError as error:
            self.failed("The new order of the notes could not be kept", error)
            self.reload_list()

    def delete_note(self):
        notes = self.ui.tabMainL
        key = notes.current_key()
        if key is None or not self.can_change():
            return
        title = notes.items[key].text(0)
        if not self.ask(f"Move \u201c{title}\u201d to the trash?", "Delete",
                        "You can bring it back with Notes \u25b8 Undo Delete or from the trash."):
            return
        if key == self.current:
            self.save_now()
            if key in self.queue:
                self.warn("failure", f"\u201c{title}\u201d has changes that could not be saved"
                          " yet, so it was not deleted.")
                return
        try:
            trash_id = self.store.delete_note(key)
        except StoreError as error:
            self.failed(f"\u201c{title}\u201d could not be deleted", error)
            return
        self.session_trash.append(trash_id)
        self.search.note_removed(key)
        if key == self.current:
            self.current = None
        following = notes.remove_note(key)
        if following is not None:
            # Opened as a click would: the list made it current without
            # announcing it.
            self.on_current_changed(notes.items[following])
        else:
            self.editable = False
            self.ui.editor.show_notice(
                "No notes left. Press Ctrl+N to write a new one." if not notes.topLevelItemCount()
                else "No note is open: no other note matches the search.")
            self.enable_actions()
        self.show_summary()
        self.ui.banners.show_banner(
            "deleted", f"\u201c{title}\u201d was moved to the trash.",
            [("Undo", self.undo_delete)])

    def undo_delete(self):
        if self.session_trash and self.restore_from_trash(self.session_trash[-1]):
            self.ui.banners.remove("deleted")

    def restore_from_trash(self, trash_id):
        try:
            key = self.store.restore_note(trash_id)
        except StoreError as error:
            self.failed("The note could not be restored", error)
            return False
        if trash_id in self.session_trash:
            self.session_trash.remove(trash_id)
        self.search.outside_change()
        self.reload_list()
        self.ui.tabMainL.select(key)
        return True

    def trash_entries(self):
        try:
            return self.store.trash()
        except StoreError as error:
            self.failed("The trash could not be read", error)
            return []

    def purge_trash(self, trash_id):
        try:
            self.store.purge(trash_id)
        except StoreError as error:
            self.failed("The trash could not be emptied", error)

    def show_trash(self):
        if self.store is not None:
            TrashDialog(self).exec_()

    # ------------------------------------------------------------ search

    def focus_search(self):
        if self.store is not None:
            self.search.focus()

    def eventFilter(self, watched, event):
        kind = event.type()
        if watched is self.ui.tabMainL and kind in (QtCore.QEvent.Hide, QtCore.QEvent.Show):
            # The launcher hides the list on request: its search field goes too.
            if kind == QtCore.QEvent.Show or self.ui.tabMainL.isHidden():
                self.ui.listPane.setVisible(kind == QtCore.QEvent.Show)
        return super().eventFilter(watched, event)

    # ----------------------------------------------------------- recovery

    def offer_recovered_text(self):
        found = recovery.left_behind(self.path)
        for path, texts in found:
            if texts is None:
                self.warn(("unreadable", path), f"A recovery file could not be read: {path}."
                          " It was left as it is.")
        found = [(path, texts) for path, texts in found if texts]
        if not found:
            return
        count = sum(len(texts) for _, texts in found)
        when = max(text.when for _, texts in found for text in texts)
        text = (f"Tessary kept the text of {plural(count, 'note')} that could not be saved"
                f" before it was closed ({when}).")
        if self.store.read_only:
            self.warn("recovered", text + " It can be restored once the database can be"
                      f" written; it stays in {recovery.state_folder()}.")
            return
        self.warn("recovered", text, [
            ("Restore", lambda: self.restore_recovered(found)),
            ("Discard\u2026", lambda: self.discard_recovered(found))])

    def restore_recovered(self, found):
        """Saves recovered text into its note, where the note is still as it
        was when the text was written; as a new note otherwise."""
        self.save_now()
        for number, (_, texts) in enumerate(found):
            for position, text in enumerate(texts):
                try:
                    body = self.store.read_body(text.key)
                except StoreError:
                    body = None
                if body is None or token_digest(body.token) != text.base \
                        or text.key in self.queue:
                    # A key that no note has: the save makes a new note.
                    text = recovery.UnsavedText(
                        NoteKey(-1 - number * 10000 - position, b"recovered"),
                        text.title + RECOVERED_SUFFIX, ("none", ""), text.html, text.when)
                else:
                    text.base = body.token
                self.queue.put(text)
        self.queue.keep_recovery_copy()
        if self.queue.recovery_problem is None:
            for path, _ in found:
                recovery.discard(path)
        self.ui.banners.remove("recovered")
        self.save_waiting()
        self.reload_list()
        if self.current is not None:
            self.show_note(self.current)

    def discard_recovered(self, found):
        if self.ask("Throw away the text that could not be saved? It cannot be brought back"
                    " afterwards.", "Discard"):
            for path, _ in found:
                recovery.discard(path)
            self.ui.banners.remove("recovered")
