# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's part in backups and in a damaged database: File ▸
Backups… (the list, Open, Restore, Back Up Now), the daily copy's news in
the status bar, the check of a database when it is opened, and what is
offered when a database is found damaged.

Restoring a copy closes the database first (every unsaved text stays in
the recovery file, and is offered back when the database opens again),
puts the copy in its place in the worker thread, and opens it again.

A damaged database.  The session stops writing to it and keeps what is
typed in the recovery file; a banner offers the latest good copy (with its
date) or a recovery of the notes that can still be read into a new
database, which then takes in the text that was not saved.

It stands for the backups dialog's source (see backups_dialog), and makes
the Backups section of Preferences (backups_section): what the copies
take and where, their limit, and whether they may share the database's
blocks; both kept in the user's settings and given to the backup folder.
"""

import os

from PyQt5 import QtCore, QtWidgets

from .backup_folder import KEEP_DAILY, KEEP_MONTHLY, KEEP_WEEKLY, notes_text
from .backup_schedule import BackupSchedule
from .backup_space import AUTOMATIC, GB, MB, NO_LIMIT, over_limit_text, size_text
from .backups_dialog import BackupsDialog
from .copy_viewer import CopyViewer
from ..history.history_window import when_text
from ..text.wording import plural
from ..store import StoreError, shown_path
from ..store.backups import open_copy
from ..store.integrity import CHECK_AT_OPENING_BYTES, check_database, salvage
from ..widgets.theme import own_window

# The limit of the backups' disk use, in the user's settings: MB, or
# backup_space.AUTOMATIC or NO_LIMIT.
LIMIT_SETTING = "backups/limitMB"
# Whether a copy may be a clone sharing the database's blocks (true or false).
SHARE_SETTING = "backups/shareBlocks"
OPENING_CHECK_TIMEOUT = 0.08  # seconds: a database another program holds is checked later
RECOVERED_SUFFIX = "-recovered"


def size_in_megabytes(size):
    return f"{size / (1 << 20):,.0f} MB"


def recovered_name(path):
    """A name beside `path` for its recovered notes that no file has."""
    stem, extension = os.path.splitext(path)
    candidate, number = f"{stem}{RECOVERED_SUFFIX}{extension or '.db'}", 1
    while os.path.lexists(candidate):
        number += 1
        candidate = f"{stem}{RECOVERED_SUFFIX}-{number}{extension or '.db'}"
    return candidate


class BackupKeeper(QtCore.QObject):
    # What the window does for it, in this order where several follow:
    # the open database is closed (True: its backups go on, as it is opened
    # again after a restore) ...
    close_wanted = QtCore.pyqtSignal(bool)
    # ... the start page says (message, status line, its buttons: (label,
    # callable) pairs) while there is no database open ...
    start_page_wanted = QtCore.pyqtSignal(str, str, object)
    # ... and the database at this path is opened (again).
    open_wanted = QtCore.pyqtSignal(str)
    # The work the status line told of is over: the window's summary again.
    summary_wanted = QtCore.pyqtSignal()
    # A note of a copy was made a new note of the open database (its NoteKey).
    note_added = QtCore.pyqtSignal(object)

    def __init__(self, session_of, action, label, teller, settings_store=None, parent=None):
        """`session_of()`: the open NotesSession or None; `action`: File >
        Backups...; `label`: the status bar's line about backups;
        `settings_store`: the QSettings the limit and the choice of
        clones are kept in (None: kept for this run only)."""
        super().__init__(parent)
        self.session_of = session_of
        self.label = label
        self.teller = teller
        self.settings_store = settings_store
        self._limit_setting = AUTOMATIC
        self._share_blocks = True
        self.schedule = None
        self.dialog = None
        action.triggered.connect(self.show_backups)

    # ------------------------------------------------------------ the source

    @property
    def path(self):
        return self.schedule.database_path if self.schedule is not None else None

    @property
    def database_name(self):
        return shown_path(os.path.basename(self.path))

    @property
    def folder(self):
        return self.schedule.folder.shown()

    def copies(self):
        return self.schedule.folder.copies()

    def aside(self):
        return self.schedule.folder.aside()

    def ask(self, question, confirm, detail=""):
        return self.teller.ask(question, confirm, detail)

    # -------------------------------------------------------- the database

    def _schedule_for(self, path):
        if self.schedule is not None and self.schedule.database_path != path:
            self.detach()
        if self.schedule is None:
            self.schedule = BackupSchedule(path, self)
            self.schedule.made.connect(self.on_copy_made)
            self.schedule.failed.connect(self.on_copy_failed)
            self.schedule.damaged.connect(self.on_found_damaged)
        self.schedule.folder.limit_setting = self.limit_setting()
        self.schedule.folder.share_blocks = self.share_blocks()
        return self.schedule

    # -------------------------------------------------------------- limit

    def limit_setting(self):
        """The limit as set: MB, AUTOMATIC or NO_LIMIT."""
        if self.settings_store is None:
            return self._limit_setting
        try:
            value = int(self.settings_store.value(LIMIT_SETTING, AUTOMATIC))
        except (TypeError, ValueError):
            return AUTOMATIC
        return value if value >= NO_LIMIT else AUTOMATIC

    def set_limit_setting(self, value):
        """Keeps the limit; it applies from the next copy on."""
        self._limit_setting = value
        if self.settings_store is not None:
            self.settings_store.setValue(LIMIT_SETTING, value)
        if self.schedule is not None:
            self.schedule.folder.limit_setting = value

    def share_blocks(self):
        """True when a copy may be a clone that shares the database's blocks."""
        if self.settings_store is None:
            return self._share_blocks
        return str(self.settings_store.value(SHARE_SETTING, "true")).lower() != "false"

    def set_share_blocks(self, share):
        """Keeps the choice; it applies from the next copy on."""
        self._share_blocks = share
        if self.settings_store is not None:
            self.settings_store.setValue(SHARE_SETTING, bool(share))
        if self.schedule is not None:
            self.schedule.folder.share_blocks = share

    def space(self):
        """What the backups of the open database take (backup_folder.Space)."""
        return self.schedule.folder.space()

    def over_limit_text(self):
        """A sentence when the copies that are never removed take more than
        the limit; "" otherwise."""
        try:
            space = self.space()
        except OSError:
            return ""
        return over_limit_text(space.used, space.limit, space.newest_size,
                               space.copies + space.aside)

    def attach(self, session):
        """A database was opened: it is checked, then copied when due."""
        schedule = self._schedule_for(session.path)
        try:
            size = os.path.getsize(session.path)
        except OSError:
            size = 0
        if size > CHECK_AT_OPENING_BYTES:
            self.say(f"{self.database_name} is large ({size_in_megabytes(size)}): it is checked"
                     " in the background.")
            schedule.check_database(self.on_checked_in_background)
        else:
            checked = check_database(session.path, timeout=OPENING_CHECK_TIMEOUT)
            if checked.damaged:
                self.on_found_damaged(checked)
                return
            if not checked.ok:  # another program holds it now: checked beside the window
                schedule.check_database(self.on_checked_in_background)
        schedule.start()

    def detach(self):
        """The database is closed for good, or the window: the copy or the
        restore that runs is waited for, never cut off."""
        if self.schedule is not None:
            self.schedule.stop()
            self.schedule.deleteLater()
            self.schedule = None
        self.say("")

    def say(self, text):
        label = self.label
        label.setText(text)
        label.setVisible(bool(text))

    def _save_now(self):
        session = self.session_of()
        if session is not None:
            session.save_now()

    def on_checked_in_background(self, checked):
        if checked is not None and checked.damaged:
            self.on_found_damaged(checked)
        elif self.label.text().endswith("checked in the background."):
            self.say("")

    def on_copy_made(self, copy):
        if copy.aside:
            self.say(f"Today's backup was kept aside: {copy.problem}. The earlier copies are"
                     " kept (File \u25b8 Backups\u2026).")
        else:
            over = self.over_limit_text()
            self.say(f"{over[:-1]} (Edit \u25b8 Preferences\u2026)." if over else "")

    def on_copy_failed(self, error):
        self.say(f"No backup was made: {error}")

    # ------------------------------------------------------------- damage

    def on_found_damaged(self, checked):
        """A check found the open database damaged."""
        session = self.session_of()
        if session is not None:
            session.noticed(StoreError(checked.problems, "damaged"))

    def offer_after_damage(self, error):
        """The session found its database damaged (and stopped writing)."""
        text = f"{self.database_name} is damaged"
        if str(error).startswith("SQLite"):  # what a check found
            text += f" ({error})"
        text += (", so Tessary no longer writes to it; text that is not saved is kept in a"
                 " recovery file.")
        self.teller.warn("damaged", text + " " + self._offer_text(), self._offer_actions())

    def offer_on_start(self, path, error):
        """A database that cannot be opened because it is damaged."""
        self._schedule_for(path)
        self.start_page_wanted.emit(f"{error} {self._offer_text()}", str(error),
                                    self._offer_actions())

    def _latest_copy(self):
        try:
            copies = self.copies()
        except OSError:
            return None
        return copies[0] if copies else None

    def _offer_text(self):
        latest = self._latest_copy()
        if latest is None:
            return ("No backup of it was made yet: the notes that can still be read can be"
                    " recovered into a new database.")
        return (f"You can restore its latest good backup, of {when_text(latest.made)}"
                f" ({notes_text(latest.notes)}), or recover the notes that can still be read"
                " into a new database.")

    def _offer_actions(self):
        latest = self._latest_copy()
        actions = []
        if latest is not None:
            actions.append((f"Restore Backup of {when_text(latest.made)}\u2026",
                            lambda: self.ask_to_restore(latest)))
        actions.append(("Recover Notes\u2026", self.recover_notes))
        return actions

    def ask_to_restore(self, copy):
        when = when_text(copy.made)
        if self.ask(f"Replace the notes of {self.database_name} with the copy of {when}?",
                    "Restore",
                    f"The copy holds {notes_text(copy.notes)}. The database as it is now is kept"
                    " first (Before a restore), and text that is not saved is offered back."):
            self.restore(copy, self._restored)

    def _restored(self, before, error):
        if error is not None:
            self.teller.warn("failure", f"The copy was not restored: {error}")
            return
        self.teller.settled("damaged")
        self.teller.report(f"Restored the copy. The database as it was is kept in the copy of"
                           f" {when_text(before.made)} (File \u25b8 Backups\u2026).")

    def choose_recovery_path(self):
        """Where the user wants the recovered notes, or None."""
        dialog = own_window(QtWidgets.QFileDialog(
            self.teller.parent, "Recover the Notes into a New Database", recovered_name(self.path),
            "Notes databases (*.db *.DB);;All files (*)"))
        dialog.setAcceptMode(QtWidgets.QFileDialog.AcceptSave)
        dialog.setDefaultSuffix("db")
        # An existing file is never overwritten: salvage refuses it.
        dialog.setOption(QtWidgets.QFileDialog.DontConfirmOverwrite)
        return dialog.selectedFiles()[0] if dialog.exec_() else None

    def recover_notes(self):
        """Copies the notes that can still be read into a new database, which
        is then opened with the text that could not be saved."""
        old, new = self.path, self.choose_recovery_path()
        if new is None:
            return
        self._save_now()
        self.teller.report(f"Recovering the notes of {self.database_name}\u2026")
        self.schedule.run(lambda: salvage(old, new),
                          lambda report, error: self._recovered(old, new, report, error))

    def _recovered(self, old, new, report, error):
        if error is not None:
            self.teller.warn("failure", f"The notes were not recovered: {error}")
            self.summary_wanted.emit()
            return
        self.close_wanted.emit(False)
        self.open_wanted.emit(new)
        session = self.session_of()
        if session is None:
            return
        claims = [claim for claim in session.left_behind(old) if claim.texts]
        if claims:
            session.restore_recovered(claims)
        text = (f"Recovered {notes_text(report.notes + report.from_history)} of"
                f" {shown_path(os.path.basename(old))} into this database")
        if report.from_history:
            text += f" ({report.from_history} from their history)"
        text += "."
        if report.unreadable:
            text += (f" {plural(report.unreadable, 'damaged part')} could not be read: notes"
                     " there are lost, unless a backup holds them.")
        if claims:
            text += " The text that was not saved is in them too."
        self.teller.warn("recovered-notes", text)

    # ------------------------------------------------------------ restore

    def restore(self, copy, done):
        """Puts `copy` in the database's place; done(before, error) after
        the database is open again."""
        path = self.path
        session = self.session_of()
        if session is not None:
            session.save_now()
            if session.queue and session.queue.recovery_problem is not None:
                done(None, StoreError("some text could not be saved, nor kept in a recovery"
                                      " file; save it first", "waiting"))
                return
            self.close_wanted.emit(True)
        self.start_page_wanted.emit(f"Restoring the copy of {when_text(copy.made)} into"
                                    f" {self.database_name}\u2026", "Restoring a backup\u2026",
                                    ())

        def restored(before, error):
            self.open_wanted.emit(path)
            done(before, error)

        self.schedule.run(lambda: self.schedule.folder.restore(copy), restored)

    # ------------------------------------------------------------- dialog

    def show_backups(self):
        if self.schedule is None or self.session_of() is None:
            return None
        self.dialog = dialog = BackupsDialog(self, self.teller.parent)
        dialog.setAttribute(QtCore.Qt.WA_DeleteOnClose)
        dialog.destroyed.connect(lambda: setattr(self, "dialog", None))
        dialog.open()
        return dialog

    def back_up_now(self, done):
        self.schedule.run(lambda: self.schedule.folder.make("manual"), done)

    def open_copy(self, copy):
        store, rows = open_copy(copy.path)
        viewer = CopyViewer(store, rows, copy, copy_into=self.copy_into,
                            parent=self.dialog or self.teller.parent)
        viewer.setAttribute(QtCore.Qt.WA_DeleteOnClose)
        viewer.open()
        return viewer

    def copy_into(self, title, html):
        """A note of a copy, made a new note of the open database; its key."""
        session = self.session_of()
        if session is None or session.read_only:
            raise StoreError("the open database cannot be changed now", "readonly")
        key = session.create_note(title, html)
        self.note_added.emit(key)
        return key


