# SPDX-License-Identifier: GPL-3.0-or-later
"""Banners above the note: what the user must know and may act on (a
conflict, a recovered text, a read-only database), kept until dismissed,
unlike the status bar, which says how things stand now."""

from PyQt5 import QtCore, QtGui, QtWidgets

from .theme import BANNER_COLOURS


class Banner(QtWidgets.QFrame):
    def __init__(self, text, actions, kind, dark, closable):
        super().__init__()
        self.setObjectName("banner")
        background, foreground = BANNER_COLOURS[dark, kind]
        palette = self.palette()
        palette.setColor(QtGui.QPalette.Window, QtGui.QColor(background))
        palette.setColor(QtGui.QPalette.WindowText, QtGui.QColor(foreground))
        self.setPalette(palette)
        self.setAutoFillBackground(True)
        layout = QtWidgets.QHBoxLayout(self)
        layout.setContentsMargins(10, 6, 6, 6)
        self.label = QtWidgets.QLabel(text)
        self.label.setTextFormat(QtCore.Qt.PlainText)
        self.label.setWordWrap(True)
        layout.addWidget(self.label, 1)
        self.buttons = []
        for label, slot in actions:
            button = QtWidgets.QPushButton(label)
            button.clicked.connect(slot)
            layout.addWidget(button)
            self.buttons.append(button)
        if closable:
            close = QtWidgets.QToolButton()
            close.setText("\u2715")
            close.setToolTip("Dismiss")
            close.setAutoRaise(True)
            close.clicked.connect(self.deleteLater)
            layout.addWidget(close)


class BannerArea(QtWidgets.QWidget):
    """A column of banners, at most one per topic."""

    def __init__(self, dark):
        super().__init__()
        self.dark = dark
        self.layout = QtWidgets.QVBoxLayout(self)
        self.layout.setContentsMargins(0, 0, 0, 0)
        self.layout.setSpacing(2)
        self.banners = {}

    def show_banner(self, topic, text, actions=(), kind="info", closable=True):
        self.remove(topic)
        banner = Banner(text, actions, kind, self.dark, closable)
        self.banners[topic] = banner
        banner.destroyed.connect(lambda _=None, t=topic, b=banner: self._forget(t, b))
        self.layout.addWidget(banner)
        return banner

    def _forget(self, topic, banner):
        if self.banners.get(topic) is banner:
            del self.banners[topic]

    def remove(self, topic):
        banner = self.banners.pop(topic, None)
        if banner is not None:
            banner.hide()
            banner.deleteLater()

    def text(self, topic):
        banner = self.banners.get(topic)
        return banner.label.text() if banner is not None else None

    def clear(self):
        for topic in list(self.banners):
            self.remove(topic)
