# SPDX-License-Identifier: GPL-3.0-or-later
"""Every command of the note editor as a QAction, made in one place: the
Edit commands, the formats, lists and outline, images and zoom.

Each action has its icon (from the desktop's icon theme, or the set
bundled beside this module, so a bare system shows them too), a tooltip
that names its keys, and shortcuts that work while the editor has the
focus.  The window puts the actions into its menus and toolbar; their
state (checked, enabled) follows the text at the cursor and the note.
"""

import os

from PyQt5 import QtCore, QtGui, QtWidgets

from . import block_dialogs, formats, tables

ICONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")

HEADING_NAMES = ("Body text", "Heading 1", "Heading 2", "Heading 3")

# name: (text, shortcuts, tip, icon, checkable)
EDIT = {
    "undo": ("&Undo", ["Ctrl+Z"], "Undo the last change", "edit-undo", False),
    "redo": ("&Redo", ["Ctrl+Y", "Ctrl+Shift+Z"], "Redo what was undone", "edit-redo", False),
    "cut": ("Cu&t", ["Ctrl+X"], "Cut the selection", "edit-cut", False),
    "copy": ("&Copy", ["Ctrl+C"], "Copy the selection", "edit-copy", False),
    "paste": ("&Paste", ["Ctrl+V"], "Paste", "edit-paste", False),
    "paste_plain": ("Paste as Plain &Text", ["Ctrl+Shift+V"],
                    "Paste the text alone, without its formatting", "edit-paste-plain", False),
    "paste_full_size": ("Paste Image at &Original Size", [],
                        "Paste images without scaling them down", "insert-image", False),
    "select_all": ("Select &All", ["Ctrl+A"], "Select the whole note", "edit-select-all", False),
    "spelling": ("Check &Spelling in This Note", ["F7"],
                 "Underline misspelt words in this note", "tools-check-spelling", True),
}
FORMAT = {
    "bold": ("&Bold", ["Ctrl+B"], "Bold", "format-text-bold", True),
    "italic": ("&Italic", ["Ctrl+I"], "Italic", "format-text-italic", True),
    "underline": ("&Underline", ["Ctrl+U"], "Underline", "format-text-underline", True),
    "strike": ("&Strikethrough", ["Ctrl+Shift+X"], "Strikethrough",
               "format-text-strikethrough", True),
    "code": ("&Code", ["Ctrl+E"], "Monospace, for code", "format-text-code", True),
    "bullets": ("Bulleted &List", ["Ctrl+Shift+L"], "Bulleted list", "format-list-unordered",
                True),
    "numbers": ("&Numbered List", ["Ctrl+Shift+O"], "Numbered list", "format-list-ordered",
                True),
    "checklist": ("Chec&klist", ["Ctrl+Shift+C"], "Checklist", "checkbox", True),
    "tick": ("&Tick Checklist Item", ["Ctrl+Return"], "Tick or untick the checklist item",
             "checkbox", False),
    "indent": ("&Indent", ["Ctrl+]"], "Nest the list item one level deeper (Tab in a list)",
               "format-indent-more", False),
    "outdent": ("&Outdent", ["Ctrl+["], "Take the list item one level out (Shift+Tab)",
                "format-indent-less", False),
    "move_up": ("Move Paragraph &Up", ["Alt+Shift+Up"], "Move the paragraph or list item up",
                "go-up", False),
    "move_down": ("Move Paragraph &Down", ["Alt+Shift+Down"],
                  "Move the paragraph or list item down", "go-down", False),
    "link": ("Lin&k\u2026", ["Ctrl+K"], "Make the selection a link", "insert-link", False),
    "text_colour": ("Text Colo&ur", [], "Colour of the text", "format-text-color", False),
    "highlight": ("&Highlight", [], "Highlight the text", "format-text-highlight", False),
    "clear_formatting": ("Clear &Formatting", ["Ctrl+\\"],
                         "Plain body text: no styles, colours or headings (links stay)",
                         "edit-clear-formatting", False),
    "image_size": ("Image Si&ze\u2026", [], "Change the shown size of the image at the cursor",
                   "insert-image", False),
}
# Tables and code blocks, which the Format menu gives a part of its own.
TABLE = {
    "insert_table": ("Insert &Table\u2026", ["Ctrl+Shift+T"],
                     "Insert a table of rows and columns (Tab moves from cell to cell)",
                     "insert-table", False),
    "row_above": ("Insert Row &Above", [], "Insert a row above the cursor's",
                  "edit-table-insert-row-above", False),
    "row_below": ("Insert Row &Below", [], "Insert a row below the cursor's",
                  "edit-table-insert-row-below", False),
    "column_left": ("Insert Column &Left", [], "Insert a column left of the cursor's",
                    "edit-table-insert-column-left", False),
    "column_right": ("Insert Column &Right", [], "Insert a column right of the cursor's",
                     "edit-table-insert-column-right", False),
    "remove_row": ("&Delete Row", [], "Delete the cursor's row of the table",
                   "edit-table-delete-row", False),
    "remove_column": ("Delete Colu&mn", [], "Delete the cursor's column of the table",
                      "edit-table-delete-column", False),
    "remove_table": ("Delete Ta&ble", [], "Delete the table at the cursor",
                     "edit-table-delete", False),
    "column_width": ("Column &Width\u2026", [],
                     "The width of the cursor's column, in percent of the table",
                     "edit-table-column-width", False),
}
CODE = {
    "code_block": ("Code Bloc&k\u2026", ["Ctrl+Shift+K"],
                   "Make the paragraphs a block of code in a language; again: body text",
                   "code-block", True),
    "code_language": ("Code Lan&guage\u2026", [], "The language of the code block",
                      "code-block", False),
}
IN_TABLE = ("row_above", "row_below", "column_left", "column_right", "remove_row",
            "remove_column", "remove_table", "column_width")
