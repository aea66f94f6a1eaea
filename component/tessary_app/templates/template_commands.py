# SPDX-License-Identifier: GPL-3.0-or-later
"""Templates and the daily note.

The notes inside a top-level note titled "Templates" are templates.
Notes > New from Template... makes a copy of one beside the note shown,
its {{date}}, {{time}} and {{title}} filled in (the date and time in the
locale's short format; the title is the template's own, filled in).
Go > Today's Note (Ctrl+D) opens the note titled with today's date (ISO:
2027-01-04) inside the top-level note "Journal", and makes it when there
is none yet, from the template "Daily" where there is one, with "Journal"
made too where needed: so it is made once a day, found again by its
title.  Insert > Date and Time (Ctrl+Shift+D) types the date and time at
the cursor, one step for Undo."""

from PyQt5 import QtCore

from ..store import StoreError
from ..store.tree import TOP
from ..text.placeholders import fill_in
from ..widgets.commands import command

TEMPLATES_FOLDER = "Templates"
JOURNAL_FOLDER = "Journal"
DAILY_TEMPLATE = "Daily"


def top_level_note(store, title):
    """The first top-level note titled `title` (a TreeRow), or None."""
    return next((row for row in store.tree.children(TOP) if row.title == title), None)


def child_titled(store, holder, title):
    return next((row for row in store.tree.children(holder.key.doc_key) if row.title == title),
                None)


class TemplateCommands(QtCore.QObject):
    # A note was made (its NoteKey): the window lists and opens it.
    note_made = QtCore.pyqtSignal(object)
    # An existing note should be opened (today's note made earlier).
    open_wanted = QtCore.pyqtSignal(object)

    def __init__(self, session_of, shown_key, editor, teller, parent=None):
        super().__init__(parent)
        self.session_of = session_of  # callable: the NotesSession, or None
        self.shown_key = shown_key  # callable: the NoteKey of the note shown, or None
        self.editor = editor  # where the date and time are typed
        self.teller = teller
        self.now = QtCore.QDateTime.currentDateTime  # the clock, for tests to set
        self.actionNewFromTemplate = command(
            self, "New from &Template\u2026",
            "Make a note from a note inside \u201cTemplates\u201d", self.new_from_template)
        self.actionTodaysNote = command(
            self, "&Today's Note", "Open today's note in \u201cJournal\u201d, made if need be",
            self.todays_note, "Ctrl+D")
        self.actionInsertDateTime = command(
            self, "&Date and Time", "Type the date and time at the cursor",
            self.insert_date_time, "Ctrl+Shift+D")

    def actions(self):
        """(name, QAction) of the commands, each needing a database that can be changed."""
        return [("actionNewFromTemplate", self.actionNewFromTemplate),
                ("actionTodaysNote", self.actionTodaysNote),
                ("actionInsertDateTime", self.actionInsertDateTime)]

    # ------------------------------------------------------------ filling

    def values(self, title):
        now, locale = self.now(), QtCore.QLocale()
        return {"date": locale.toString(now.date(), QtCore.QLocale.ShortFormat),
                "time": locale.toString(now.time(), QtCore.QLocale.ShortFormat),
                "title": title}

    def _writable_session(self):
        session = self.session_of()
        if session is None or session.read_only:
            return None
        session.save_now()  # a template being edited is copied as it is now
        return session

    def _filled(self, session, template, title):
        """The body of `template` (a NoteKey) with its placeholders filled in."""
        body = session.store.read_body(template)
        text = body.text if body is not None and body.kind == "text" else ""
        return fill_in(text, self.values(title))

    # ---------------------------------------------------------- templates

    def templates(self):
        """(NoteKey, title) of every template, as the tree lists them."""
        session = self.session_of()
        folder = top_level_note(session.store, TEMPLATES_FOLDER)
        if folder is None:
            return []
        keys = session.store.tree.subtree(folder.key)
        return [(key, session.store.title_of(key) or "(untitled)") for key in keys]

    def new_from_template(self):
        session = self._writable_session()
        if session is None:
            return
        from ..search.chooser import ChooserDialog, note_ranker  # not needed at start-up

        try:
            found = self.templates()
        except StoreError as error:
            self.teller.failed("The templates could not be read", error)
            return
        if not found:
            self.teller.inform(
                "There are no templates yet.",
                f"Make a top-level note \u201c{TEMPLATES_FOLDER}\u201d and put notes inside it:"
                " each is a template. {{date}}, {{time}} and {{title}} in a template are filled"
                " in when a note is made from it.")
            return
        chosen = ChooserDialog(self.teller.parent, "New from Template", note_ranker(found),
                               "Type a few letters of a template's title").chosen()
        if chosen is not None:
            self.make_from_template(chosen[0].value)

    def make_from_template(self, template):
        """A new note from the template `template` (a NoteKey), beside the
        note shown; its key, or None."""
        session = self._writable_session()
        if session is None:
            return None
        store = session.store
        try:
            title = fill_in(store.title_of(template) or "", self.values(""), markup=False)
            title = title.strip() or "Untitled"
            key = session.create_note(title, self._filled(session, template, title))
            beside = self.shown_key()
            if beside is not None and store.find(beside) is not None:
                store.tree.move_after(key, beside)
        except StoreError as error:
            self.teller.failed("The note could not be made from the template", error)
            return None
        self.note_made.emit(key)
        return key

    # ---------------------------------------------------------- the day

    def todays_note(self):
        """Opens today's note, making it (and "Journal") where there is none;
        its key, or None."""
        session = self.session_of()
        if session is None:
            return None
        title = self.now().date().toString(QtCore.Qt.ISODate)
        store = session.store
        try:
            journal = top_level_note(store, JOURNAL_FOLDER)
            today = child_titled(store, journal, title) if journal is not None else None
            if today is not None:
                self.open_wanted.emit(today.key)
                return today.key
            if self._writable_session() is None:
                self.teller.report(f"There is no note for {title}, and this database cannot be"
                                   " changed.")
                return None
            templates = top_level_note(store, TEMPLATES_FOLDER)
            daily = child_titled(store, templates, DAILY_TEMPLATE) if templates else None
            body = self._filled(session, daily.key, title) if daily is not None else ""
            if journal is None:
                key = session.create_notes([(JOURNAL_FOLDER, lambda _keys: "", None),
                                            (title, lambda _keys: body, 0)])[1]
            else:
                key = session.create_note(title, body)
                store.tree.move(key, journal.key.doc_key)
        except StoreError as error:
            self.teller.failed("Today's note could not be opened", error)
            return None
        self.note_made.emit(key)
        return key

    # ----------------------------------------------------- date and time

    def insert_date_time(self):
        """The date and time at the cursor, in the locale's short format."""
        if self.editor.isReadOnly():
            return
        now = self.now()
        self.editor.textCursor().insertText(
            QtCore.QLocale().toString(now, QtCore.QLocale.ShortFormat))
