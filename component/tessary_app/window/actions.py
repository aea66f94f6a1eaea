# SPDX-License-Identifier: GPL-3.0-or-later
"""Every command of the main window, made in one place, with its text,
shortcut, tip and icon, and sorted by what it needs to be of use:

needs_database
    a database is open (Save Now, Find, Search, Trash, Export, History, Backups);
needs_writable
    the database can be changed (new, rename, delete, move, undo delete,
    import);
needs_note
    a note is shown, editable or not (print, print preview);
in_editor
    the editor's own commands (editing.editor_actions: undo, paste,
    formats, lists, zoom...), which follow the text at the cursor and
    whether the note shown can be changed.

Commands that need nothing (quit, open or make a database, preferences)
are in no group.  Each feature connects its commands to what it does;
menus and the toolbar (window_ui) only place them, and window_wide() are
also put on the window, to work where the menu bar is hidden.  all() lists
them by name, for anything that shows every command (a palette, a
shortcut list).
"""

from PyQt5 import QtCore, QtGui, QtWidgets

from ..editing.editor_actions import EditorActions, icon, set_icons

# The editor's commands under the window's names: "paste_plain" is
# actionPastePlain, "heading2" actionHeading2; moving a paragraph is told
# apart from moving a note in the list.
EDITOR_NAMES = {"move_up": "actionMoveParagraphUp", "move_down": "actionMoveParagraphDown"}


def editor_action_name(name):
    return EDITOR_NAMES.get(name) or \
        "action" + "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def make_action(parent, text, shortcut=None, tip=None, checkable=False,
                context=QtCore.Qt.WindowShortcut, icon_name=None):
    action = QtWidgets.QAction(text, parent)
    if shortcut:
        action.setShortcut(QtGui.QKeySequence(shortcut))
        action.setShortcutContext(context)
        # The only place where these keys are of use: the widget itself.
        if context != QtCore.Qt.WindowShortcut:
            parent.addAction(action)
    if tip:
        action.setStatusTip(tip)
        key = action.shortcut().toString(QtGui.QKeySequence.NativeText)
        action.setToolTip(f"{tip} ({key})" if shortcut else tip)
    if icon_name:
        action.setIcon(icon(icon_name))
    action.setCheckable(checkable)
    return action