VIEW = {
    "zoom_in": ("Zoom &In", ["Ctrl++", "Ctrl+="], "Larger text on the screen", "zoom-in", False),
    "zoom_out": ("Zoom &Out", ["Ctrl+-"], "Smaller text on the screen", "zoom-out", False),
    "zoom_reset": ("&Actual Size", ["Ctrl+0"], "Text at its own size", "zoom-original", False),
}
HEADING_KEYS = ("Ctrl+Alt+0", "Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+3")

# Actions that change the note: off while it is shown read-only.
READ_ONLY_SAFE = {"copy", "select_all", "zoom_in", "zoom_out", "zoom_reset", "spelling"}


# The bundled icons' ink, and what it becomes on a dark window (dimmer
# where the command is off).
BUNDLED_INK = "#404040"
DARK_INK = {QtGui.QIcon.Normal: "#d8d8d8", QtGui.QIcon.Disabled: "#6e6e6e"}
ICON_SIZES = (16, 22, 24, 32, 48)


def svg_image(svg, size):
    data = QtCore.QBuffer()
    data.setData(svg)
    reader = QtGui.QImageReader(data, b"svg")
    reader.setScaledSize(QtCore.QSize(size, size))
    return reader.read()


def bundled_icon(name, dark=False):
    """The bundled icon of `name`, its ink made light for a dark window."""
    path = os.path.join(ICONS, f"{name}.svg")
    if not dark:
        return QtGui.QIcon(path)
    try:
        with open(path, "rb") as source:
            svg = source.read()
    except OSError:
        return QtGui.QIcon()
    made = QtGui.QIcon()
    for mode, ink in DARK_INK.items():
        inked = svg.replace(BUNDLED_INK.encode(), ink.encode())
        for size in ICON_SIZES:
            image = svg_image(inked, size)
            if image.isNull():
                return QtGui.QIcon(path)
            made.addPixmap(QtGui.QPixmap.fromImage(image), mode)
    return made


def icon(name, dark=False):
    """The theme's icon of `name`, or the bundled one."""
    if QtGui.QIcon.hasThemeIcon(name):
        return QtGui.QIcon.fromTheme(name)
    return bundled_icon(name, dark)


