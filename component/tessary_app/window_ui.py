# SPDX-License-Identifier: GPL-3.0-or-later
"""The widgets of the main window, by name, and where its commands
(actions.py) are placed: menus, toolbar, status bar.  window.py gives them
their behaviour."""

from PyQt5 import QtCore, QtWidgets

from .actions import HEADING_CHOICES, Actions
from .banner import BannerArea
from .editor import NoteEditor
from .find_bar import FindBar
from .note_view import NoteView
from .start_page import StartPage
from .theme import own_context_menu, own_window

# The list's menu, for the note under the pointer (None: a separator).
LIST_MENU = ("actionHistory", None, "actionRename", "actionDelete", None, "actionMoveUp",
             "actionMoveDown")

START_PAGE, NOTES_PAGE = 0, 1


class Ui:
    def setupUi(self, window, notes):
        """Builds the widgets of `window`; `notes` is the model of the list."""
        self.tabMainL = NoteView(notes)
        self.editor = NoteEditor()
        self.search = QtWidgets.QLineEdit()
        self.search.setObjectName("searchField")
        self.search.setPlaceholderText("Search notes (Ctrl+Shift+F)")
        self.findBar = FindBar(self.editor)
        self.banners = BannerArea(dark=window.dark)
        self.startPage = StartPage()
        self.actions = Actions(window, self.editor, self.tabMainL)
        # Each command is also an attribute of its own: ui.actionNewNote, ...
        for name, action in self.actions.all():
            setattr(self, name, action)
        self.actionHeadings = self.actions.actionHeadings
        own_context_menu(self.editor, [self.actionPastePlain])
        own_context_menu(self.search)
        own_context_menu(self.findBar.field)
        self.tabMainL.setContextMenuPolicy(QtCore.Qt.CustomContextMenu)
        self.tabMainL.customContextMenuRequested.connect(self._show_list_menu)
        self._make_menus(window)
        self._make_toolbar(window)
        self._make_pages(window)
        self._make_status_bar(window)

    def _make_menus(self, window):
        bar = window.menuBar()

        def menu(title, *entries):
            made = own_window(bar.addMenu(title))
            for entry in entries:
                if entry is None:
                    made.addSeparator()
                elif isinstance(entry, QtWidgets.QMenu):
                    made.addMenu(entry)
                else:
                    made.addAction(entry)
            return made

        self.menuRecent = own_window(QtWidgets.QMenu("Open &Recent"))
        self.menuFile = menu("&File", self.actionNewDatabase, self.actionOpenDatabase,
                             self.menuRecent, None, self.actionSave, self.actionBackups, None,
                             self.actionQuit)
        self.menuEdit = menu("&Edit", self.actionUndo, self.actionRedo, None,
                             self.actionPastePlain, None, self.actionFind, self.actionSearch)
        self.menuFormat = menu("F&ormat", self.actionBold, self.actionItalic,
                               self.actionUnderline, self.actionCode, None, self.actionBullets,
                               self.actionNumbers, None, *self.actionHeadings, None,
                               self.actionLink)
        self.menuNotes = menu("&Notes", self.actionNewNote, self.actionRename,
                              self.actionDelete, None, self.actionMoveUp, self.actionMoveDown,
                              None, self.actionUndoDelete, self.actionTrash, None,
                              self.actionHistory)

    def _make_toolbar(self, window):
        self.toolBar = window.addToolBar("Format")
        self.toolBar.setObjectName("formatToolBar")
        self.toolBar.setMovable(False)
        self.toolBar.addAction(self.actionNewNote)
        self.toolBar.addSeparator()
        for action in (self.actionBold, self.actionItalic, self.actionUnderline,
                       self.actionCode, self.actionBullets, self.actionNumbers):
            self.toolBar.addAction(action)
        self.headingBox = QtWidgets.QComboBox()
        self.headingBox.setObjectName("headingBox")
        self.headingBox.addItems(HEADING_CHOICES)
        self.headingBox.setFocusPolicy(QtCore.Qt.NoFocus)
        self.headingBox.setToolTip("Paragraph style (Ctrl+0 to Ctrl+3)")
        self.toolBar.addWidget(self.headingBox)
        self.toolBar.addAction(self.actionLink)
        self.toolBar.addSeparator()
        self.toolBar.addAction(self.actionFind)
        self.toolBar.addAction(self.actionHistory)

    def _make_pages(self, window):
        left = QtWidgets.QWidget()
        left.setObjectName("listPane")
        left_layout = QtWidgets.QVBoxLayout(left)
        left_layout.setContentsMargins(0, 0, 0, 0)
        left_layout.setSpacing(2)
        left_layout.addWidget(self.search)
        left_layout.addWidget(self.tabMainL, 1)
        self.listPane = left

        right = QtWidgets.QWidget()
        right_layout = QtWidgets.QVBoxLayout(right)
        right_layout.setContentsMargins(0, 0, 0, 0)
        right_layout.setSpacing(2)
        right_layout.addWidget(self.banners)
        right_layout.addWidget(self.editor, 1)
        right_layout.addWidget(self.findBar)

        self.splitter = QtWidgets.QSplitter(QtCore.Qt.Horizontal)
        self.splitter.addWidget(left)
        self.splitter.addWidget(right)
        self.splitter.setStretchFactor(0, 0)
        self.splitter.setStretchFactor(1, 1)
        self.splitter.setSizes([280, 990])
        self.splitter.setChildrenCollapsible(False)

        self.pages = QtWidgets.QStackedWidget()
        self.pages.addWidget(self.startPage)
        self.pages.addWidget(self.splitter)
        window.setCentralWidget(self.pages)

    def _make_status_bar(self, window):
        # Labels rather than showMessage(): temporary messages are wiped as
        # soon as the pointer passes over a menu entry.
        self.statusLabel = QtWidgets.QLabel()
        self.statusLabel.setObjectName("statusLabel")
        # File names are shown as they are, never read as markup.
        self.statusLabel.setTextFormat(QtCore.Qt.PlainText)
        # A long file name is cut, never widening the window past the screen.
        self.statusLabel.setSizePolicy(QtWidgets.QSizePolicy.Ignored,
                                       QtWidgets.QSizePolicy.Preferred)
        window.statusBar().addWidget(self.statusLabel, 1)
        self.saveStateLabel = QtWidgets.QLabel()
        self.saveStateLabel.setObjectName("saveStateLabel")
        self.saveStateLabel.setTextFormat(QtCore.Qt.PlainText)
        window.statusBar().addPermanentWidget(self.saveStateLabel)
        # What the daily backup or the check of the database found.
        self.backupLabel = QtWidgets.QLabel()
        self.backupLabel.setObjectName("backupLabel")
        self.backupLabel.setTextFormat(QtCore.Qt.PlainText)
        self.backupLabel.setToolTip("File \u25b8 Backups\u2026")
        self.backupLabel.hide()
        window.statusBar().addPermanentWidget(self.backupLabel)

    def _show_list_menu(self, position):
        view = self.tabMainL
        if not view.indexAt(position).isValid():
            return
        menu = own_window(QtWidgets.QMenu(view))
        for name in LIST_MENU:
            if name is None:
                menu.addSeparator()
            else:
                menu.addAction(getattr(self, name))
        menu.setAttribute(QtCore.Qt.WA_DeleteOnClose)
        menu.popup(view.viewport().mapToGlobal(position))
