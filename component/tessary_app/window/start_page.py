# SPDX-License-Identifier: GPL-3.0-or-later
"""What the window shows when no database is open: why, the ways to open
or make one, and the databases opened lately."""

from PyQt5 import QtCore, QtWidgets


class StartPage(QtWidgets.QWidget):
    new_requested = QtCore.pyqtSignal()
    open_requested = QtCore.pyqtSignal()
    retry_requested = QtCore.pyqtSignal()
    recent_chosen = QtCore.pyqtSignal(str)

    def __init__(self):
        super().__init__()
        self.setObjectName("startPage")
        outer = QtWidgets.QVBoxLayout(self)
        outer.addStretch(1)
        column = QtWidgets.QVBoxLayout()
        outer.addLayout(column)
        outer.addStretch(2)

        heading = QtWidgets.QLabel("Tessary")
        font = heading.font()
        font.setPointSizeF(font.pointSizeF() * 1.8)
        font.setBold(True)
        heading.setFont(font)
        column.addWidget(heading)
        self.message = QtWidgets.QLabel()
        self.message.setObjectName("startMessage")
        self.message.setTextFormat(QtCore.Qt.PlainText)
        self.message.setWordWrap(True)
        column.addWidget(self.message)

        self.buttons = buttons = QtWidgets.QHBoxLayout()
        self.action_buttons = []  # of show_state's actions
        self.new_button = QtWidgets.QPushButton("New Notes Database\u2026")
        self.open_button = QtWidgets.QPushButton("Open Notes Database\u2026")
        self.retry_button = QtWidgets.QPushButton("Try Again")
        self.new_button.clicked.connect(self.new_requested)
        self.open_button.clicked.connect(self.open_requested)
        self.retry_button.clicked.connect(self.retry_requested)
        for button in (self.new_button, self.open_button, self.retry_button):
            buttons.addWidget(button)
        buttons.addStretch(1)
        column.addLayout(buttons)

        self.recent_label = QtWidgets.QLabel("Opened lately:")
        column.addWidget(self.recent_label)
        self.recent = QtWidgets.QListWidget()
        self.recent.setObjectName("recentFiles")
        self.recent.setMaximumHeight(180)
        self.recent.itemActivated.connect(lambda item: self.recent_chosen.emit(item.text()))
        column.addWidget(self.recent)
        column.setContentsMargins(60, 0, 60, 0)

    def show_state(self, message, recent, can_retry, actions=()):
        """Shows `message`, the databases opened lately, Try Again where
        `can_retry`, and buttons for `actions` ((label, slot) pairs)."""
        self.message.setText(message)
        self.retry_button.setVisible(can_retry)
        for button in self.action_buttons:
            button.deleteLater()
        self.action_buttons = []
        for label, slot in actions:
            button = QtWidgets.QPushButton(label)
            button.clicked.connect(slot)
            self.buttons.insertWidget(len(self.action_buttons), button)
            self.action_buttons.append(button)
        self.recent.clear()
        self.recent.addItems(recent)
        self.recent_label.setVisible(bool(recent))
        self.recent.setVisible(bool(recent))
