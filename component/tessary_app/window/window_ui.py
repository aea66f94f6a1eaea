# SPDX-License-Identifier: GPL-3.0-or-later
"""The widgets of the main window, by name, and where its commands
(actions.py) are placed: menus, toolbar, status bar.  window.py gives them
their behaviour."""

from PyQt5 import QtCore, QtGui, QtWidgets

from .actions import Actions
from ..links.backlinks import BacklinksBar
from ..widgets.banner import BannerArea
from ..editing.editor import NoteEditor
from ..editing.find_bar import FindBar
from .formatting import StyleBox, ask_image_size, ask_link
from ..tree.note_view import NoteView
from ..search.search_results import SearchResultsModel, SearchResultsView
from .start_page import StartPage
from ..widgets.theme import own_context_menu, own_window

# The tree's menu, for the note under the pointer (None: a separator).
LIST_MENU = ("actionOpenInTab", None, "actionNewSubNote", "actionRename", "actionPin",
             "actionDelete", None, "actionHistory", None, "menuSort")

START_PAGE, NOTES_PAGE = 0, 1


def fitted_to_screen(rect):
    """`rect` (a QRect), made to fit the screen where it would not (a small
    or scaled screen: with QT_SCALE_FACTOR=2 a 1600 x 1000 screen holds
    800 x 500)."""
    screen = QtGui.QGuiApplication.screenAt(rect.center()) \
        or QtGui.QGuiApplication.primaryScreen()
    if screen is not None:
        area = screen.availableGeometry()
        if rect.width() > area.width() or rect.height() > area.height():
            rect.setSize(rect.size().boundedTo(area.size()))
            rect.moveTo(min(max(rect.left(), area.left()), area.right() + 1 - rect.width()),
                        min(max(rect.top(), area.top()), area.bottom() + 1 - rect.height()))
    return rect


