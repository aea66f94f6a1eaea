# SPDX-License-Identifier: GPL-3.0-or-later
"""Message boxes over the main window, in its colours, with titles and
file names shown as written, never read as markup."""

from PyQt5 import QtCore, QtWidgets

from .theme import own_window


def message_box(parent, icon, text, detail=""):
    box = own_window(QtWidgets.QMessageBox(parent))
    box.setIcon(icon)
    box.setWindowTitle("Tessary")
    box.setTextFormat(QtCore.Qt.PlainText)
    box.setText(text)
    box.setInformativeText(detail)
    return box


def ask(parent, question, confirm, detail=""):
    """True when the user confirms `question` with the button `confirm`."""
    box = message_box(parent, QtWidgets.QMessageBox.Question, question, detail)
    yes = box.addButton(confirm, QtWidgets.QMessageBox.AcceptRole)
    box.addButton(QtWidgets.QMessageBox.Cancel)
    box.setDefaultButton(yes)
    box.exec_()
    return box.clickedButton() is yes


def choose(parent, icon, text, detail, choices, default):
    """The name of the button the user clicked among `choices` ((name,
    label, role) triples, shown in that order), or "cancel"."""
    box = message_box(parent, icon, text, detail)
    buttons = {box.addButton(label, role): name for name, label, role in choices}
    box.addButton(QtWidgets.QMessageBox.Cancel)
    for button, name in buttons.items():
        if name == default:
            box.setDefaultButton(button)
    box.exec_()
    return buttons.get(box.clickedButton(), "cancel")
