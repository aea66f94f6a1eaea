# SPDX-License-Identifier: GPL-3.0-or-later
"""Colours: the dark scheme of the window, and the light page notes are
shown on in either scheme.

Notes carry colours of their own (links, and text that editors save with
an explicit black), chosen for a light page.  Showing them on one keeps
them readable whatever the window looks like, and leaves the stored note
as it is.
"""

from PyQt5 import QtCore, QtGui, sip

DARK_WINDOW = QtGui.QColor(45, 45, 48)
DARK_BASE = QtGui.QColor(30, 30, 30)
DARK_TEXT = QtGui.QColor(220, 220, 220)
DARK_DIMMED = QtGui.QColor(127, 127, 127)
ACCENT = QtGui.QColor(42, 130, 218)

# Banners (info bars): background and text, by kind and scheme.
BANNER_COLOURS = {
    (False, "info"): ("#e3eefc", "#1a1a1a"),
    (False, "warning"): ("#fff1c2", "#1a1a1a"),
    (True, "info"): ("#1e3a5c", "#e6e6e6"),
    (True, "warning"): ("#5c4a16", "#f2f2f2"),
}


def dark_palette():
    """A dark colour scheme that reads well with the Fusion style."""
    palette = QtGui.QPalette()
    roles = {
        QtGui.QPalette.Window: DARK_WINDOW,
        QtGui.QPalette.WindowText: DARK_TEXT,
        QtGui.QPalette.Base: DARK_BASE,
        QtGui.QPalette.AlternateBase: DARK_WINDOW,
        QtGui.QPalette.ToolTipBase: DARK_WINDOW,
        QtGui.QPalette.ToolTipText: DARK_TEXT,
        QtGui.QPalette.PlaceholderText: DARK_DIMMED,
        QtGui.QPalette.Text: DARK_TEXT,
        QtGui.QPalette.Button: DARK_WINDOW,
        QtGui.QPalette.ButtonText: DARK_TEXT,
        QtGui.QPalette.BrightText: QtGui.QColor(255, 80, 80),
        QtGui.QPalette.Light: QtGui.QColor(70, 70, 74),
        QtGui.QPalette.Midlight: QtGui.QColor(60, 60, 64),
        QtGui.QPalette.Mid: QtGui.QColor(40, 40, 42),
        QtGui.QPalette.Dark: QtGui.QColor(25, 25, 25),
        QtGui.QPalette.Shadow: QtGui.QColor(10, 10, 10),
        QtGui.QPalette.Link: ACCENT.lighter(130),
        QtGui.QPalette.LinkVisited: ACCENT.lighter(110),
        QtGui.QPalette.Highlight: ACCENT,
        QtGui.QPalette.HighlightedText: QtGui.QColor(255, 255, 255),
    }
    for role, colour in roles.items():
        palette.setColor(role, colour)
    for role in (QtGui.QPalette.WindowText, QtGui.QPalette.Text, QtGui.QPalette.ButtonText):
        palette.setColor(QtGui.QPalette.Disabled, role, DARK_DIMMED)
    return palette


def page_palette(palette):
    """`palette` with a white page and black text, for showing notes."""
    page = QtGui.QPalette(palette)
    for group in (QtGui.QPalette.Active, QtGui.QPalette.Inactive, QtGui.QPalette.Disabled):
        page.setColor(group, QtGui.QPalette.Base, QtGui.QColor(255, 255, 255))
        page.setColor(group, QtGui.QPalette.Text, QtGui.QColor(0, 0, 0))
        page.setColor(group, QtGui.QPalette.Link, STORED_LINK)
        page.setColor(group, QtGui.QPalette.LinkVisited, QtGui.QColor(128, 0, 128))
        page.setColor(group, QtGui.QPalette.PlaceholderText, QtGui.QColor(110, 110, 110))
    page.setColor(QtGui.QPalette.Disabled, QtGui.QPalette.Text, QtGui.QColor(90, 90, 90))
    return page


# The dark page, for readers who want the notes dark too: the text colours
# of notes that would not read on it are lightened on the screen only
# (see editing.spelling.NoteHighlighter).
DARK_PAGE = QtGui.QColor(37, 37, 38)
DARK_PAGE_TEXT = QtGui.QColor(224, 224, 224)
DARK_PAGE_LINK = QtGui.QColor(110, 170, 255)
# The colour Qt gives links when they are made, kept in the notes' HTML.
STORED_LINK = QtGui.QColor(0, 0, 255)


def dark_page_palette(palette):
    """`palette` with a dark page and light text, for showing notes."""
    page = QtGui.QPalette(palette)
    for group in (QtGui.QPalette.Active, QtGui.QPalette.Inactive, QtGui.QPalette.Disabled):
        page.setColor(group, QtGui.QPalette.Base, DARK_PAGE)
        page.setColor(group, QtGui.QPalette.Text, DARK_PAGE_TEXT)
        page.setColor(group, QtGui.QPalette.Link, DARK_PAGE_LINK)
        page.setColor(group, QtGui.QPalette.LinkVisited, QtGui.QColor(190, 140, 255))
        page.setColor(group, QtGui.QPalette.PlaceholderText, QtGui.QColor(150, 150, 150))
    page.setColor(QtGui.QPalette.Disabled, QtGui.QPalette.Text, QtGui.QColor(170, 170, 170))
    return page


def own_window(widget):
    """Lets a window of its own (menu, dialog) take the main window's
    colours: top-level widgets keep the application's palette otherwise."""
    widget.setAttribute(QtCore.Qt.WA_WindowPropagation)
    return widget


def own_context_menu(widget, extra_actions=()):
    """Gives a line or text field a context menu in the window's colours
    (Qt's own would keep the application's), followed by `extra_actions`."""
    widget.setContextMenuPolicy(QtCore.Qt.CustomContextMenu)

    def show(position):
        try:
            menu = widget.createStandardContextMenu(position)
        except TypeError:  # line fields take no position
            menu = widget.createStandardContextMenu()
        if extra_actions:
            menu.addSeparator()
            menu.addActions(list(extra_actions))
        own_window(menu)
        # The field owns the menu, which goes when it is closed.
        sip.transferto(menu, None)
        menu.setAttribute(QtCore.Qt.WA_DeleteOnClose)
        menu.popup(widget.mapToGlobal(position))

    widget.customContextMenuRequested.connect(show)
