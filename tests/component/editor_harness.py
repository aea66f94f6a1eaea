# SPDX-License-Identifier: GPL-3.0-or-later
"""A bare note editor with its actions, shown beside a line field that
would take the focus if a key let it go: the window tests of the editor's
parts drive this instead of the whole window."""

import pytest
from PyQt5 import QtWidgets, sip

from tessary_app.editing.editor_actions import EditorActions
from tessary_app.editing.editor import NoteEditor


@pytest.fixture
def editor(qapp, qtbot):
    host = QtWidgets.QWidget()
    layout = QtWidgets.QVBoxLayout(host)
    made = NoteEditor()
    made.commands = EditorActions(made)
    layout.addWidget(made)
    layout.addWidget(QtWidgets.QLineEdit())
    host.resize(700, 500)
    host.show()
    qtbot.waitExposed(host)
    QtWidgets.QApplication.setActiveWindow(host)
    made.show_note("", True)
    made.setFocus()
    qtbot.waitUntil(made.hasFocus)
    yield made
    host.close()
    sip.delete(host)
