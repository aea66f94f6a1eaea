# SPDX-License-Identifier: GPL-3.0-or-later
"""Every command of the main window, made in one place, with its text,
shortcut and tip, and sorted by what it needs to be of use:

needs_database
    a database is open (Save Now, Find, Search, Trash, History, Backups);
needs_writable
    the database can be changed (new, rename, delete, move, undo delete);
needs_editable
    the note in the editor can be changed (formatting, paste, links).

Commands that need nothing (quit, open or make a database) are in no
group.  The window connects them to what they do; menus and the toolbar
(window_ui) only place them.  all() lists them by name, for anything that
shows every command (a palette, a shortcut list).
"""

from PyQt5 import QtCore, QtGui, QtWidgets

HEADING_CHOICES = ["Body text", "Heading 1", "Heading 2", "Heading 3"]


def make_action(parent, text, shortcut=None, tip=None, checkable=False,
                context=QtCore.Qt.WindowShortcut):
    action = QtWidgets.QAction(text, parent)
    if shortcut:
        action.setShortcut(QtGui.QKeySequence(shortcut))
        action.setShortcutContext(context)
        # The only place where these keys are of use: the widget itself.
        if context != QtCore.Qt.WindowShortcut:
            parent.addAction(action)
    if tip:
        action.setStatusTip(tip)
        action.setToolTip(f"{tip} ({action.shortcut().toString()})" if shortcut else tip)
    action.setCheckable(checkable)
    return action


class Actions:
    """The window's commands, as attributes named action…, and their groups."""

    def __init__(self, window, editor, notes):
        self.needs_database = []
        self.needs_writable = []
        self.needs_editable = []
        self._named = []
        at = self._add
        in_editor = QtCore.Qt.WidgetShortcut
        in_list = QtCore.Qt.WidgetWithChildrenShortcut

        at("actionNewDatabase", None, window, "&New Notes Database\u2026", "Ctrl+Shift+N",
           "Make a new, empty notes database")
        at("actionOpenDatabase", None, window, "&Open Notes Database\u2026", "Ctrl+O",
           "Open another notes database")
        at("actionSave", self.needs_database, window, "&Save Now", "Ctrl+S",
           "Save the open note now")
        at("actionBackups", self.needs_database, window, "&Backups\u2026",
           tip="Copies of this database: open one, or restore it")
        at("actionQuit", None, window, "&Quit", "Ctrl+Q", "Close Tessary")
        # On the window itself, so that the shortcut works without a menu bar
        # and in the frameless mode, where there is no close button.
        window.addAction(self.actionQuit)

        at("actionUndo", None, editor, "&Undo", QtGui.QKeySequence.Undo, context=in_editor)
        at("actionRedo", None, editor, "&Redo", QtGui.QKeySequence.Redo, context=in_editor)
        at("actionPastePlain", self.needs_editable, editor, "Paste as &Plain Text",
           "Ctrl+Shift+V", "Paste the text alone, without its formatting", context=in_editor)
        at("actionFind", self.needs_database, window, "&Find in Note\u2026", "Ctrl+F",
           "Find text in the open note")
        at("actionSearch", self.needs_database, window, "&Search Notes", "Ctrl+Shift+F",
           "Find notes by their title and text")

        formatting = self.needs_editable
        at("actionBold", formatting, editor, "&Bold", "Ctrl+B", "Bold", True, in_editor)
        at("actionItalic", formatting, editor, "&Italic", "Ctrl+I", "Italic", True, in_editor)
        at("actionUnderline", formatting, editor, "&Underline", "Ctrl+U", "Underline", True,
           in_editor)
        at("actionCode", formatting, editor, "&Code", "Ctrl+E", "Monospace, for code", True,
           in_editor)
        at("actionBullets", formatting, editor, "Bulleted &List", "Ctrl+Shift+L",
           "Bulleted list", True, in_editor)
        at("actionNumbers", formatting, editor, "&Numbered List", "Ctrl+Shift+O",
           "Numbered list", True, in_editor)
        self.actionHeadings = [
            at(f"actionHeading{level}", formatting, editor, name, f"Ctrl+{level}", name, True,
               in_editor)
            for level, name in enumerate(HEADING_CHOICES)]
        at("actionLink", formatting, editor, "Lin&k\u2026", "Ctrl+K", "Make the selection a link",
           context=in_editor)
        for action, font_change in ((self.actionBold, "setBold"),
                                    (self.actionItalic, "setItalic"),
                                    (self.actionUnderline, "setUnderline")):
            font = action.font()
            getattr(font, font_change)(True)
            action.setFont(font)

        notes_only = self.needs_writable
        at("actionNewNote", notes_only, window, "&New Note", "Ctrl+N", "Make a new note")
        at("actionRename", notes_only, window, "&Rename Note", "F2",
           "Give the selected note a new title")
        at("actionDelete", notes_only, notes, "&Delete Note\u2026", QtGui.QKeySequence.Delete,
           "Move the selected note to the trash", context=in_list)
        at("actionMoveUp", notes_only, notes, "Move &Up", "Alt+Up", "Move the note up the list",
           context=in_list)
        at("actionMoveDown", notes_only, notes, "Move Dow&n", "Alt+Down",
           "Move the note down the list", context=in_list)
        at("actionUndoDelete", notes_only, notes, "&Undo Delete", QtGui.QKeySequence.Undo,
           "Bring back the note deleted last", context=in_list)
        at("actionTrash", self.needs_database, window, "&Trash\u2026", tip="Restore deleted notes")
        at("actionHistory", self.needs_database, window, "&History\u2026", "Ctrl+Shift+H",
           "Earlier versions of the note: compare, restore")

    def _add(self, name, group, parent, *args, **kwargs):
        action = make_action(parent, *args, **kwargs)
        action.setObjectName(name)
        setattr(self, name, action)
        self._named.append((name, action))
        if group is not None:
            group.append(action)
        return action

    def all(self):
        """(name, QAction) of every command, in the order they were made."""
        return list(self._named)

    def update(self, database, writable, editable):
        """Enables each group by what is the case now."""
        for group, on in ((self.needs_database, database), (self.needs_writable, writable),
                          (self.needs_editable, editable)):
            for action in group:
                action.setEnabled(on)
