# SPDX-License-Identifier: GPL-3.0-or-later
"""The main window: it builds the parts and connects them.  Each part is
in the folder of its feature (session/, search/, tree/, tabs/, notes/,
links/, preferences/, exchange/, history/, backups/).  The window itself
opens and closes databases (database_opener, database_files), and shows
the status bar (status_line), the title and which commands can be used.
"""

import os
import sys

from PyQt5 import QtCore, QtWidgets

from ..attachments.attachment_commands import AttachmentCommands, attachments_section
from ..backups.backup_keeper import BackupKeeper, backups_section
from ..exchange.note_exchange import NoteExchange
from ..history.history_commands import HistoryCommands
from ..links.link_follower import LinkFollower
from ..navigation.navigator import Navigator
from ..notes.conflict_banner import ConflictBanner
from ..notes.first_note import FirstNoteDraft
from ..notes.note_keeper import NoteKeeper
from ..preferences.applied_preferences import AppliedPreferences
from ..preferences.settings import Settings
from ..search.index_keeper import IndexKeeper
from ..search.note_search import NoteSearch
from ..search.note_switcher import NoteSwitcher
from ..search.replace_dialog import replace_in_all_notes
from ..search.search_follower import SearchFollower
from ..session.handover import DatabaseOwner
from ..session.recovery_offer import RecoveryOffer
from ..store import shown_path
from ..sync.sync_keeper import SyncKeeper
from ..tabs.note_tabs import NoteTabs
from ..tabs.tab_keeper import TabKeeper
from ..tags.tag_commands import TagCommands
from ..templates.template_commands import TemplateCommands
from ..tree.note_list import NoteList
from ..tree.note_model import NoteTreeModel
from ..tree.tree_keeper import TreeKeeper
from ..widgets.telling import Teller
from .database_files import DatabaseFiles, database_path, saved_before_leaving
from .database_opener import DatabaseOpener
from .editor_status import EditorStatus
from .status_line import StatusLine
from .window_ui import NOTES_PAGE, START_PAGE, Ui, fitted_to_screen


def launch_setting(name, default=None):
    """A module-level value of the launcher, or `default` when it is not set."""
    return getattr(sys.modules.get("__main__"), name, default)