LIMIT_CHOICES = (("automatic", "2 \u00d7 the database, at least 1 GB"),
                 ("at most", "At most"), ("none", "No limit"))


def space_text(keeper):
    """What the backups of the open database take, and where they are."""
    if keeper.schedule is None:
        return "No database is open."
    try:
        space = keeper.space()
    except OSError as error:
        return f"The backup folder {keeper.folder} cannot be read: {error.strerror}."
    text = (f"The backups of {keeper.database_name} take {size_text(space.used)} on the disk:"
            f" {space.copies} cop{'y' if space.copies == 1 else 'ies'}")
    if space.aside:
        text += f" and {space.aside} kept aside"
    text += f", in {keeper.folder}."
    if space.shared:
        text += (f" That is their files' sizes: {space.shared} of them"
                 f" {'shares its' if space.shared == 1 else 'share their'} unchanged blocks"
                 " with the database, and take less.")
    if space.limit is not None:
        text += f" The limit is {size_text(space.limit)} now."
    return text


def backups_section(keeper, dialog=None):
    """The backups part of the settings window: where the copies go, what
    they take, how long they are kept, their limit, and the way to them
    (settings_dialog's add_section("Backups", backups_section(keeper,
    dialog))).  The limit chosen is kept when `dialog` is accepted, and
    applies from the next copy on."""
    section = QtWidgets.QWidget()
    layout = QtWidgets.QVBoxLayout(section)
    layout.setContentsMargins(0, 0, 0, 0)

    def label(text, name=None):
        shown = QtWidgets.QLabel(text)
        shown.setWordWrap(True)
        shown.setTextFormat(QtCore.Qt.PlainText)
        shown.setTextInteractionFlags(QtCore.Qt.TextSelectableByMouse)
        if name:
            shown.setObjectName(name)
        layout.addWidget(shown)
        return shown

    label(space_text(keeper), "backupSpace")
    label(f"A copy of the database is made once a day, checked, and kept for {KEEP_DAILY} days,"
          f" {KEEP_WEEKLY} weeks and {KEEP_MONTHLY} months, within the limit below.")

    kind = QtWidgets.QComboBox()
    kind.setObjectName("backupLimitKind")
    for name, text in LIMIT_CHOICES:
        kind.addItem(text, name)
    amount = QtWidgets.QSpinBox()
    amount.setObjectName("backupLimitAmount")
    amount.setRange(1, 1_000_000)
    unit = QtWidgets.QComboBox()
    unit.setObjectName("backupLimitUnit")
    unit.addItem("MB", MB)
    unit.addItem("GB", GB)
    setting = keeper.limit_setting()
    if setting == AUTOMATIC or setting == NO_LIMIT:
        kind.setCurrentIndex(0 if setting == AUTOMATIC else 2)
        amount.setValue(1)
        unit.setCurrentIndex(1)
    else:
        kind.setCurrentIndex(1)
        in_gb = setting % 1024 == 0
        amount.setValue(setting // 1024 if in_gb else setting)
        unit.setCurrentIndex(1 if in_gb else 0)

    def enable():
        for field in (amount, unit):
            field.setEnabled(kind.currentData() == "at most")

    kind.currentIndexChanged.connect(enable)
    enable()
    row = QtWidgets.QHBoxLayout()
    limit_label = QtWidgets.QLabel("&Limit:")
    limit_label.setBuddy(kind)
    for widget in (limit_label, kind, amount, unit):
        row.addWidget(widget)
    row.addStretch(1)
    layout.addLayout(row)
    label("When a new copy would take the backups over the limit, the oldest copies are"
          " removed first. The newest copy, the last made before a restore or a Refont pass,"
          " and the copies made on request are never removed for it. A new limit applies"
          " from the next copy on.")
    over = keeper.over_limit_text() if keeper.schedule is not None else ""
    label(over, "backupOverLimit").setVisible(bool(over))
    share = QtWidgets.QCheckBox("Let copies share the database's unchanged blocks, where the"
                                " file system can (Btrfs, XFS)")
    share.setObjectName("backupShareBlocks")
    share.setChecked(keeper.share_blocks())
    layout.addWidget(share)
    label("Such a copy is made in an instant and takes only what changes after it; it is"
          " checked as any copy is. A damaged disk block that they share is lost to both.")

    def chosen():
        choice = kind.currentData()
        if choice == "automatic":
            return AUTOMATIC
        if choice == "none":
            return NO_LIMIT
        return amount.value() * unit.currentData() // MB

    def keep():
        if chosen() != keeper.limit_setting():
            keeper.set_limit_setting(chosen())
        if share.isChecked() != keeper.share_blocks():
            keeper.set_share_blocks(share.isChecked())

    if dialog is not None:
        dialog.accepted.connect(keep)

    button = QtWidgets.QPushButton("&Backups\u2026")
    button.setEnabled(keeper.schedule is not None)
    button.clicked.connect(keeper.show_backups)
    row = QtWidgets.QHBoxLayout()
    row.addWidget(button)
    row.addStretch(1)
    layout.addLayout(row)
    return section