class Actions:
    """The window's commands, as attributes named action…, and their groups."""

    def __init__(self, editor, notes, ask_link=None, ask_image_size=None):
        self.needs_database = []
        self.needs_writable = []
        self.needs_note = []
        self.in_editor = []
        self._named = []
        self.icon_names = {}  # QAction -> the name of its icon, for the dark theme
        at = self._add
        in_list = QtCore.Qt.WidgetWithChildrenShortcut
        # The window's own commands (parent None) belong to no widget: their
        # keys work where menus and the window place them.

        at("actionNewDatabase", None, None, "&New Notes Database\u2026", "Ctrl+Shift+N",
           "Make a new, empty notes database")
        at("actionOpenDatabase", None, None, "&Open Notes Database\u2026", "Ctrl+O",
           "Open another notes database")
        at("actionSave", self.needs_database, None, "&Save Now", "Ctrl+S",
           "Save the open note now")
        at("actionImport", self.needs_writable, None, "&Import\u2026", "Ctrl+Shift+I",
           "Make new notes of Markdown, HTML or text files")
        at("actionExport", self.needs_database, None, "&Export\u2026", "Ctrl+Shift+E",
           "Write the note or all notes as HTML, Markdown, ODT, text or PDF files")
        at("actionPrintPreview", self.needs_note, None, "Print Pre&view\u2026", None,
           "See the note as it would be printed", icon_name="document-print-preview")
        at("actionPrint", self.needs_note, None, "&Print\u2026", None, "Print the note",
           icon_name="document-print")
        at("actionBackups", self.needs_database, None, "&Backups\u2026",
           tip="Copies of this database: open one, or restore it")
        at("actionSync", self.needs_writable, None, "S&ync\u2026",
           tip="Keep the notes in step with your other machines through a shared folder")
        # On the window itself too (window_wide), so that the shortcut works
        # without a menu bar and in the frameless mode, where there is no
        # close button.
        at("actionQuit", None, None, "&Quit", "Ctrl+Q", "Close Tessary")

        at("actionFind", self.needs_database, None, "&Find in Note\u2026", "Ctrl+F",
           "Find text in the open note", icon_name="edit-find")
        at("actionReplace", self.needs_note, None, "&Replace in Note\u2026", "Ctrl+H",
           "Find text in the open note and replace it")
        at("actionReplaceAll", self.needs_writable, None, "Replace in &All Notes\u2026",
           "Ctrl+Shift+R",
           "Replace text in every note, with a preview first; Undo takes it back")
        at("actionSearch", self.needs_database, None, "&Search Notes", "Ctrl+Shift+F",
           "Find notes by their title and text")
        at("actionPreferences", None, None, "Pre&ferences\u2026", "Ctrl+,",
           "Theme (light or dark), the editor's font, spell check and saving")

        # The editor's commands: Undo, Redo, Cut, Copy, Paste, formats, lists...
        self.editing = EditorActions(editor, ask_link, ask_image_size)
        for name, action in self.editing.actions.items():
            self._register(editor_action_name(name), self.in_editor, action)
        self.actionHeadings = list(self.editing.headings)

        notes_only = self.needs_writable
        at("actionNewNote", notes_only, None, "&New Note", "Ctrl+N", "Make a new note",
           icon_name="document-new")
        at("actionRename", notes_only, None, "&Rename Note", "F2",
           "Give the selected note a new title")
        at("actionDelete", notes_only, notes, "&Delete Note\u2026", QtGui.QKeySequence.Delete,
           "Move the selected note to the trash", context=in_list)
        at("actionMoveUp", notes_only, notes, "Move &Up", "Alt+Up", "Move the note up the list",
           context=in_list)
        at("actionMoveDown", notes_only, notes, "Move Dow&n", "Alt+Down",
           "Move the note down the list", context=in_list)
        # Ctrl+Z is the editor's Undo; in the list it undoes the last delete
        # (note_view), which the menu entry says rather than claiming the key.
        at("actionUndoDelete", notes_only, None, "&Undo Delete", None,
           "Bring back the note deleted last (Ctrl+Z in the list)")
        at("actionTrash", self.needs_database, None, "&Trash\u2026", tip="Restore deleted notes")
        at("actionHistory", self.needs_database, None, "&History\u2026", "Ctrl+Shift+H",
           "Earlier versions of the note: compare, restore", icon_name="document-open-recent")

        # The tree, tabs, the quick switcher and the command palette.
        at("actionNewSubNote", notes_only, None, "New Sub-&note", "Ctrl+Alt+N",
           "Make a new note inside the selected one")
        at("actionMoveIn", notes_only, notes, "Move &Into the Note Above", "Alt+Right",
           "Make the note the last one inside the note above it", context=in_list)
        at("actionMoveOut", notes_only, notes, "Move &Out of Its Folder", "Alt+Left",
           "Move the note out of the note that holds it", context=in_list)
        at("actionPin", notes_only, None, "&Pin to Top", tip="Keep the note first in its folder",
           checkable=True)
        at("actionFollowLink", self.needs_database, editor, "&Follow the Link", "Alt+Return",
           "Open the note or the web page that the link at the cursor leads to",
           context=QtCore.Qt.WidgetShortcut)
        self.actionSorts = [
            at(f"actionSort{name.capitalize()}", self.needs_database, None, label,
               tip=f"List the notes of this folder by {tip}", checkable=True)
            for name, label, tip in (("user", "&Own Order", "the order you give them"),
                                     ("title", "&Title", "title"),
                                     ("modified", "&Last Changed", "when they were last changed"),
                                     ("created", "&Created", "when they were made"))]
        at("actionOpenInTab", self.needs_database, None, "Open in New &Tab", "Ctrl+T",
           "Open the selected note in a tab of its own")
        at("actionCloseTab", self.needs_database, None, "&Close Tab", "Ctrl+W",
           "Close the note's tab")
        at("actionNextTab", self.needs_database, None, "Ne&xt Tab", "Ctrl+Tab",
           "Show the note of the next tab")
        at("actionPreviousTab", self.needs_database, None, "Pre&vious Tab", "Ctrl+Shift+Tab",
           "Show the note of the previous tab")
        at("actionQuickOpen", self.needs_database, None, "&Go to Note\u2026", "Ctrl+P",
           "Open a note by typing a few letters of its title")
        at("actionCommands", None, None, "Co&mmand Palette\u2026", "Ctrl+Shift+P",
           "Run any command by typing a few letters of its name")

    def window_wide(self):
        """The commands put on the window itself, which work also where the
        menu bar is hidden (frameless mode)."""
        return [self.actionQuit, self.actionNextTab, self.actionPreviousTab,
                self.actionCommands, self.actionQuickOpen, self.actionCloseTab,
                self.actionOpenInTab]

    def adopt(self, part_actions, icon_names, group=None):
        """A part's own commands ((name, QAction)), listed with the window's."""
        for name, action in part_actions:
            self._register(name, group, action)
        self.icon_names.update(icon_names)

    def _add(self, name, group, parent, *args, **kwargs):
        action = make_action(parent, *args, **kwargs)
        if kwargs.get("icon_name"):
            self.icon_names[action] = kwargs["icon_name"]
        return self._register(name, group, action)

    def _register(self, name, group, action):
        if hasattr(self, name):
            raise ValueError(f"Two commands are named {name}.")
        action.setObjectName(name)
        setattr(self, name, action)
        self._named.append((name, action))
        if group is not None:
            group.append(action)
        return action

    def all(self):
        """(name, QAction) of every command, in the order they were made."""
        return list(self._named)

    def update(self, database, writable, note):
        """Enables each group by what is the case now; the editor's own
        follow the editor."""
        for group, on in ((self.needs_database, database), (self.needs_writable, writable),
                          (self.needs_note, note)):
            for action in group:
                action.setEnabled(on)
        self.editing.refresh()

    def set_dark_icons(self, dark):
        """Bundled icons drawn for a dark window (True) or a light one."""
        self.editing.set_dark_icons(dark)
        set_icons(self.icon_names, dark)
