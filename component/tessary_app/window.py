# SPDX-License-Identifier: GPL-3.0-or-later
"""The main window: it assembles the parts and tells the user what they say.

    session         the open database: store, open notes, saving, recovery,
                    other programs' changes (session.py, no widgets)
    notes           the list's model (note_model), shown by ui.tabMainL
    search          the search field's filter of the list (note_search)
    owner           one database, one window: other starts hand over (handover)
    ui.editor       shows the open note's document (open_note)
    ui.actions      every command, by the state it needs (actions); the
                    editor's own follow the text at the cursor
    keeper          new, rename, move, delete and restore notes (undoable), the trash
    draft           typing into a database without notes makes its first note
    preferences     the reader's preferences in effect: theme, page, display
                    font, zoom, spell check, autosave; Edit > Preferences...
    exchange        import (and files dropped on the list), export, print
    editor_status   the status bar's counts of words and characters, and zoom
    history         a note's earlier versions (history_commands)
    backups         copies of the database, its check, a damaged one (backup_keeper)

What happens to notes is the session's; the window opens and closes
databases, keeps the list and the editor on the same note, and shows
banners, the status bar and questions.
"""

import os
import sys

from PyQt5 import QtCore, QtGui, QtWidgets

from .applied_preferences import AppliedPreferences
from .backup_keeper import BackupKeeper, backups_section
from .editor_status import EditorStatus
from .first_note import FirstNoteDraft
from .handover import DatabaseOwner
from .history_commands import HistoryCommands
from .messages import ask, choose, message_box
from .note_keeper import NEW_NOTE_TITLE, NoteKeeper
from .note_exchange import NoteExchange
from .note_model import LIST_PAGE, NoteListModel
from .note_search import NoteSearch
from .recovery import state_folder
from .session import NotesSession, plural
from .settings import Settings
from .store import StoreError, create_database, shown_path
from .theme import own_window
from .window_ui import NOTES_PAGE, START_PAGE, Ui

OPEN_RETRY_MS = 1000
LIST_START_MS = 50  # the rest of a long list is read once the window is painted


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