def swatch(colour):
    pixmap = QtGui.QPixmap(16, 16)
    pixmap.fill(QtGui.QColor(colour) if colour else QtCore.Qt.transparent)
    if not colour:
        painter = QtGui.QPainter(pixmap)
        painter.setPen(QtGui.QColor(128, 128, 128))
        painter.drawRect(0, 0, 15, 15)
        painter.drawLine(0, 15, 15, 0)
        painter.end()
    return QtGui.QIcon(pixmap)


def set_icons(icon_names, dark):
    """Gives each action of `icon_names` (QAction -> icon name) its icon,
    bundled ones drawn for a dark window or a light one."""
    for action, name in icon_names.items():
        action.setIcon(icon(name, dark))


def key_text(shortcuts):
    return ", ".join(QtGui.QKeySequence(key).toString(QtGui.QKeySequence.NativeText)
                     for key in shortcuts)


class EditorActions(QtCore.QObject):
    """The editor's actions, by name (`actions["bold"]`, and the same as
    attributes), with `headings` (body text, heading 1 to 3) in an
    exclusive group and the colour menus on `text_colour` and `highlight`."""

    def __init__(self, editor, ask_link=None, ask_image_size=None, ask_table_size=None,
                 ask_language=None, ask_column_width=None):
        super().__init__(editor)
        self.editor = editor
        self.actions = {}
        self.icon_names = {}  # QAction -> the name of its icon
        self._editable_shown = None  # what the actions were last enabled for
        self.last_language = None  # offered first for the next code block
        for table in (EDIT, FORMAT, TABLE, CODE, VIEW):
            for name, (text, keys, tip, icon_name, checkable) in table.items():
                self.actions[name] = self._make(text, keys, tip, icon_name, checkable)
        self.heading_group = QtWidgets.QActionGroup(self)
        self.headings = []
        for level, (name, key) in enumerate(zip(HEADING_NAMES, HEADING_KEYS)):
            action = self._make(name, [key], name, None, True)
            action.setData(level)
            self.heading_group.addAction(action)
            self.headings.append(action)
            self.actions[f"heading{level}"] = action
        self.colour_menus = {
            "text_colour": self._palette_menu("Text Colour", "Automatic", formats.TEXT_COLOURS,
                                              editor.set_text_colour),
            "highlight": self._palette_menu("Highlight", "None", formats.HIGHLIGHT_COLOURS,
                                            editor.set_highlight),
        }
        for name, menu in self.colour_menus.items():
            self.actions[name].setMenu(menu)
        self.ask_link = ask_link or self._ask_link
        self.ask_image_size = ask_image_size or self._ask_image_size
        window = editor.window
        self.ask_table_size = ask_table_size or (lambda: block_dialogs.ask_table_size(window()))
        self.ask_language = ask_language or \
            (lambda current: block_dialogs.ask_language(window(), current))
        self.ask_column_width = ask_column_width or \
            (lambda percent: block_dialogs.ask_column_width(window(), percent))
        self.table_menu = QtWidgets.QMenu("T&able", editor)
        self.table_menu.setAttribute(QtCore.Qt.WA_WindowPropagation)
        for number, name in enumerate(TABLE):
            if number in (1, 5, 8):
                self.table_menu.addSeparator()
            self.table_menu.addAction(self.actions[name])
        self._connect()
        self.refresh()

    def __getattr__(self, name):
        actions = self.__dict__.get("actions", {})
        if name in actions:
            return actions[name]
        raise AttributeError(name)

    def _make(self, text, keys, tip, icon_name, checkable):
        action = QtWidgets.QAction(text, self.editor)
        if icon_name:
            action.setIcon(icon(icon_name))
            self.icon_names[action] = icon_name
        if keys:
            action.setShortcuts([QtGui.QKeySequence(key) for key in keys])
            # The keys work where they are of use: in the editor.
            action.setShortcutContext(QtCore.Qt.WidgetShortcut)
            self.editor.addAction(action)
        action.setStatusTip(tip)
        action.setToolTip(f"{tip} ({key_text(keys)})" if keys else tip)
        action.setCheckable(checkable)
        return action

    def _palette_menu(self, title, none_name, palette, apply):
        menu = QtWidgets.QMenu(title, self.editor)
        menu.setAttribute(QtCore.Qt.WA_WindowPropagation)
        entries = ((none_name, None),) + tuple(palette)
        for name, colour in entries:
            entry = menu.addAction(swatch(colour), name)
            entry.setData(colour)
            entry.triggered.connect(lambda _=False, c=colour: (apply(c), self.editor.setFocus()))
        return menu

    def _connect(self):
        editor, a = self.editor, self.actions
        a["undo"].triggered.connect(editor.undo)
        a["redo"].triggered.connect(editor.redo)
        a["cut"].triggered.connect(editor.cut)
        a["copy"].triggered.connect(editor.copy)
        a["paste"].triggered.connect(editor.paste)
        a["paste_plain"].triggered.connect(editor.paste_plain_text)
        a["paste_full_size"].triggered.connect(editor.paste_full_size)
        a["select_all"].triggered.connect(editor.selectAll)
        a["spelling"].toggled.connect(self._spelling_toggled)
        a["bold"].triggered.connect(editor.set_bold)
        a["italic"].triggered.connect(editor.set_italic)
        a["underline"].triggered.connect(editor.set_underline)
        a["strike"].triggered.connect(editor.set_strike)
        a["code"].triggered.connect(editor.set_code)
        a["bullets"].triggered.connect(
            lambda: editor.toggle_list(QtGui.QTextListFormat.ListDisc))
        a["numbers"].triggered.connect(
            lambda: editor.toggle_list(QtGui.QTextListFormat.ListDecimal))
        a["checklist"].triggered.connect(editor.toggle_checklist)
        a["tick"].triggered.connect(lambda: editor.toggle_box())
        a["indent"].triggered.connect(editor.indent)
        a["outdent"].triggered.connect(editor.outdent)
        a["move_up"].triggered.connect(lambda: editor.move_paragraphs(True))
        a["move_down"].triggered.connect(lambda: editor.move_paragraphs(False))
        a["link"].triggered.connect(self.edit_link)
        a["text_colour"].triggered.connect(lambda: self._show_menu("text_colour"))
        a["highlight"].triggered.connect(lambda: self._show_menu("highlight"))
        a["clear_formatting"].triggered.connect(editor.clear_formatting)
        a["image_size"].triggered.connect(self.edit_image_size)
        a["insert_table"].triggered.connect(self.new_table)
        for name, command, arguments in (
                ("row_above", tables.insert_row, (False,)),
                ("row_below", tables.insert_row, (True,)),
                ("column_left", tables.insert_column, (False,)),
                ("column_right", tables.insert_column, (True,)),
                ("remove_row", tables.remove_row, ()),
                ("remove_column", tables.remove_column, ()),
                ("remove_table", tables.remove_table, ())):
            a[name].triggered.connect(
                lambda _=False, c=command, x=arguments: editor.table_command(c, *x))
        a["column_width"].triggered.connect(self.edit_column_width)
        a["code_block"].triggered.connect(self.toggle_code_block)
        a["code_language"].triggered.connect(self.edit_code_language)
        a["zoom_in"].triggered.connect(editor.zoom_in)
        a["zoom_out"].triggered.connect(editor.zoom_out)
        a["zoom_reset"].triggered.connect(editor.zoom_reset)
        for action in self.headings:
            action.triggered.connect(lambda _=False, x=action: editor.set_heading(x.data()))
        editor.cursorPositionChanged.connect(self.refresh)
        editor.currentCharFormatChanged.connect(lambda _: self.refresh())
        editor.copyAvailable.connect(lambda _: self.refresh())
        editor.textChanged.connect(self.refresh)
        editor.documentChanged.connect(self.refresh)

    def _show_menu(self, name):
        menu = self.colour_menus[name]
        menu.popup(self.editor.mapToGlobal(self.editor.cursorRect().bottomRight()))

    # --------------------------------------------------------------- state

    def refresh(self):
        """Checks and enables the actions for the text at the cursor."""
        editor, a = self.editor, self.actions
        editable = not editor.isReadOnly() and not editor.showing_notice
        # Run at every keystroke: the many actions only when it changed.
        if editable != self._editable_shown:
            self._editable_shown = editable
            for name, action in a.items():
                if name not in READ_ONLY_SAFE:
                    action.setEnabled(editable)
        document = editor.document()
        a["undo"].setEnabled(editable and document.isUndoAvailable())
        a["redo"].setEnabled(editable and document.isRedoAvailable())
        selected = editor.textCursor().hasSelection()
        a["cut"].setEnabled(editable and selected)
        a["copy"].setEnabled(selected)
        a["image_size"].setEnabled(editable and editor.image_width() is not None)
        in_table = editable and editor.in_table()
        for name in IN_TABLE:
            a[name].setEnabled(in_table)
        language = editor.code_language()
        a["code_block"].setChecked(language is not None)
        a["code_language"].setEnabled(editable and language is not None)
        a["spelling"].setEnabled(editor.spelling_wanted and not editor.showing_notice)
        a["spelling"].setChecked(editor.spelling_wanted and editor.spelling_in_note)
        if editor.showing_notice:
            return
        state = editor.format_state()
        for name in ("bold", "italic", "underline", "strike", "code", "checklist"):
            a[name].setChecked(state[name])
        a["bullets"].setChecked(state["list"] == QtGui.QTextListFormat.ListDisc
                                and not state["checklist"])
        a["numbers"].setChecked(state["list"] == QtGui.QTextListFormat.ListDecimal)
        self.headings[state["heading"]].setChecked(True)

    def _spelling_toggled(self, on):
        if self.editor.spelling_wanted and on != self.editor.spelling_in_note:
            self.editor.set_spell_check(in_note=on)
            self.editor.spellingInNoteChanged.emit(on)

    # ------------------------------------------------------------- dialogs

    def edit_link(self):
        chosen = self.ask_link(self.editor.link_at_cursor())
        if chosen is not None:
            address, text = chosen
            self.editor.set_link(address.strip(), text)
        self.editor.setFocus()

    def edit_image_size(self):
        width = self.editor.image_width()
        if width is None:
            return
        chosen = self.ask_image_size(width)
        if chosen is not None:
            self.editor.resize_image(chosen)
        self.editor.setFocus()

    def format_menu_entries(self):
        """What the Format menu shows of tables and code blocks."""
        return [self.table_menu, self.actions["code_block"], self.actions["code_language"]]

    def new_table(self):
        chosen = self.ask_table_size()
        if chosen is not None:
            self.editor.insert_table(*chosen)
        self.editor.setFocus()

    def edit_column_width(self):
        percent = self.editor.column_width()
        if percent is None:
            return
        chosen = self.ask_column_width(percent)
        if chosen is not None:
            self.editor.table_command(tables.set_column_width, chosen)
        self.editor.setFocus()

    def toggle_code_block(self):
        """Code Block: the paragraphs become code in a language chosen; in
        a code block, body text again."""
        if self.editor.code_language() is not None:
            self.editor.set_code_block(None)
        else:
            chosen = self.ask_language(self.last_language)
            if chosen is not None:
                self.last_language = chosen
                self.editor.set_code_block(chosen)
        self.refresh()
        self.editor.setFocus()

    def edit_code_language(self):
        current = self.editor.code_language()
        if current is None:
            return
        chosen = self.ask_language(current)
        if chosen is not None:
            self.last_language = chosen
            self.editor.set_code_block(chosen)
        self.editor.setFocus()

    def _ask_link(self, current):
        text, ok = QtWidgets.QInputDialog.getText(
            self.editor.window(), "Link", "Address of the link (empty: no link):",
            QtWidgets.QLineEdit.Normal, current)
        return (text, None) if ok else None

    def _ask_image_size(self, width):
        value, ok = QtWidgets.QInputDialog.getInt(
            self.editor.window(), "Image Size", "Width in pixels (0: the image's own):",
            width, 0, 20000)
        return value if ok else None

    def set_dark_icons(self, dark):
        """Bundled icons drawn for a dark window (True) or a light one."""
        set_icons(self.icon_names, dark)

    def all_actions(self):
        return list(self.actions.values())