class Ui:
    def setupUi(self, window, notes):
        """Builds the widgets of `window`; `notes` is the model of the list."""
        self.tabMainL = NoteView(notes)
        self.searchResults = SearchResultsView(SearchResultsModel(window))
        self.searchResults.hide()
        self.noteTabs = QtWidgets.QTabBar()
        self.backlinks = BacklinksBar()
        self.editor = NoteEditor()
        self.search = QtWidgets.QLineEdit()
        self.search.setObjectName("searchField")
        self.search.setPlaceholderText("Search notes (Ctrl+Shift+F)")
        self.findBar = FindBar(self.editor)
        self.banners = BannerArea(dark=False)  # see applied_preferences
        self.startPage = StartPage()
        self.actions = Actions(self.editor, self.tabMainL,
                               ask_link=lambda current: ask_link(
                                   window, current, window.switcher.note_catalogue()),
                               ask_image_size=lambda width: ask_image_size(window, width))
        window.addActions(self.actions.window_wide())
        # Each command is also an attribute of its own: ui.actionNewNote, ...
        for name, action in self.actions.all():
            setattr(self, name, action)
        self.actionHeadings = self.actions.actionHeadings
        own_context_menu(self.editor, [self.actionPastePlain, self.actionPasteFullSize])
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
                             self.menuRecent, None, self.actionSave, self.actionBackups,
                             self.actionSync, None, self.actionImport,
                             self.actionExport, None, self.actionPrintPreview, self.actionPrint,
                             None, self.actionQuit)
        self.menuEdit = menu("&Edit", self.actionUndo, self.actionRedo, None, self.actionCut,
                             self.actionCopy, self.actionPaste, self.actionPastePlain,
                             self.actionPasteFullSize, self.actionSelectAll, None,
                             self.actionFind, self.actionReplace, self.actionReplaceAll,
                             self.actionSearch, None, self.actionSpelling,
                             None, self.actionPreferences)
        self.menuView = menu("&View", self.actionZoomIn, self.actionZoomOut,
                             self.actionZoomReset)
        self.menuFormat = menu("F&ormat", self.actionBold, self.actionItalic,
                               self.actionUnderline, self.actionStrike, self.actionCode,
                               self.actionTextColour, self.actionHighlight,
                               self.actionClearFormatting, None, *self.actionHeadings, None,
                               self.actionBullets, self.actionNumbers, self.actionChecklist,
                               self.actionTick, self.actionIndent, self.actionOutdent,
                               self.actionMoveParagraphUp, self.actionMoveParagraphDown, None,
                               self.actionLink, self.actionFollowLink, self.actionImageSize,
                               None, *self.actions.editing.format_menu_entries())
        self.menuSort = own_window(QtWidgets.QMenu("&Sort This Level By"))
        sorts = QtWidgets.QActionGroup(window)
        for action in self.actions.actionSorts:
            sorts.addAction(action)
            self.menuSort.addAction(action)
        self.menuNotes = menu("&Notes", self.actionNewNote, self.actionNewSubNote,
                              self.actionRename, self.actionDelete, None, self.actionMoveUp,
                              self.actionMoveDown, self.actionMoveIn, self.actionMoveOut,
                              self.actionPin, self.menuSort, None, self.actionUndoDelete,
                              self.actionTrash, None, self.actionHistory)
        self.menuGo = menu("&Go", self.actionQuickOpen, self.actionCommands, None,
                           self.actionOpenInTab, self.actionNextTab, self.actionPreviousTab,
                           self.actionCloseTab)

    def _make_toolbar(self, window):
        self.toolBar = window.addToolBar("Format")
        self.toolBar.setObjectName("formatToolBar")
        self.toolBar.setMovable(False)
        self.toolBar.setToolButtonStyle(QtCore.Qt.ToolButtonIconOnly)
        self.headingBox = StyleBox(self.actionHeadings, self.editor)
        for group in ((self.actionNewNote,), (self.actionUndo, self.actionRedo),
                      (self.actionBold, self.actionItalic, self.actionUnderline,
                       self.actionStrike, self.actionCode, self.actionTextColour,
                       self.actionHighlight),
                      (self.headingBox, self.actionBullets, self.actionNumbers,
                       self.actionChecklist, self.actionOutdent, self.actionIndent),
                      (self.actionLink, self.actionFind, self.actionHistory)):
            if self.toolBar.actions():
                self.toolBar.addSeparator()
            for entry in group:
                if isinstance(entry, QtWidgets.QWidget):
                    self.toolBar.addWidget(entry)
                else:
                    self.toolBar.addAction(entry)
        # The colour buttons open their palettes at once.
        for action in (self.actionTextColour, self.actionHighlight):
            self.toolBar.widgetForAction(action).setPopupMode(QtWidgets.QToolButton.InstantPopup)

    def _make_pages(self, window):
        left = QtWidgets.QWidget()
        left.setObjectName("listPane")
        left_layout = QtWidgets.QVBoxLayout(left)
        left_layout.setContentsMargins(0, 0, 0, 0)
        left_layout.setSpacing(2)
        left_layout.addWidget(self.search)
        left_layout.addWidget(self.tabMainL, 1)
        left_layout.addWidget(self.searchResults, 1)
        self.listPane = left

        right = QtWidgets.QWidget()
        right_layout = QtWidgets.QVBoxLayout(right)
        right_layout.setContentsMargins(0, 0, 0, 0)
        right_layout.setSpacing(2)
        right_layout.addWidget(self.noteTabs)
        right_layout.addWidget(self.banners)
        right_layout.addWidget(self.editor, 1)
        right_layout.addWidget(self.backlinks)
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
        # The note's words and characters (and the selection's), and its zoom.
        self.countsLabel = QtWidgets.QLabel()
        self.countsLabel.setObjectName("countsLabel")
        self.countsLabel.setTextFormat(QtCore.Qt.PlainText)
        window.statusBar().addPermanentWidget(self.countsLabel)
        self.zoomLabel = QtWidgets.QLabel()
        self.zoomLabel.setObjectName("zoomLabel")
        window.statusBar().addPermanentWidget(self.zoomLabel)
        window.statusBar().addPermanentWidget(self.saveStateLabel)
        # How far the search index has come, while it is being built.
        self.indexLabel = QtWidgets.QLabel()
        self.indexLabel.setObjectName("indexLabel")
        self.indexLabel.setTextFormat(QtCore.Qt.PlainText)
        self.indexLabel.hide()
        window.statusBar().addPermanentWidget(self.indexLabel)
        # What the daily backup or the check of the database found.
        self.backupLabel = QtWidgets.QLabel()
        self.backupLabel.setObjectName("backupLabel")
        self.backupLabel.setTextFormat(QtCore.Qt.PlainText)
        self.backupLabel.setToolTip("File \u25b8 Backups\u2026")
        self.backupLabel.hide()
        window.statusBar().addPermanentWidget(self.backupLabel)

    def place_part_commands(self, window, navigator, templates, attachments, tags):
        """The commands of the parts that make their own (Back and Forward,
        templates, attachments, tags), in the groups, menus and toolbar."""
        actions = self.actions
        actions.adopt(navigator.actions(), navigator.icon_names)
        self.place_first(self.menuGo, [navigator.actionBack, navigator.actionForward],
                         on_toolbar=True)
        actions.adopt(templates.actions(), {}, actions.needs_writable)
        self.menuNotes.insertAction(self.actionNewSubNote, templates.actionNewFromTemplate)
        self.place_first(self.menuGo, [templates.actionTodaysNote])
        actions.adopt(attachments.actions()[:1], {}, actions.needs_writable)
        actions.adopt(attachments.actions()[1:], {}, actions.needs_database)
        self.add_menu("&Insert", [templates.actionInsertDateTime, attachments.actionInsertFile,
                                  attachments.actionOpenAttachment,
                                  attachments.actionSaveAttachment], before=self.menuNotes)
        # Also where the menu bar is hidden (frameless mode).
        window.addActions([templates.actionTodaysNote, templates.actionInsertDateTime])
        self.listPane.layout().addWidget(tags.pane)
        actions.adopt(tags.actions(), {}, actions.needs_writable)
        self.menuNotes.insertAction(self.actionUndoDelete, tags.actionRenameTag)

    def add_menu(self, title, actions, before):
        """A part's own menu, before the menu `before`."""
        made = own_window(QtWidgets.QMenu(title, before.parentWidget()))
        made.addActions(actions)
        before.parentWidget().insertMenu(before.menuAction(), made)
        return made

    def place_first(self, menu, actions, on_toolbar=False):
        """A part's commands, at the head of `menu` (and of the toolbar)."""
        for holder in (menu, self.toolBar) if on_toolbar else (menu,):
            first = holder.actions()[0] if holder.actions() else None
            holder.insertActions(first, actions)
            holder.insertSeparator(first)

    def _show_list_menu(self, position):
        view = self.tabMainL
        if not view.indexAt(position).isValid():
            return
        menu = own_window(QtWidgets.QMenu(view))
        for name in LIST_MENU:
            if name is None:
                menu.addSeparator()
            elif name.startswith("menu"):
                menu.addMenu(getattr(self, name))
            else:
                menu.addAction(getattr(self, name))
        menu.setAttribute(QtCore.Qt.WA_DeleteOnClose)
        menu.popup(view.viewport().mapToGlobal(position))
