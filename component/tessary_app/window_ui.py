# SPDX-License-Identifier: GPL-3.0-or-later
"""The widgets and commands of the main window, by name, with their
shortcuts.  window.py gives them their behaviour."""

from PyQt5 import QtCore, QtGui, QtWidgets

from .banner import BannerArea
from .editor import NoteEditor
from .find_bar import FindBar
from .note_list import NoteList
from .start_page import StartPage
from .theme import own_context_menu, own_window

START_PAGE, NOTES_PAGE = 0, 1

HEADING_CHOICES = ["Body text", "Heading 1", "Heading 2", "Heading 3"]


def make_action(parent, text, shortcut=None, tip=None, checkable=False,
                context=QtCore.Qt.WindowShortcut):
    action = QtWidgets.QAction(text, parent)
    if shortcut:
        action.setShortcut(QtGui.QKeySequence(shortcut))
        action.setShortcutContext(context)
        # The only place where these keys are of use: the widget itself.
        if context != QtCore.Qt.WindowShortcut:
            parent.addAction(action)
    if tip:
        action.setStatusTip(tip)
        action.setToolTip(f"{tip} ({action.shortcut().toString()})" if shortcut else tip)
    action.setCheckable(checkable)
    return action


class Ui:
    def setupUi(self, window):
        self.tabMainL = NoteList()
        self.editor = NoteEditor()
        self.search = QtWidgets.QLineEdit()
        self.search.setObjectName("searchField")
        self.search.setPlaceholderText("Search notes (Ctrl+Shift+F)")
        self.findBar = FindBar(self.editor)
        self.banners = BannerArea(dark=window.dark)
        self.startPage = StartPage()
        self._make_actions(window)
        own_context_menu(self.editor, [self.actionPastePlain])
        own_context_menu(self.search)
        own_context_menu(self.findBar.field)
        self._make_menus(window)
        self._make_toolbar(window)
        self._make_pages(window)
        self._make_status_bar(window)

    def _make_actions(self, window):
        editor, notes, at = self.editor, self.tabMainL, make_action
        in_editor = QtCore.Qt.WidgetShortcut
        in_list = QtCore.Qt.WidgetWithChildrenShortcut

        self.actionNewDatabase = at(window, "&New Notes Database\u2026", "Ctrl+Shift+N",
                                    "Make a new, empty notes database")
        self.actionOpenDatabase = at(window, "&Open Notes Database\u2026", "Ctrl+O",
                                     "Open another notes database")
        self.actionSave = at(window, "&Save Now", "Ctrl+S", "Save the open note now")
        self.actionQuit = at(window, "&Quit", "Ctrl+Q", "Close Tessary")
        # On the window itself, so that the shortcut works without a menu bar
        # and in the frameless mode, where there is no close button.
        window.addAction(self.actionQuit)

        self.actionUndo = at(editor, "&Undo", QtGui.QKeySequence.Undo, context=in_editor)
        self.actionRedo = at(editor, "&Redo", QtGui.QKeySequence.Redo, context=in_editor)
        self.actionPastePlain = at(editor, "Paste as &Plain Text", "Ctrl+Shift+V",
                                   "Paste the text alone, without its formatting",
                                   context=in_editor)
        self.actionFind = at(window, "&Find in Note\u2026", "Ctrl+F", "Find text in the open note")
        self.actionSearch = at(window, "&Search Notes", "Ctrl+Shift+F",
                               "Find notes by their title and text")

        self.actionBold = at(editor, "&Bold", "Ctrl+B", "Bold", True, in_editor)
        self.actionItalic = at(editor, "&Italic", "Ctrl+I", "Italic", True, in_editor)
        self.actionUnderline = at(editor, "&Underline", "Ctrl+U", "Underline", True, in_editor)
        self.actionCode = at(editor, "&Code", "Ctrl+E", "Monospace, for code", True, in_editor)
        self.actionBullets = at(editor, "Bulleted &List", "Ctrl+Shift+L", "Bulleted list",
                                True, in_editor)
        self.actionNumbers = at(editor, "&Numbered List", "Ctrl+Shift+O", "Numbered list",
                                True, in_editor)
        self.actionHeadings = []
        for level, name in enumerate(HEADING_CHOICES):
            self.actionHeadings.append(at(editor, name, f"Ctrl+{level}", name, True, in_editor))
        self.actionLink = at(editor, "Lin&k\u2026", "Ctrl+K", "Make the selection a link",
                             context=in_editor)
        for action, font_change in ((self.actionBold, "setBold"),
                                    (self.actionItalic, "setItalic"),
                                    (self.actionUnderline, "setUnderline")):
            font = action.font()
            getattr(font, font_change)(True)
            action.setFont(font)

        self.actionNewNote = at(window, "&New Note", "Ctrl+N", "Make a new note")
        self.actionRename = at(window, "&Rename Note", "F2", "Give the selected note a new title")
        self.actionDelete = at(notes, "&Delete Note\u2026", QtGui.QKeySequence.Delete,
                               "Move the selected note to the trash", context=in_list)
        self.actionMoveUp = at(notes, "Move &Up", "Alt+Up", "Move the note up the list",
                               context=in_list)
        self.actionMoveDown = at(notes, "Move Dow&n", "Alt+Down", "Move the note down the list",
                                 context=in_list)
        self.actionUndoDelete = at(notes, "&Undo Delete", QtGui.QKeySequence.Undo,
                                   "Bring back the note deleted last", context=in_list)
        self.actionTrash = at(window, "&Trash\u2026", tip="Restore deleted notes")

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
                             self.menuRecent, None, self.actionSave, None, self.actionQuit)
        self.menuEdit = menu("&Edit", self.actionUndo, self.actionRedo, None,
                             self.actionPastePlain, None, self.actionFind, self.actionSearch)
        self.menuFormat = menu("F&ormat", self.actionBold, self.actionItalic,
                               self.actionUnderline, self.actionCode, None, self.actionBullets,
                               self.actionNumbers, None, *self.actionHeadings, None,
                               self.actionLink)
        self.menuNotes = menu("&Notes", self.actionNewNote, self.actionRename,
                              self.actionDelete, None, self.actionMoveUp, self.actionMoveDown,
                              None, self.actionUndoDelete, self.actionTrash)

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
        window.statusBar().addWidget(self.statusLabel, 1)
        self.saveStateLabel = QtWidgets.QLabel()
        self.saveStateLabel.setObjectName("saveStateLabel")
        self.saveStateLabel.setTextFormat(QtCore.Qt.PlainText)
        window.statusBar().addPermanentWidget(self.saveStateLabel)
