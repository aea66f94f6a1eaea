# SPDX-License-Identifier: GPL-3.0-or-later
"""A part's own command: an action with its text, tip (naming its keys)
and what it runs, for the window to place in its menus and palette."""

from PyQt5 import QtWidgets


def command(parent, text, tip, run, keys=None):
    action = QtWidgets.QAction(text, parent)
    if keys:
        action.setShortcut(keys)
    action.setStatusTip(tip)
    action.setToolTip(f"{tip} ({keys})" if keys else tip)
    action.triggered.connect(run)
    return action
