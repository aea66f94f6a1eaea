# SPDX-License-Identifier: GPL-3.0-or-later
"""How a part tells the user something, without holding the window.

A part is given a Teller: a line in the status bar (report), a banner
over the note (tell, warn, failed, and settled to take one away), a question
(ask, choose), a message box (inform, alert), and the widget that dialogs
open over (parent).  The window makes the one Teller; tests give a part a
FakeTeller or their own."""

from PyQt5 import QtWidgets

from . import messages


class Teller:
    def __init__(self, parent, show_status, banners):
        self.parent = parent  # dialogs open over it
        self._show_status = show_status  # callable(text)
        self._banners = banners  # the BannerArea over the editor

    def report(self, text):
        """A line in the status bar."""
        self._show_status(text)

    def tell(self, topic, text, actions=()):
        """A banner of news (not a warning) under `topic`, as warn shows one."""
        self._banners.show_banner(topic, text, actions)

    def warn(self, topic, text, actions=()):
        """A banner under `topic` (a newer one of the same topic replaces it);
        actions: (label, callable) pairs shown as its buttons."""
        self._banners.show_banner(topic, text, actions, kind="warning")

    def settled(self, topic):
        """The banner of `topic` goes, where one is shown."""
        self._banners.remove(topic)

    def failed(self, what, error):
        """What could not be done, and the store's sentence why."""
        self.warn("failure", f"{what}: {error}.")

    def ask(self, question, confirm, detail=""):
        """True when the user confirms `question` with the button `confirm`."""
        return messages.ask(self.parent, question, confirm, detail)

    def choose(self, icon, text, detail, choices, default):
        return messages.choose(self.parent, icon, text, detail, choices, default)

    def inform(self, text, detail=""):
        box = messages.message_box(self.parent, QtWidgets.QMessageBox.Information, text, detail)
        box.exec_()

    def alert(self, text, detail=""):
        """What could not be done, in a message box the user closes."""
        box = messages.message_box(self.parent, QtWidgets.QMessageBox.Warning, text, detail)
        box.exec_()
