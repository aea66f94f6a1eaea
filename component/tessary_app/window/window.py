# SPDX-License-Identifier: GPL-3.0-or-later
"""The main window: it assembles the parts and tells the user what they say.

    session         the open database: store, open notes, saving, recovery,
                    other programs' changes, the search index (session.py, no widgets)
    notes           the tree's model (note_model), shown by ui.tabMainL
    tree            moves, pins, sorts, open folders (tree_keeper)
    tabs            the notes open in tabs over the editor (note_tabs)
    search          the search field and its results (note_search)
    owner           one database, one window: other starts hand over (handover)
    ui.editor       shows the current tab's note (open_note)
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
    navigator       Back and Forward through the notes each tab showed
    templates       notes from templates, today's note, the date typed in
    tag_commands    the Tags list under the tree, Rename Tag
    attachments     files attached to notes: Insert > File..., opening, saving

What happens to notes is the session's; the window opens and closes
databases, keeps the tree, the tabs and the editor on the same note,
follows links between notes, and shows banners, the status bar and
questions.
"""

import os
import sys
import time

from PyQt5 import QtCore, QtGui, QtWidgets

from ..preferences.applied_preferences import AppliedPreferences
from ..backups.backup_keeper import BackupKeeper, backups_section
from .editor_status import EditorStatus
from ..notes.first_note import FirstNoteDraft
from ..session.handover import DatabaseOwner
from ..history.history_commands import HistoryCommands
from ..widgets.messages import ask, choose, message_box
from ..notes.note_keeper import NEW_NOTE_TITLE, NoteKeeper
from ..exchange.note_exchange import NoteExchange
from ..tree.note_model import LIST_PAGE, NoteTreeModel
from ..search.note_search import NoteSearch
from ..tabs.note_tabs import NoteTabs
from ..navigation.navigator import Navigator
from ..templates.template_commands import TemplateCommands
from ..tags.tag_commands import TagCommands
from ..attachments.attachment_commands import AttachmentCommands, attachments_section
from ..session.recovery import state_folder
from ..session.session import NotesSession
from ..text.wording import plural
from ..search.replace_dialog import replace_in_all_notes
from ..preferences.settings import Settings
from ..store import NoteKey, StoreError, create_database, shown_path
from ..store.links import doc_key_of_href, resolve_link
from ..store.times import newest_first, recently_changed
from ..store.tree import TOP, TreeRow
from ..sync.sync_keeper import SyncKeeper
from ..widgets.telling import Teller
from ..widgets.theme import own_window
from ..tree.tree_keeper import TreeKeeper
from .window_ui import NOTES_PAGE, START_PAGE, Ui

