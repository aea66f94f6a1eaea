# SPDX-License-Identifier: GPL-3.0-or-later
"""The formatting commands (bold, lists, headings, links) between the
toolbar and the editor: each command acts on the editor, and the toolbar
shows the format at the cursor."""

from PyQt5 import QtCore, QtGui, QtWidgets

from .theme import own_window

LIST_STYLES = {"bullets": QtGui.QTextListFormat.ListDisc,
               "numbers": QtGui.QTextListFormat.ListDecimal}


class FormatControls(QtCore.QObject):
    def __init__(self, ui, window):
        super().__init__(window)
        self.ui = ui
        self.window = window
        editor = ui.editor
        editor.currentCharFormatChanged.connect(lambda _: self.show_format())
        editor.cursorPositionChanged.connect(self.show_format)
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
        ui.actionPastePlain.triggered.connect(editor.paste_plain_text)

    def show_format(self):
        editor = self.ui.editor
        if editor.showing_notice:
            return
        state = editor.format_state()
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
        dialog = own_window(QtWidgets.QInputDialog(self.window))
        dialog.setWindowTitle("Link")
        dialog.setLabelText("Address of the link (empty: no link):")
        dialog.setTextValue(self.ui.editor.link_at_cursor())
        dialog.resize(480, dialog.height())
        if dialog.exec_():
            text = dialog.textValue().strip()
            url = QtCore.QUrl.fromUserInput(text).toString() if text else ""
            self.ui.editor.set_link(url)