class NotesWindow(QtWidgets.QMainWindow):
    def __init__(self):
        super().__init__()
        self.settings = Settings()
        self.notes = NoteTreeModel(self)
        self.ui = ui = Ui()
        ui.setupUi(self, self.notes)
        self.session = None
        self.owner = DatabaseOwner(self)
        self.owner.requested.connect(self.bring_to_front)
        self.opener = DatabaseOpener(self.owner, self)
        session, path = (lambda: self.session), (lambda: self.path)
        current, shown_note = (lambda: self.current), (lambda: self.note)
        self.teller = teller = Teller(self, ui.statusLabel.setText, ui.banners)
        self.index = IndexKeeper(teller, self)
        self.search = NoteSearch(ui.search, ui.searchResults, self.index, self)
        self.status = StatusLine(ui, self.setWindowTitle, self.notes, self.search, session, path,
                                 teller, self)
        self.tabs = NoteTabs(ui.noteTabs, ui.editor, self)
        self.navigator = Navigator(ui.editor, lambda key: self.tab_keeper.find_note(key), self)
        self.tab_keeper = TabKeeper(self.tabs, ui.actions, ui.editor, ui.tabMainL, self.search,
                                    self.notes, self.settings, session, path, self)
        self.note_list = NoteList(self.notes, ui.tabMainL, self.settings, session, current,
                                  teller, self)
        self.keeper = NoteKeeper(ui.actions, ui.editor, self.search, self.note_list,
                                 self.tab_keeper, session, teller,
                                 lambda *shown: self.history.show_deleted(*shown), self,
                                 place_after=lambda key, other: self.tree.place_after(key, other))
        self.tree = TreeKeeper(self.note_list, ui.actions, ui.menuSort, session, current,
                               lambda inside: self.keeper.new_note(inside=inside), teller, self)
        self.conflicts = ConflictBanner(ui.banners, self.keeper, shown_note)
        self.links = LinkFollower(ui.editor, ui.backlinks, ui.actionFollowLink, self.index,
                                  session, current, teller, self)
        self.follower = SearchFollower(self.search, ui.listPane, self.note_list,
                                       self.tab_keeper, session, self)
        self.switcher = NoteSwitcher(ui.actions, self.index, session, teller, self,
                                     details=lambda: self.tag_commands.details())
        self.databases = DatabaseFiles(self.settings, ui.menuRecent, path, teller, self)
        self.recovery = RecoveryOffer(teller)
        self.draft = FirstNoteDraft(ui.editor, lambda: self.keeper.add_note(edit_title=False),
                                    shown_note, self)
        self.preferences = AppliedPreferences(
            self.settings, launch_setting("UseDarkTheme") is True, ui.editor, ui.actions,
            ui.banners, teller, session, shown_note, parent=self)
        self.preferences.palette_changed.connect(self.setPalette)
        self.preferences.start()
        self.exchange = NoteExchange(session, shown_note, teller, (
            ui.actionImport, ui.actionExport, ui.actionPrint, ui.actionPrintPreview), ui.tabMainL,
            parent=self)
        self.editor_status = EditorStatus(ui.editor, ui.countsLabel, ui.zoomLabel, self)
        self.history = HistoryCommands(session, self.tab_keeper.chosen_note, ui.actionHistory,
                                       teller, parent=self)
        self.templates = TemplateCommands(session, current, ui.editor, teller, parent=self)
        self.attachments = AttachmentCommands(session, ui.editor, teller, self.settings.store,
                                              parent=self)
        self.tag_commands = TagCommands(session, teller, self.keeper.undo_stack, parent=self)
        ui.place_part_commands(self, self.navigator, self.templates, self.attachments,
                               self.tag_commands)
        self.backups = BackupKeeper(session, ui.actionBackups, ui.backupLabel, teller,
                                    self.settings.store, parent=self)
        self.sync = SyncKeeper(session, teller, ui.actionSync, parent=self)
        self.statusBar().addPermanentWidget(self.sync.status)
        self.preferences.dialog_opening.connect(
            lambda dialog: dialog.add_section("Backups", backups_section(self.backups, dialog)))
        self.preferences.dialog_opening.connect(lambda dialog: dialog.add_section(
            "Attachments", attachments_section(self.settings.store)))
        self._connect()
        self.open_database(launch_setting("DBName"), starting=True)

    def _connect(self):
        ui = self.ui
        shown = self.tab_keeper
        shown.showing.connect(lambda key: self.preferences.show_note(self.path, key))
        for slot in (self.enable_actions, self.status.show_save_state, self.conflicts.show):
            shown.shown.connect(slot)
        shown.opened.connect(lambda _note: self.links.show_backlinks())
        shown.emptied.connect(lambda: self.show_no_note("No note is open. Choose one in the"
                                                        " list."))
        shown.conflicts_changed.connect(self.conflicts.show)
        shown.changed.connect(self.enable_actions)
        self.note_list.notes_changed.connect(self.notes_changed)
        self.note_list.page_read.connect(self.status.show_summary)
        self.note_list.unreadable.connect(self.on_list_unreadable)
        self.keeper.nothing_shown.connect(self.show_no_note)
        self.keeper.undo_stack.canUndoChanged.connect(lambda _: self.enable_actions())
        self.links.open_requested.connect(self.go_to)
        self.links.restore_requested.connect(self.keeper.restore_from_trash)
        self.switcher.chosen.connect(lambda key, new_tab: self.go_to(key, new_tab, focus=True))
        self.follower.changed.connect(self.status.show_summary)
        self.follower.changed.connect(self.enable_actions)
        self.databases.chosen.connect(self.switch_database)
        self.exchange.imported.connect(self.show_imported)
        self.history.note_made.connect(self.show_made_note)
        self.templates.note_made.connect(self.show_made_note)
        self.templates.open_wanted.connect(self.go_to)
        self.tag_commands.tag_chosen.connect(lambda tag: ui.search.setText(f"tag:{tag}"))
        ui.search.textChanged.connect(self.tag_commands.pane.follow_search)
        nav, tabs = self.navigator, self.tabs
        nav.watch(ui.tabMainL)
        nav.show_wanted.connect(lambda _slot, key: self.go_to(key))
        tabs.current_changed.connect(lambda tab: tab is not None and tab.note is not None
                                     and nav.note_shown(tab.slot, tab.note.key))
        tabs.tab_closed.connect(lambda tab: nav.left(tab.slot, tab.key, tab.place,
                                                     tabs.index_of_slot(tab.slot) >= 0))
        backups = self.backups
        backups.close_wanted.connect(self.tab_keeper.set_reopening)  # before it closes
        backups.close_wanted.connect(lambda keep: self.close_database(keep_backups=keep))
        backups.start_page_wanted.connect(
            lambda message, status, actions: self.show_start(message, status, actions=actions))
        backups.open_wanted.connect(self.open_database)
        backups.summary_wanted.connect(self.status.show_summary)
        backups.note_added.connect(lambda _key: self.note_list.reload_list())
        self.opener.refused.connect(self.show_start)
        self.opener.damaged.connect(self.backups.offer_on_start)
        self.opener.retry_timer.timeout.connect(self.retry_open)

        ui.actionQuit.triggered.connect(self.close)
        ui.actionNewDatabase.triggered.connect(self.databases.choose_new_database)
        ui.actionOpenDatabase.triggered.connect(self.databases.choose_database)
        ui.actionSave.triggered.connect(self.save_now)
        ui.actionFind.triggered.connect(lambda: self.note is not None and ui.findBar.open_bar())
        ui.actionReplace.triggered.connect(lambda: self.note is not None and ui.findBar.open_bar(
            not self.session.read_only))
        ui.actionReplaceAll.triggered.connect(lambda: self.session and replace_in_all_notes(
            self.session, self.teller, self.keeper.undo_stack, ui.editor, self))
        ui.actionSearch.triggered.connect(self.search.focus)

        start = ui.startPage
        start.new_requested.connect(self.databases.choose_new_database)
        start.open_requested.connect(self.databases.choose_database)
        start.retry_requested.connect(self.retry_open)
        start.recent_chosen.connect(self.switch_database)
        QtWidgets.QApplication.instance().commitDataRequest.connect(self.commit_data)

    def setGeometry(self, *where):
        """Places the window as asked (the launcher asks for 1270 x 650), made
        to fit the screen where that would not."""
        super().setGeometry(fitted_to_screen(QtCore.QRect(*where)))

    # ------------------------------------------- what the parts are given

    @property
    def path(self):
        """The database open, or being opened; None."""
        return self.opener.path

    @property
    def note(self):
        """The OpenNote in the editor (the current tab's), or None."""
        return self.tab_keeper.note

    @property
    def current(self):
        """The key of the note in the editor, or None."""
        return self.tab_keeper.current

    def current_title(self):
        return self.tab_keeper.current_title()

    def show_note(self, key, new_tab=False, behind=False):
        self.tab_keeper.show_note(key, new_tab, behind)

    def go_to(self, key, new_tab=False, focus=False):
        """Opens the note `key` where the tree has it, a search in force ending."""
        self.ui.search.clear()
        self.note_list.reveal(key)
        self.show_note(key, new_tab)
        if focus:
            self.ui.editor.setFocus()

    def show_made_note(self, key):
        """A note made elsewhere (a version copied out of the history, an
        import): listed and opened."""
        self.note_list.reload_list()
        self.note_list.reveal(key)
        self.show_note(key)

    def show_imported(self, keys):
        """Notes made from files: listed, the first opened."""
        self.ui.search.clear()
        self.search.outside_change()
        self.show_made_note(keys[0])

    def save_now(self):
        """Saves the open notes' changes, and whatever still waits."""
        if self.session is not None:
            self.session.save_now()

    # ------------------------------------------------- what the window shows

    def notes_changed(self, counted=True):
        """Notes were made, deleted or restored (or, not `counted`, only
        renamed or moved)."""
        self.switcher.forget()
        if counted:
            self.status.forget_count()
        self.search.notes_changed()
        self.status.show_summary()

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

    def show_no_note(self, text):
        """No note in the editor: in a database without notes that can be
        written, an empty page where typing makes one; else `text`."""
        if self.session is not None and not self.session.read_only and not len(self.notes):
            self.draft.show()
        else:
            self.ui.editor.show_notice(text)
        self.ui.backlinks.show_links([])
        self.enable_actions()
        self.conflicts.show()

    # ------------------------------------------------------ the database

    def open_database(self, name, starting=False):
        """Opens the database `name` (no database is open when called).
        When another Tessary has it open already, that one shows it, and a
        window that is `starting` ends the run."""
        path, problem = database_path(name)
        self.opener.path = path
        self.status.show_save_state()
        opened = self.opener.open(path, problem, starting)
        if opened is None:
            return
        session, rows, after = opened
        self.session = session
        session.save_state_changed.connect(self.status.show_save_state)
        session.save_state_changed.connect(self.tabs.refresh_labels)
        session.warning.connect(self.teller.warn)
        session.warning_over.connect(self.teller.settled)
        session.note_closed.connect(self.tab_keeper.on_note_closed)
        self.preferences.apply_autosave()
        session.damaged.connect(self.on_damaged)
        session.tags.changed.connect(self.tag_commands.refresh)
        self.index.use(session)
        self.search.use(session)
        self.keeper.undo_stack.clear()
        self.settings.add_recent(path)
        self.ui.pages.setCurrentIndex(NOTES_PAGE)
        self.note_list.attach(session, path, rows, after)
        self.status.show_summary()
        self.enable_actions()
        if session.read_only:
            self.teller.warn("read-only", f"{shown_path(os.path.basename(path))} is open"
                             f" read-only: {session.store.read_only_reason}. You can read the"
                             " notes but not change them.")
        self.recovery.offer(session)
        self.backups.attach(session)
        self.tab_keeper.restore_tabs(self.tab_keeper.first_note(rows))
        if self.note is None:
            self.show_no_note("No notes yet. Press Ctrl+N to write the first one.")
        self.ui.editor.setFocus()
        session.watcher.start()
        if self.isVisible():
            self.index.start_soon()
        self.status.show_save_state()

    def show_start(self, message, status, can_retry=False, actions=()):
        self.ui.pages.setCurrentIndex(START_PAGE)
        self.ui.startPage.show_state(message, self.settings.recent_files(), can_retry, actions)
        self.teller.report(status)
        self.enable_actions()

    def retry_open(self):
        if self.session is None and self.path is not None:
            self.opener.retry_timer.stop()
            self.open_database(self.path)

    def close_database(self, keep_backups=False):
        """Closes the database; its backups go on with `keep_backups` (it
        is opened again after a restore)."""
        self.links.clear()
        if not keep_backups:
            self.backups.detach()
        if self.session is not None:
            self.tab_keeper.close_all()
            self.navigator.clear()
            self.index.use(None)
            self.session.close()
            self.session.deleteLater()
        self.session = None
        self.opener.close()
        self.status.forget_count()
        self.switcher.forget()
        self.keeper.undo_stack.clear()
        self.search.use(None)
        self.tag_commands.refresh()
        self.note_list.detach()
        self.ui.editor.show_notice("")
        self.ui.indexLabel.hide()
        self.ui.banners.clear()
        self.ui.findBar.hide()

    def leave_database(self):
        """Saves what can be saved and closes the database; False when the
        user would rather stay because some text could not be saved."""
        if self.session is None:
            self.opener.retry_timer.stop()
            return True
        if not saved_before_leaving(self.session, self.teller):
            return False
        self.close_database()
        return True

    def switch_database(self, path):
        if os.path.exists(path) and self.owner.owned_elsewhere(path):
            self.teller.report(f"{shown_path(path)} is open in another Tessary window, which was"
                        " brought to the front.")
            return
        if self.leave_database():
            self.open_database(path)

    def on_list_unreadable(self, error):
        """A database damaged further on: said as its opening would."""
        path = self.path
        self.close_database()
        if error.kind == "damaged":
            self.backups.offer_on_start(path, error)
        else:
            self.show_start(str(error), str(error))

    def on_damaged(self, error):
        """The session stopped writing to a damaged file: the window stops
        offering changes, and offers a backup or a recovery."""
        self.enable_actions()
        if self.note is not None:
            self.tab_keeper.show_open_note()
        self.backups.offer_after_damage(error)

    def check_outside_changes(self):
        if self.session is not None:
            self.session.watcher.check()

    # ---------------------------------------------------- the window's life

    def bring_to_front(self, _request):
        """Another start asked for this window's database."""
        if self.isMinimized():
            self.showNormal()
        self.raise_()
        self.activateWindow()

    def showEvent(self, event):
        super().showEvent(event)
        # The rest of a long list is read once the window is on screen, and
        # the search index looked after a moment later.
        self.note_list.start_reading()
        self.index.start_soon()

    def changeEvent(self, event):
        super().changeEvent(event)
        if event.type() == QtCore.QEvent.ActivationChange and self.isActiveWindow():
            self.check_outside_changes()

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