OPEN_RETRY_MS = 1000
LIST_START_MS = 50  # the rest of a long list is read once the window is painted
INDEX_START_MS = 1500  # the search index is looked after once the window is up
BACKLINKS_MS = 300  # the backlinks are read again after the index changed
FOLLOW_SEARCH_MS = 250  # the first note found opens once typing pauses
SETTINGS_SYNC_MS = 1000  # the note shown, and the tabs, are written to the settings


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
        self.notes = NoteTreeModel(self)
        self.ui = Ui()
        self.ui.setupUi(self, self.notes)
        self.session = None
        self.path = None
        self.note = None  # the OpenNote in the editor: the current tab's
        self.shown_state = None
        self.catalogue = None  # (NoteKey, title) of every note, newest first, once asked for
        self.note_count = None
        self.switching_list = False  # the search's results and the tree change places
        self.search = NoteSearch(self.ui.search, self.ui.searchResults, self)
        self.keeper = NoteKeeper(self)
        self.tree = TreeKeeper(self)
        self.tabs = NoteTabs(self.ui.noteTabs, self.ui.editor, self)
        self.navigator = Navigator(self.ui.editor, self.find_note, self)
        self.ui.actions.adopt(self.navigator.actions(), self.navigator.icon_names)
        self.ui.place_first(self.ui.menuGo, [self.navigator.actionBack,
                                             self.navigator.actionForward], on_toolbar=True)
        self.index_timer = QtCore.QTimer(self)
        self.index_timer.setSingleShot(True)
        self.index_timer.timeout.connect(self.start_index)
        self.settings_timer = QtCore.QTimer(self)
        self.settings_timer.setSingleShot(True)
        self.settings_timer.setInterval(SETTINGS_SYNC_MS)
        self.settings_timer.timeout.connect(self.settings.sync)
        self.backlinks_timer = QtCore.QTimer(self)
        self.backlinks_timer.setSingleShot(True)
        self.backlinks_timer.setInterval(BACKLINKS_MS)
        self.backlinks_timer.timeout.connect(self.show_backlinks)
        self.follow_timer = QtCore.QTimer(self)
        self.follow_timer.setSingleShot(True)
        self.follow_timer.setInterval(FOLLOW_SEARCH_MS)
        self.follow_timer.timeout.connect(lambda: self.follow_search(now=True))
        self.draft = FirstNoteDraft(self)
        ui = self.ui
        # The one Teller every part is given, instead of the window.
        self.teller = teller = Teller(self, self.report, ui.banners)
        session_of, shown_note = (lambda: self.session), (lambda: self.note)
        self.preferences = AppliedPreferences(
            self.settings, launch_setting("UseDarkTheme") is True, ui.editor, ui.actions,
            ui.banners, teller, session_of, shown_note, parent=self)
        self.preferences.palette_changed.connect(self.setPalette)
        self.preferences.start()
        self.exchange = NoteExchange(
            session_of, shown_note, teller, (ui.actionImport, ui.actionExport, ui.actionPrint,
                                             ui.actionPrintPreview), ui.tabMainL, parent=self)
        self.exchange.imported.connect(self.show_imported)
        self.editor_status = EditorStatus(self.ui.editor, self.ui.countsLabel,
                                          self.ui.zoomLabel, self)
        self.history = HistoryCommands(session_of, self.history_note, ui.actionHistory, teller,
                                       parent=self)
        self.history.note_made.connect(self.show_made_note)
        self.templates = TemplateCommands(session_of, lambda: self.current, ui.editor, teller,
                                          parent=self)
        ui.actions.adopt(self.templates.actions(), {}, ui.actions.needs_writable)
        self.templates.note_made.connect(self.show_made_note)
        self.templates.open_wanted.connect(self.open_linked)
        ui.menuNotes.insertAction(ui.actionNewSubNote, self.templates.actionNewFromTemplate)
        ui.place_first(ui.menuGo, [self.templates.actionTodaysNote])
        self.attachments = AttachmentCommands(session_of, ui.editor, teller, self.settings.store,
                                              parent=self)
        files = self.attachments
        ui.actions.adopt(files.actions()[:1], {}, ui.actions.needs_writable)
        ui.actions.adopt(files.actions()[1:], {}, ui.actions.needs_database)
        ui.add_menu("&Insert", [self.templates.actionInsertDateTime, files.actionInsertFile,
                                files.actionOpenAttachment, files.actionSaveAttachment],
                    before=ui.menuNotes)
        # Also where the menu bar is hidden (frameless mode).
        self.addActions([self.templates.actionTodaysNote, self.templates.actionInsertDateTime])
        self.tag_commands = TagCommands(session_of, teller, self.keeper.undo_stack, parent=self)
        ui.listPane.layout().addWidget(self.tag_commands.pane)
        ui.actions.adopt(self.tag_commands.actions(), {}, ui.actions.needs_writable)
        ui.menuNotes.insertAction(ui.actionUndoDelete, self.tag_commands.actionRenameTag)
        self.tag_commands.tag_chosen.connect(lambda tag: ui.search.setText(f"tag:{tag}"))
        self.backups = BackupKeeper(session_of, ui.actionBackups, ui.backupLabel, teller,
                                    parent=self)
        self.backups.close_wanted.connect(lambda keep: self.close_database(keep_backups=keep))
        self.backups.start_page_wanted.connect(
            lambda message, status, actions: self.show_start(message, status, actions=actions))
        self.backups.open_wanted.connect(self.open_database)
        self.backups.summary_wanted.connect(self.show_summary)
        self.backups.note_added.connect(lambda _key: self.reload_list())
        self.sync = SyncKeeper(session_of, teller, ui.actionSync, parent=self)
        self.statusBar().addPermanentWidget(self.sync.status)
        self.preferences.dialog_opening.connect(
            lambda dialog: dialog.add_section("Backups", backups_section(self.backups)))
        self.preferences.dialog_opening.connect(lambda dialog: dialog.add_section(
            "Attachments", attachments_section(self.settings.store)))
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
        view.tab_requested.connect(lambda key: self.show_note(key, behind=True))
        view.selectionModel().currentChanged.connect(lambda *_: self.tree.show_pin())
        view.installEventFilter(self)
        self.notes.fetch_failed.connect(self.on_list_page_failed)
        self.notes.fetched.connect(self.on_list_page_read)
        # After the click has been handled, whatever the link opens.
        ui.editor.note_link_clicked.connect(self.follow_link, QtCore.Qt.QueuedConnection)
        self.search.changed.connect(self.on_search_changed)
        self.search.progress.connect(self.show_index_progress)
        self.search.leave.connect(view.setFocus)
        ui.searchResults.chosen.connect(self.show_note)
        ui.searchResults.tab_requested.connect(lambda key: self.show_note(key, behind=True))
        ui.backlinks.note_chosen.connect(self.open_linked)
        self.tabs.current_changed.connect(self.on_tab_changed)
        self.tabs.tab_closed.connect(self.on_tab_closed)
        self.tabs.changed.connect(self.remember_tabs)
        nav = self.navigator
        nav.watch(view)
        nav.show_wanted.connect(lambda _slot, key: self.open_linked(key))
        self.tabs.current_changed.connect(
            lambda tab: tab is not None and tab.note is not None and nav.note_shown(tab.slot,
                                                                                    tab.note.key))
        self.tabs.tab_closed.connect(lambda tab: nav.left(
            tab.slot, tab.key, tab.place, self.tabs.index_of_slot(tab.slot) >= 0))
        self.keeper.undo_stack.canUndoChanged.connect(lambda _: self.enable_actions())

        ui.actionQuit.triggered.connect(self.close)
        ui.actionNewDatabase.triggered.connect(self.choose_new_database)
        ui.actionOpenDatabase.triggered.connect(self.choose_database)
        ui.actionSave.triggered.connect(self.save_now)
        ui.menuRecent.aboutToShow.connect(self.fill_recent_menu)
        ui.actionFind.triggered.connect(self.find_in_note)
        ui.actionReplace.triggered.connect(lambda: self.find_in_note(replacing=True))
        ui.actionReplaceAll.triggered.connect(lambda: self.session and replace_in_all_notes(
            self.session, self.teller, self.keeper.undo_stack, self.ui.editor, self))
        ui.actionSearch.triggered.connect(self.focus_search)
        ui.actionOpenInTab.triggered.connect(
            lambda: view.current_key() is not None and self.show_note(view.current_key(),
                                                                      new_tab=True))
        ui.actionCloseTab.triggered.connect(lambda: self.tabs.close_tab())
        ui.actionNextTab.triggered.connect(lambda: self.tabs.step(1))
        ui.actionPreviousTab.triggered.connect(lambda: self.tabs.step(-1))
        ui.actionFollowLink.triggered.connect(self.follow_link_at_cursor)
        ui.actionQuickOpen.triggered.connect(self.quick_open)
        ui.actionCommands.triggered.connect(self.command_palette)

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
        name = shown_path(self.path)
        if self.notes.after is not None:
            return f"Reading the notes of {name}\u2026 ({len(self.notes)} so far)"
        if self.note_count is None:
            try:
                self.note_count = self.session.store.count()
            except StoreError:
                self.note_count = len(self.notes)
        count = self.note_count
        if not count:
            text = f"{name} holds no notes yet."
        elif self.search.active:
            text = f"{self.search.summary()}, in {name}"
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
        ui.actionCloseTab.setEnabled(bool(len(self.tabs)))
        # Formatting means nothing without a database: no toolbar then.
        ui.toolBar.setVisible(has_notes)
        ui.tabMainL.setDragEnabled(writable)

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
        session.note_saved.connect(self.search.note_saved)
        session.save_state_changed.connect(self.show_save_state)
        session.save_state_changed.connect(self.tabs.refresh_labels)
        session.warning.connect(self.warn)
        session.warning_over.connect(self.ui.banners.remove)
        session.note_closed.connect(self.on_note_closed)
        self.preferences.apply_autosave()
        session.damaged.connect(self.on_damaged)
        session.tags.changed.connect(self.tag_commands.refresh)
        self.search.use(session)
        self.keeper.undo_stack.clear()
        self.settings.add_recent(path)
        self.ui.pages.setCurrentIndex(NOTES_PAGE)
        self.tree.attach(session, path)
        try:
            rows, after = self.tree.first_rows(rows, after)
        except StoreError as error:
            self.failed("The notes could not be read in the order chosen", error)
        self.notes.set_notes(rows, source=session.list_page, after=after)
        self.tree.open_remembered()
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
        self.restore_tabs(self.first_note(rows))
        if self.note is None:
            self.show_no_note("No notes yet. Press Ctrl+N to write the first one.")
        self.ui.editor.setFocus()
        session.watcher.start()
        if self.isVisible():
            self.index_timer.start(INDEX_START_MS)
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
        self.index_timer.stop()
        self.backlinks_timer.stop()
        self.owner.release()
        if not keep_backups:
            self.backups.detach()
        if self.session is not None:
            self.settings.set_last_note(self.path, self.current)
            self.remember_tabs()
            self.detach_note()
            self.tabs.clear()
            self.navigator.clear()
            self.session.close()
            self.session.deleteLater()
        self.session = None
        self.path = None
        self.catalogue = self.note_count = None
        self.keeper.undo_stack.clear()
        self.search.use(None)
        self.tag_commands.refresh()
        self.tree.detach()
        self.notes.set_notes([])
        self.ui.editor.show_notice("")
        self.ui.backlinks.show_links([])
        self.ui.indexLabel.hide()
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
        self.attachments.stop()
        self.settings.sync()
        event.accept()

    # ---------------------------------------------------------- the tree

    def read_top_level(self):
        """Reads the top level of the tree again from its first page (its
        order changed), keeping the folders open and the note selected."""
        self.list_timer.stop()
        rows, after = self.session.store.tree.top_page(None, LIST_PAGE)
        rows, after = self.tree.first_rows(rows, after)
        self.notes.set_notes(rows, source=self.session.list_page, after=after)
        self.tree.open_remembered()
        if self.note is not None:
            self.ui.tabMainL.select(self.note.key)
        if after is not None and self.isVisible():
            self.list_timer.start(0)

    def reload_list(self):
        """Reads the folders shown again, after another program's change."""
        try:
            with self.ui.tabMainL.quietly():
                self.tree.reload()
                self.session.follow_renumbered(self.notes.nodes)
                if self.note is not None:
                    self.ui.tabMainL.select(self.note.key)
        except StoreError:
            # Shown again at the next look for outside changes.
            self.session.watcher.look_again()
        self.notes_changed()

    def notes_changed(self, counted=True):
        """Notes were made, deleted or restored (or, not `counted`, only
        renamed or moved)."""
        self.catalogue = None
        if counted:
            self.note_count = None
        self.search.notes_changed()
        self.show_summary()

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
            self.tree.open_remembered()
            if self.note is not None:
                # Opened before the list had come to it.
                self.ui.tabMainL.select(self.note.key)
        self.show_summary()

    def read_whole_top_level(self):
        """Reads the pages of the top level not read yet."""
        while self.notes.after is not None and self.session is not None:
            after = self.notes.after
            self.notes.fetchMore()
            if self.notes.after == after:
                break  # could not be read now
        self.list_timer.stop()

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

    def selected_key(self):
        """The note chosen in the list: among the search's results while a
        search is in force, else in the tree."""
        if self.search.active:
            return self.ui.searchResults.current_key()
        return self.ui.tabMainL.current_key()

    def on_current_changed(self, key):
        if key is None or key == self.current:
            return
        self.show_note(key)

    def reveal(self, key):
        """Opens the folders that hold note `key` and selects it."""
        view = self.ui.tabMainL
        try:
            path = self.session.store.tree.path_to(key)
        except StoreError:
            path = []
        if not path and key not in self.notes:
            self.read_whole_top_level()
        with view.quietly():
            view.reveal(path)
            view.select(key)

    def show_new_note(self, key, inside=None):
        """Shows a note just made: last at the top level, or inside the note
        `inside` (moved there first), and opens it."""
        holder = TOP
        if inside is not None:
            try:
                self.session.store.tree.move(key, inside.doc_key)
                holder = inside.doc_key
            except StoreError as error:
                self.failed("The new note could not be put inside the note", error)
        now = time.time()
        row = TreeRow(key, NEW_NOTE_TITLE, False, False, now, now)
        if holder == TOP and self.notes.sort_of(TOP) == "user":
            self.read_whole_top_level()
            self.notes.add_note(row)
        else:
            self.notes.add_note(row, holder)
            try:
                self.tree.refresh_folder(holder)
            except StoreError:
                pass  # shown with the next reading
        self.reveal(key)
        self.notes_changed()
        self.show_note(key)

    def show_imported(self, keys):
        """Notes made from files: listed, the first opened."""
        self.ui.search.clear()
        self.reload_list()
        self.search.outside_change()
        self.ui.tabMainL.select(keys[0])
        self.show_note(keys[0])

    def show_made_note(self, key):
        """A note made elsewhere (a version copied out of the history):
        listed and opened."""
        self.reload_list()
        self.reveal(key)
        self.show_note(key)

    def find_note(self, key):
        """The key of the note `key` now, or None when it is no more."""
        try:
            return self.session.store.find(key) if self.session is not None else None
        except StoreError:
            return key  # said when it is shown

    def history_note(self):
        """(key, title) of the note whose history is asked for: the one
        chosen in the list, else the one in the editor; or None."""
        key = self.ui.tabMainL.current_key() or self.current
        if key is None:
            return None
        return key, self.notes.title_of(key) or self.current_title()

    # ---------------------------------------------------------- the tabs

    def show_note(self, key, new_tab=False, behind=False):
        """Shows the note `key` in the editor: in its tab if it has one, else
        in the current tab (in a new one with `new_tab`; `behind` the current
        one, which stays shown, with `behind`)."""
        if self.session is None:
            return
        title = self.notes.title_of(key) or self.session.stored_title(key) or NEW_NOTE_TITLE
        self.tabs.show_key(key, title, new_tab or behind, behind)

    def on_tab_changed(self, tab):
        """The current tab changed: the editor shows its note."""
        self.detach_note()
        if tab is None:
            if not len(self.tabs):
                self.show_no_note("No note is open. Choose one in the list.")
            return
        if tab.note is None:
            tab.note = self.session.open_note(tab.key, tab.title)
        note = tab.note
        tab.key = note.key
        self.note = note
        note.shown_changed.connect(self.show_open_note)
        note.replacing.connect(self.ui.editor.remember_place)
        note.replaced.connect(self.ui.editor.restore_place)
        note.conflicts_changed.connect(self.show_conflicts)
        # The tree marks it even while the search's results hide it, so that
        # its commands (pin, move) are about the note shown.
        self.ui.tabMainL.select(note.key)
        if self.search.active:
            self.ui.searchResults.select_key(note.key)
        self.show_open_note()
        terms = self.search.terms
        if terms and note.notice is None:
            if tab.place is None:
                # Opened from a search: at its first match, every match highlighted.
                self.ui.editor.open_at_terms(terms)
            else:
                self.ui.editor.highlight_terms(terms)
        self.show_backlinks()
        # Kept within a moment: after a crash, this is the note that opens
        # (not at once: going through tabs must not write a file each time).
        if self.settings.last_note(self.path) != note.key:
            self.settings.set_last_note(self.path, note.key)
            self.settings_timer.start()

    def on_tab_closed(self, tab):
        if tab.note is not None and self.session is not None:
            note, tab.note = tab.note, None
            self.session.close_note(note)

    def restore_tabs(self, first):
        """The tabs left open in this database, and its note opened last."""
        keys, current = self.settings.open_tabs(self.path)
        tabs = []
        for key in keys:
            try:
                found = self.session.store.find(key)
                title = self.session.store.title_of(found) if found is not None else None
            except StoreError:
                found = title = None
            if found is not None and title is not None:
                tabs.append((found, title))
        if first is not None and first not in [key for key, _ in tabs]:
            tabs, current = [], 0
        self.tabs.restore(tabs, current)
        if self.note is None and first is not None:
            self.show_note(first)

    def remember_tabs(self):
        if self.session is None or self.path is None:
            return
        tabs = self.tabs.tabs()
        self.settings.set_open_tabs(
            self.path, [tab.note.key if tab.note is not None else tab.key for tab in tabs],
            max(0, self.ui.noteTabs.currentIndex()))
        self.settings_timer.start()
        self.enable_actions()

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
        self.tabs.forget(note=note)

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
        self.tabs.refresh_labels()

    # --------------------------------------------------------- the links

    def follow_link(self, href):
        """A click on a link to a note: the note opens; one in the trash
        is offered back; one deleted for good is said to be."""
        if self.session is None:
            return
        try:
            target = resolve_link(self.session.store, href)
        except StoreError as error:
            self.failed("The link could not be followed", error)
            return
        if target.kind == "note":
            self.open_linked(target.key)
        elif target.kind == "trash":
            if self.ask(f"The linked note \u201c{target.title}\u201d is in the trash."
                        " Restore it?", "Restore"):
                self.keeper.restore_from_trash(target.trash_id, target.title)
        elif target.kind == "missing":
            self.warn("link", "The linked note no longer exists: it was deleted for good.")

    def follow_link_at_cursor(self):
        """Alt+Enter: the link at the cursor, as a click would follow it."""
        href = self.ui.editor.link_at_cursor()
        if doc_key_of_href(href) is not None:
            self.follow_link(href)
        elif href:
            self.ui.editor.open_web_link(href)

    def open_linked(self, key):
        self.ui.search.clear()
        self.reveal(key)
        self.show_note(key)

    def show_backlinks(self):
        """The notes that link to the note shown, under it."""
        index = self.session.index if self.session is not None else None
        if index is None or self.note is None:
            self.ui.backlinks.show_links([])
            return
        self.ui.backlinks.show_links([(NoteKey(note.rowid, note.doc_key), note.title)
                                      for note in index.backlinks(self.note.key.doc_key)])

    def start_index(self):
        """Looks after the search index, once the window is up."""
        if self.session is not None:
            driver = self.session.index or self.session.start_index()
            if driver is not None:
                driver.changed.connect(self.backlinks_timer.start)
                driver.ready.connect(self.backlinks_timer.start)
                self.search.attach_index(driver)
            self.show_backlinks()

    def show_index_progress(self, text):
        self.ui.indexLabel.setText(text)
        self.ui.indexLabel.setVisible(bool(text))

    # ------------------------------------------------ switcher and palette

    def note_catalogue(self):
        """(NoteKey, title) of every note, those changed last first: from
        the search index where it is complete (it holds the titles apart
        from the notes' texts, which a big database reads slowly)."""
        if self.catalogue is None and self.session is not None:
            index = self.session.index
            try:
                if index is not None and index.complete:
                    recent = recently_changed(self.session.store)
                    known = {key.doc_key for key, _ in recent}
                    self.catalogue = recent + [
                        (NoteKey(note.rowid, note.doc_key), note.title)
                        for note in index.titles() if note.doc_key not in known]
                else:
                    self.catalogue = newest_first(self.session.store)
            except StoreError as error:
                self.failed("The titles of the notes could not be read", error)
                return []
        return self.catalogue or []

    def quick_open(self):
        """Ctrl+P: a note chosen by its title."""
        if self.session is None:
            return
        from ..search.chooser import ChooserDialog, note_ranker  # not needed at start-up

        ranked = note_ranker(self.note_catalogue(), details=self.tag_commands.details())
        chosen = ChooserDialog(self, "Go to Note", ranked,
                               "Type a few letters of a note's title",
                               "Enter opens the note; Ctrl+Enter opens it in a new tab.").chosen()
        if chosen is not None:
            choice, new_tab = chosen
            self.ui.search.clear()
            self.reveal(choice.value)
            self.show_note(choice.value, new_tab)
            self.ui.editor.setFocus()

    def command_palette(self):
        """Ctrl+Shift+P: any command, chosen by its name."""
        from ..search.chooser import ChooserDialog, command_ranker  # not needed at start-up

        chosen = ChooserDialog(self, "Commands", command_ranker(self.ui.actions.all()),
                               "Type a few letters of a command").chosen()
        if chosen is not None:
            # After the palette has closed and given the focus back.
            QtCore.QTimer.singleShot(0, chosen[0].value.trigger)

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
        self.ui.backlinks.show_links([])
        self.enable_actions()
        self.show_conflicts()

    def find_in_note(self, replacing=False):
        if self.session is not None and self.note is not None:
            self.ui.findBar.open_bar(replacing and not self.session.read_only)

    def save_now(self):
        """Saves the open notes' changes, and whatever still waits."""
        if self.session is not None:
            self.session.save_now()

    # ------------------------------------------------------------ search

    def focus_search(self):
        if self.session is not None:
            self.search.focus()

    def on_search_changed(self):
        """A search came into force, found other notes, or ended: its
        results take the tree's place while it is in force."""
        ui = self.ui
        active = self.search.active
        if ui.searchResults.isVisible() != active and not ui.listPane.isHidden():
            self.switching_list = True
            try:
                ui.searchResults.setVisible(active)
                ui.tabMainL.setVisible(not active)
            finally:
                self.switching_list = False
            if not active and self.note is not None:
                self.reveal(self.note.key)
        self.follow_search()
        self.show_summary()
        self.enable_actions()

    def follow_search(self, now=False):
        """While a search is in force the editor shows a note it found: the
        note shown stays while the search finds it (its matches highlighted),
        else the first note found takes its place in the tab once typing
        pauses (`now`: at once).  A search that finds nothing leaves the tab
        as it is: the tabs are the notes the reader opened."""
        if self.session is None:
            return
        editor, note = self.ui.editor, self.note
        terms = self.search.terms
        found = [key for key, _ in self.search.found.notes] if self.search.active else []
        # While the index is still being built, the note shown may yet be
        # found: it stays.
        settled = note is None or (self.search.active and self.search.found.complete)
        if found and settled and (note is None or note.key not in found):
            if now:
                self.show_note(found[0])
            else:
                # Once typing pauses: a note is not read and laid out for
                # every letter of a word being typed.
                if note is not None and note.notice is None:
                    editor.clear_matches()
                self.follow_timer.start()
            return
        self.follow_timer.stop()
        if note is None:
            if not self.search.active:
                # The search ended with no note shown: the tree's note opens.
                view = self.ui.tabMainL
                key = view.current_key() or view.near(TOP, 0)
                if key is not None:
                    self.show_note(key)
            return
        if note.notice is None:
            if terms and found:
                editor.highlight_terms(terms)
            else:
                editor.clear_matches()
        if found:
            self.ui.searchResults.select_key(note.key)

    def eventFilter(self, watched, event):
        kind = event.type()
        if watched is self.ui.tabMainL and kind in (QtCore.QEvent.Hide, QtCore.QEvent.Show) \
                and not self.switching_list:
            # The launcher hides the list on request: its search field goes too.
            if kind == QtCore.QEvent.Show or self.ui.tabMainL.isHidden():
                self.ui.listPane.setVisible(kind == QtCore.QEvent.Show)
        return super().eventFilter(watched, event)

    # ------------------------------------------------------ other programs

    def showEvent(self, event):
        super().showEvent(event)
        # The rest of a long list is read once the window is on screen, and
        # the search index looked after a moment later.
        self.notes.fetching = True
        if self.notes.canFetchMore() and not self.list_timer.isActive():
            self.list_timer.start(LIST_START_MS)
        if self.session is not None and self.session.index is None \
                and not self.index_timer.isActive():
            self.index_timer.start(INDEX_START_MS)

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