class NotesWindow(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        self.settings = Settings()
        self.notes = NoteListModel(self)
        self.ui = Ui()
        self.ui.setupUi(self, self.notes)
        self.session = None
        self.path = None
        self.note = None  # the OpenNote in the editor
        self.shown_state = None
        self.search = NoteSearch(self.ui.search, self.ui.tabMainL, self.ui.editor, self)
        self.keeper = NoteKeeper(self)
        self.draft = FirstNoteDraft(self)
        self.preferences = AppliedPreferences(self, launch_setting("UseDarkTheme") is True)
        self.exchange = NoteExchange(self)
        self.editor_status = EditorStatus(self.ui.editor, self.ui.countsLabel,
                                          self.ui.zoomLabel, self)
        self.history = HistoryCommands(self)
        self.backups = BackupKeeper(self)
        self.preferences.dialog_opening.connect(
            lambda dialog: dialog.add_section("Backups", backups_section(self.backups)))
        self.open_timer = QtCore.QTimer(self)
        self.open_timer.setSingleShot(True)
        self.open_timer.timeout.connect(self.retry_open)
        self.list_timer = QtCore.QTimer(self)
        self.list_timer.timeout.connect(self.read_list_page)
        self.owner = DatabaseOwner(self)
        self.owner.requested.connect(self.bring_to_front)
        self._connect()
        self.open_database(launch_setting("DBName"), starting=True)

    def _connect(self):
        ui = self.ui
        view = ui.tabMainL
        view.current_note_changed.connect(self.on_current_changed)
        view.installEventFilter(self)
        self.notes.fetch_failed.connect(self.on_list_page_failed)
        self.notes.fetched.connect(self.on_list_page_read)
        self.search.changed.connect(self.on_search_changed)
        self.keeper.undo_stack.canUndoChanged.connect(lambda _: self.enable_actions())

        ui.actionQuit.triggered.connect(self.close)
        ui.actionNewDatabase.triggered.connect(self.choose_new_database)
        ui.actionOpenDatabase.triggered.connect(self.choose_database)
        ui.actionSave.triggered.connect(self.save_now)
        ui.menuRecent.aboutToShow.connect(self.fill_recent_menu)
        ui.actionFind.triggered.connect(self.find_in_note)
        ui.actionSearch.triggered.connect(self.focus_search)

        start = ui.startPage
        start.new_requested.connect(self.choose_new_database)
        start.open_requested.connect(self.choose_database)
        start.retry_requested.connect(self.retry_open)
        start.recent_chosen.connect(self.switch_database)
        QtWidgets.QApplication.instance().commitDataRequest.connect(self.commit_data)

    def setGeometry(self, *where):
        """Places the window as asked (the launcher asks for 1270 x 650), made
        to fit the screen where that would not (a small or scaled screen:
        with QT_SCALE_FACTOR=2 a 1600 x 1000 screen holds 800 x 500)."""
        rect = QtCore.QRect(*where)
        screen = QtGui.QGuiApplication.screenAt(rect.center()) \
            or QtGui.QGuiApplication.primaryScreen()
        if screen is not None:
            area = screen.availableGeometry()
            if rect.width() > area.width() or rect.height() > area.height():
                rect.setSize(rect.size().boundedTo(area.size()))
                rect.moveTo(min(max(rect.left(), area.left()), area.right() + 1 - rect.width()),
                            min(max(rect.top(), area.top()), area.bottom() + 1 - rect.height()))
        super().setGeometry(rect)

    # ----------------------------------------------------------- messages

    @property
    def current(self):
        """The key of the note in the editor, or None."""
        return self.note.key if self.note is not None else None

    def current_title(self):
        return self.note.title if self.note is not None else NEW_NOTE_TITLE

    def report(self, text):
        self.ui.statusLabel.setText(text)

    def summary(self):
        count = len(self.notes)
        name = shown_path(self.path)
        if self.notes.after is not None:
            return f"Reading the notes of {name}\u2026 ({count} so far)"
        if not count:
            text = f"{name} holds no notes yet."
        elif self.search.matches is not None:
            text = f"{len(self.search.matches)} of {plural(count, 'note')} match, in {name}"
        else:
            text = f"{plural(count, 'note')} in {name}"
        if self.session.read_only:
            text += " (read-only)"
        return text

    def show_summary(self):
        if self.session is not None:
            self.report(self.summary())

    def warn(self, topic, text, actions=()):
        self.ui.banners.show_banner(topic, text, actions, kind="warning")

    def failed(self, what, error):
        self.warn("failure", f"{what}: {error}.")

    def ask(self, question, confirm, detail=""):
        return ask(self, question, confirm, detail)

    def show_save_state(self):
        state = self.session.save_state() if self.session is not None else ""
        unsaved = self.session is not None and self.session.unsaved()
        title = "Tessary"
        if self.path is not None:
            title += f" - {shown_path(os.path.basename(self.path) or self.path)}"
        if unsaved:
            title += "*"
        if (state, title) != self.shown_state:
            self.shown_state = (state, title)
            self.ui.saveStateLabel.setText(state)
            self.setWindowTitle(title)

    def enable_actions(self):
        has_notes = self.session is not None
        writable = has_notes and not self.session.read_only
        shown = has_notes and self.note is not None and self.note.notice is None
        ui = self.ui
        ui.actions.update(has_notes, writable, shown)
        ui.actionHistory.setEnabled(has_notes and self.note is not None)
        ui.actionUndoDelete.setEnabled(writable and self.keeper.undo_stack.canUndo())
        # Formatting means nothing without a database: no toolbar then.
        ui.toolBar.setVisible(has_notes)
        ui.tabMainL.setDragEnabled(writable and not ui.tabMainL.shown.filtered)

    # ------------------------------------------------------ the database

    def open_database(self, name, starting=False):
        """Opens the database `name` (no database is open when called).
        When another Tessary has it open already, that one shows it, and a
        window that is `starting` ends the run."""
        path, problem = database_path(name)
        self.path = path
        self.show_save_state()
        if path is None:
            self.show_start(problem or "No notes database is open. Make a new one, or open one.",
                            problem or "No notes database: open one or make a new one"
                            " (File menu).")
            return
        if self.owner.claim(path) == "handed":
            if starting:
                # The launcher ends the run with the status asked for.
                sys.exit(0)
            self.path = None
            told = (f"{shown_path(path)} is open in another Tessary window, which was brought"
                    " to the front.")
            self.show_start(told, told)
            return
        try:
            session, rows, after = NotesSession.open(path, page=LIST_PAGE, parent=self)
        except StoreError as error:
            self.owner.release()
            if error.kind == "damaged":
                self.backups.offer_on_start(path, error)
                return
            busy = error.kind == "busy"
            self.show_start(str(error) + (" Trying again\u2026" if busy else ""),
                            str(error), can_retry=busy)
            if busy:
                self.open_timer.start(OPEN_RETRY_MS)
            return
        self.session = session
        session.notes_changed.connect(self.on_notes_changed)
        session.texts_changed.connect(self.search.outside_change)
        session.note_saved.connect(lambda key, text: self.search.note_saved(key.rowid, text))
        session.save_state_changed.connect(self.show_save_state)
        session.warning.connect(self.warn)
        session.warning_over.connect(self.ui.banners.remove)
        session.note_closed.connect(self.on_note_closed)
        self.preferences.apply_autosave()
        session.damaged.connect(self.on_damaged)
        self.search.use(session.store)
        self.keeper.undo_stack.clear()
        self.settings.add_recent(path)
        self.ui.pages.setCurrentIndex(NOTES_PAGE)
        self.notes.set_notes(rows, source=session.list_page, after=after)
        self.search.list_changed()
        self.show_summary()
        self.enable_actions()
        if session.read_only:
            self.warn("read-only", f"{shown_path(os.path.basename(path))} is open read-only:"
                      f" {session.store.read_only_reason}. You can read the notes but not"
                      " change them.")
        self.offer_recovered_text()
        self.backups.attach(session)
        if after is not None and self.isVisible():
            self.list_timer.start()
        first = self.first_note(rows)
        if first is not None:
            self.ui.tabMainL.select(first)
            self.show_note(first)
        else:
            self.show_no_note("No notes yet. Press Ctrl+N to write the first one.")
        self.ui.editor.setFocus()
        session.watcher.start()
        self.show_save_state()

    def first_note(self, rows):
        """The note to open: the one open when this database was left (even
        after a crash), found again where its rowid changed or where it is
        further down a list still being read; else the first."""
        key = self.settings.last_note(self.path)
        if key is not None and key not in self.notes:
            try:
                key = self.session.store.find(key)
            except StoreError:
                key = None
        return key if key is not None else (rows[0].key if rows else None)

    def show_start(self, message, status, can_retry=False, actions=()):
        self.ui.pages.setCurrentIndex(START_PAGE)
        self.ui.startPage.show_state(message, self.settings.recent_files(), can_retry, actions)
        self.report(status)
        self.enable_actions()

    def retry_open(self):
        if self.session is None and self.path is not None:
            self.open_timer.stop()
            self.open_database(self.path)

    def close_database(self, keep_backups=False):
        """Closes the database; its backups go on with `keep_backups` (it
        is opened again after a restore)."""
        self.open_timer.stop()
        self.list_timer.stop()
        self.owner.release()
        if not keep_backups:
            self.backups.detach()
        if self.session is not None:
            self.settings.set_last_note(self.path, self.current)
            self.detach_note()
            self.session.close()
            self.session.deleteLater()
        self.session = None
        self.path = None
        self.keeper.undo_stack.clear()
        self.search.use(None)
        self.notes.set_notes([])
        self.ui.editor.show_notice("")
        self.ui.banners.clear()
        self.ui.findBar.hide()

    def leave_database(self):
        """Saves what can be saved and closes the database; False when the
        user would rather stay because some text could not be saved."""
        if self.session is None:
            self.open_timer.stop()
            return True
        self.save_now()
        while self.session.queue:
            if self.session.damage is not None and self.session.queue.recovery_problem is None:
                break  # never written to a damaged file: the recovery file holds it
            choice = self.ask_about_unsaved()
            if choice == "cancel":
                return False
            if choice == "leave":
                break
            self.session.save_waiting()
        self.close_database()
        return True

    def ask_about_unsaved(self):
        queue = self.session.queue
        if queue.recovery_problem is None:
            detail = ("The text is kept in a recovery file, and Tessary offers it back the next"
                      " time it opens this database.")
        else:
            detail = (f"The recovery file could not be written either"
                      f" ({queue.recovery_problem}): if you close now, the text is lost.")
        return choose(
            self, QtWidgets.QMessageBox.Warning,
            f"{plural(len(queue.waiting), 'note')} could not be saved: {queue.problem}.", detail,
            [("retry", "Try Again", QtWidgets.QMessageBox.AcceptRole),
             ("leave", "Close Without Saving", QtWidgets.QMessageBox.DestructiveRole)], "retry")

    def switch_database(self, path):
        if os.path.exists(path) and self.owner.owned_elsewhere(path):
            self.report(f"{shown_path(path)} is open in another Tessary window, which was"
                        " brought to the front.")
            return
        if self.leave_database():
            self.open_database(path)

    def bring_to_front(self, _request):
        """Another start asked for this window's database."""
        if self.isMinimized():
            self.showNormal()
        self.raise_()
        self.activateWindow()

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
        if dialog.exec_():
            self.create_and_open(dialog.selectedFiles()[0])

    def create_and_open(self, path):
        try:
            create_database(path)
        except StoreError as error:
            message_box(self, QtWidgets.QMessageBox.Warning,
                        f"{error} Choose another name.").exec_()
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

    def commit_data(self, _manager):
        """The desktop session is ending: save, without asking anything."""
        self.save_now()
        self.settings.sync()

    def closeEvent(self, event):
        if not self.leave_database():
            event.ignore()
            return
        # A copy or a restore that runs beside the window ends first.
        self.backups.detach()
        self.settings.sync()
        event.accept()

    # ---------------------------------------------------------- the list

    def show_rows(self, rows):
        """Shows `rows` in the list, if they differ from what it shows."""
        if self.notes.update_notes(rows):
            self.session.follow_renumbered(self.notes.nodes)
            self.search.list_changed()
            if self.note is not None:
                self.ui.tabMainL.select(self.note.key)
        self.show_summary()

    def reload_list(self):
        try:
            self.show_rows(self.session.list_notes())
        except StoreError:
            # Shown again at the next look for outside changes.
            self.session.watcher.look_again()

    def on_notes_changed(self):
        if self.notes.after is not None:
            # Still being read a page at a time: looked at again once read.
            self.session.watcher.look_again()
            return
        self.reload_list()

    def read_list_page(self):
        """The next page of a list that is read a page at a time."""
        if self.session is None or not self.notes.canFetchMore():
            self.list_timer.stop()
            return
        self.list_timer.setInterval(0)
        self.notes.fetchMore()

    def on_list_page_read(self):
        if self.notes.after is None:
            self.list_timer.stop()
            self.search.list_changed()
            if self.note is not None:
                # Opened before the list had come to it.
                self.ui.tabMainL.select(self.note.key)
        self.show_summary()

    def on_list_page_failed(self, error):
        if error.transient:
            self.list_timer.setInterval(200)
            return
        # A database damaged further on: said as its opening would.
        path = self.path
        self.close_database()
        if error.kind == "damaged":
            self.backups.offer_on_start(path, error)
        else:
            self.show_start(str(error), str(error))

    def on_search_changed(self):
        self.show_summary()
        self.enable_actions()
        self.follow_search()

    def follow_search(self):
        """The editor shows only what the list shows: the note open stays
        while the search finds it (its matches highlighted), else the first
        note found opens; without a search, the note selected."""
        if self.session is None:
            return
        view, editor = self.ui.tabMainL, self.ui.editor
        words = self.search.words()
        if self.note is not None and view.shows(self.note.key):
            if self.note.notice is None:
                if words:
                    editor.highlight_matches(words)
                else:
                    editor.clear_matches()
            return
        key = view.first_shown() if words else view.current_key() or view.first_shown()
        if key is not None:
            view.select(key)
            self.show_note(key)
        elif self.note is not None:
            note = self.note
            self.detach_note()
            self.session.close_note(note)
            view.select(None)
            self.show_no_note("No note matches the search.")

    def on_current_changed(self, key):
        if key is None or key == self.current:
            return
        self.show_note(key)

    # --------------------------------------------------------- the editor

    def show_note(self, key):
        """Opens the note `key` in the editor, leaving (and saving) the one
        it showed."""
        title = self.notes.title_of(key) or NEW_NOTE_TITLE
        if self.note is not None:
            note = self.note
            self.detach_note()
            self.session.close_note(note)
        note = self.session.open_note(key, title)
        self.note = note
        note.shown_changed.connect(self.show_open_note)
        note.replacing.connect(self.ui.editor.remember_place)
        note.replaced.connect(self.ui.editor.restore_place)
        note.conflicts_changed.connect(self.show_conflicts)
        # The list may have been filled again by the save of the last note.
        self.ui.tabMainL.select(note.key)
        self.show_open_note()
        words = self.search.words()
        if words and note.notice is None:
            # Opened from a search: at its first match, every match highlighted.
            self.ui.editor.open_at_matches(words)
        # Kept at once: after a crash, this is the note that opens.
        if self.settings.last_note(self.path) != note.key:
            self.settings.set_last_note(self.path, note.key)
            self.settings.sync()

    def detach_note(self):
        note, self.note = self.note, None
        if note is not None:
            note.shown_changed.disconnect(self.show_open_note)
            note.replacing.disconnect(self.ui.editor.remember_place)
            note.replaced.disconnect(self.ui.editor.restore_place)
            note.conflicts_changed.disconnect(self.show_conflicts)

    def on_note_closed(self, note):
        if note is self.note:
            self.detach_note()

    def show_open_note(self):
        note, editor = self.note, self.ui.editor
        if note.notice is not None:
            editor.show_notice(note.notice)
        else:
            self.preferences.show_note(self.path, note.key)
            editor.show_document(note.document, note.editable)
        self.enable_actions()
        self.show_save_state()
        self.show_conflicts()

    def show_conflicts(self):
        """The open note's conflict, in a banner, until one version is kept
        or another note is opened."""
        note, banners = self.note, self.ui.banners
        if note is None or not note.conflicts:
            banners.remove("conflict")
            return
        other = note.conflicts[0]
        if self.keeper.mine_is_other(note, other):
            where = f"the other program's is in this note, yours in \u201c{other.title}\u201d"
        else:
            where = f"yours is in this note, the other in \u201c{other.title}\u201d"
        text = (f"\u201c{note.title}\u201d was changed here and by another program at the same"
                f" time, and the changes overlap. Both versions are kept: {where}.")
        if banners.text("conflict") != text:
            keeper = self.keeper
            actions = [("Compare\u2026", keeper.compare_versions),
                       ("Keep Mine", lambda: keeper.keep_version("mine")),
                       ("Keep Theirs", lambda: keeper.keep_version("theirs"))]
            banners.show_banner("conflict", text, actions if self.keeper.can_change() else (),
                                kind="warning")

    def show_no_note(self, text):
        """No note in the editor: in a database without notes that can be
        written, an empty page where typing makes one; else `text`."""
        if self.session is not None and not self.session.read_only and not len(self.notes):
            self.draft.show()
        else:
            self.ui.editor.show_notice(text)
        self.enable_actions()
        self.show_conflicts()

    def find_in_note(self):
        if self.session is not None and self.note is not None:
            self.ui.findBar.open_bar()

    def save_now(self):
        """Saves the open notes' changes, and whatever still waits."""
        if self.session is not None:
            self.session.save_now()

    # -------------------------------------------------------------- notes

    # ------------------------------------------------------------ search

    def focus_search(self):
        if self.session is not None:
            self.search.focus()

    def eventFilter(self, watched, event):
        kind = event.type()
        if watched is self.ui.tabMainL and kind in (QtCore.QEvent.Hide, QtCore.QEvent.Show):
            # The launcher hides the list on request: its search field goes too.
            if kind == QtCore.QEvent.Show or self.ui.tabMainL.isHidden():
                self.ui.listPane.setVisible(kind == QtCore.QEvent.Show)
        return super().eventFilter(watched, event)

    # ------------------------------------------------------ other programs

    def showEvent(self, event):
        super().showEvent(event)
        # The rest of a long list is read once the window is on screen.
        self.notes.fetching = True
        if self.notes.canFetchMore() and not self.list_timer.isActive():
            self.list_timer.start(LIST_START_MS)

    def changeEvent(self, event):
        super().changeEvent(event)
        if event.type() == QtCore.QEvent.ActivationChange and self.isActiveWindow() \
                and self.session is not None:
            self.session.watcher.check()

    def check_outside_changes(self):
        if self.session is not None:
            self.session.watcher.check()

    def on_damaged(self, error):
        """The session stopped writing to a damaged file: the window stops
        offering changes, and offers a backup or a recovery."""
        self.enable_actions()
        if self.note is not None:
            self.show_open_note()
        self.backups.offer_after_damage(error)

    # ----------------------------------------------------------- recovery

    def offer_recovered_text(self):
        claims = self.session.left_behind()
        for claim in claims:
            if claim.texts is None:
                self.warn(("unreadable", claim.path), f"A recovery file could not be read:"
                          f" {claim.path}. It was left as it is.")
        found = [claim for claim in claims if claim.texts]
        if not found:
            return
        count = sum(len(claim.texts) for claim in found)
        when = max(text.when for claim in found for text in claim.texts)
        text = (f"Tessary kept the text of {plural(count, 'note')} that could not be saved"
                f" before it was closed ({when}).")
        if self.session.read_only:
            self.warn("recovered", text + " It can be restored once the database can be"
                      f" written; it stays in {state_folder()}.")
            return
        self.warn("recovered", text, [
            ("Restore", lambda: self.restore_recovered(found)),
            ("Discard\u2026", lambda: self.discard_recovered(found))])

    def restore_recovered(self, found):
        self.session.restore_recovered(found)
        self.ui.banners.remove("recovered")

    def discard_recovered(self, found):
        if self.ask("Throw away the text that could not be saved? It cannot be brought back"
                    " afterwards.", "Discard"):
            self.session.discard_recovered(found)
            self.ui.banners.remove("recovered")
