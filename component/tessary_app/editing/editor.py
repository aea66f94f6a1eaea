# SPDX-License-Identifier: GPL-3.0-or-later
"""The note editor: Qt's rich-text editor showing an open note's document
(open_note; an editing.document.NoteDocument), with lists and outlines,
tables (Tab from cell to cell) and code blocks, typing shortcuts, formats
that stay put, a paste that leaves foreign fonts behind, images, web links
opened with Ctrl+click and links to notes with a click
(note_link_clicked), zoom, and the formatting commands of the toolbar.  What cannot be shown as a note (a note that
cannot be read, a database that is busy) is shown as a notice, in a
document of the editor's own that is never saved.

A note is stored as the document's toHtml().  Keys a writer presses while
writing (Tab, Shift+Tab, Enter) never take the focus out of the editor.
"""

import math

from PyQt5 import QtCore, QtGui, QtWidgets

from . import (checkboxes, clipboard, code_blocks, counts, formats, images, outline, spelling,
               tables, typing_shortcuts)
from .code_colours import CodeColours
from .find_highlights import MATCH_LIMIT, MatchHighlights
from .image_handles import ImageHandles
from .table_handles import TableHandles
from .document import ZOOM_STEPS, NoteDocument
from .formats import CODE_PROPERTIES, clear_char_properties
from ..text.search_query import match_spans, utf16_spans
from ..store.links import doc_key_of_href
from ..widgets.theme import DARK_PAGE_TEXT, dark_page_palette, page_palette

LINK_SCHEMES = ("http", "https", "mailto")

ENTER_KEYS = (QtCore.Qt.Key_Return, QtCore.Qt.Key_Enter)
ODF_TYPE = "application/vnd.oasis.opendocument.text"  # what Qt's copy offers too
# Past this many characters, matches shown are looked for again after a
# longer pause of the typing (looking through 2 MB takes 3-25 ms).
LONG_NOTE_FOR_MATCHES = 100_000


class NoteEditor(QtWidgets.QTextEdit):
    """The editor of the open note."""

    zoomChanged = QtCore.pyqtSignal(int)
    # A sentence for the reader: an image that was refused, and the like.
    message = QtCore.pyqtSignal(str)
    # Another note's document is shown, or the one shown became editable
    # or read-only.
    documentChanged = QtCore.pyqtSignal()
    # The reader turned spell check on or off for the note shown (the
    # window keeps that choice with the note).
    spellingInNoteChanged = QtCore.pyqtSignal(bool)
    # The highlighted matches were found again after an edit.
    matchesChanged = QtCore.pyqtSignal()
    note_link_clicked = QtCore.pyqtSignal(str)  # the address of a link to a note

    def __init__(self):
        super().__init__()
        self.setObjectName("editor")
        self.setAcceptRichText(True)
        self.setTabChangesFocus(False)
        self.setPalette(page_palette(self.palette()))
        self.setPlaceholderText("")
        self.setMouseTracking(True)
        self.display_font = ("", 0.0)  # family and size; "" and 0: each note's own
        self.zoom_percent = 100
        self.dark_page = False
        self.speller = None  # made when spell check is first wanted
        self.spelling_wanted = False  # the reader's choice for every note
        self.spelling_in_note = True  # the choice for the note shown
        self.spelling_language = ""  # the reader's choice; "": the system's
        self.speller_made_for = None  # the language the speller was made for
        self.words_version = 0  # counts the words added to the dictionary
        self.matches = MatchHighlights(self)
        self.match_texts = ()  # what is highlighted, searched again after edits
        self.match_terms = []  # or the note search's terms (search_query)
        self.match_finder = None  # or the find bar's (text.find_replace.Finder)
        self.match_flags = QtGui.QTextDocument.FindFlags()
        self._research = QtCore.QTimer(self, singleShot=True, interval=150)
        self._research.timeout.connect(self._search_again)
        self._watched = None  # the document whose changes renew the matches
        # Not children of the editor: Qt deletes a document that is its
        # editor's child when another one is shown.
        self._owner = QtCore.QObject(self)
        self.notice_document = NoteDocument(self._owner)
        self._own_document = None  # made by show_note, for the editor alone
        self._place = None
        self._box_pressed = False  # a press on a checklist box, until its release
        self.setDocument(self.notice_document)
        self.setReadOnly(True)
        self.image_handles = ImageHandles(self)
        self.table_handles = TableHandles(self)

    @property
    def showing_notice(self):
        return self.document() is self.notice_document

    # ----------------------------------------------------------- documents

    def setDocument(self, document):
        """Shows `document`, which must be a NoteDocument: only those load
        images safely and keep the note's font apart from its display."""
        if not isinstance(document, NoteDocument):
            raise TypeError("The note editor shows NoteDocument objects only.")
        super().setDocument(document)
        self._show_highlights()
        document.set_display_font(*self.display_font)
        document.set_zoom(self.zoom_percent)
        if self._watched is not None:
            try:
                self._watched.contentsChanged.disconnect(self._contents_changed)
            except (RuntimeError, TypeError):
                pass  # deleted with its note
        self._watched = document
        document.contentsChanged.connect(self._contents_changed)
        self.clear_matches()
        self.documentChanged.emit()

    def toHtml(self):
        # The document's own: the note's font, not the display's.
        return self.document().toHtml()

    def loadResource(self, kind, url):
        return self.document().loadResource(kind, url)

    # ------------------------------------------------------------ showing

    def show_document(self, document, editable):
        """Shows a note's document; the cursor starts at its beginning."""
        self._show(document, editable)
        self.start_in_body_format()

    def _show(self, document, editable):
        switched = self.isReadOnly() == editable
        self.setReadOnly(not editable)
        if self.document() is not document:
            self.setDocument(document)
            # A cursor of the document's own: the one setDocument leaves
            # types in the format met before (body text into a heading).
            self.setTextCursor(QtGui.QTextCursor(document))
        elif switched:
            self.documentChanged.emit()

    def show_note(self, body, editable, rich=None):
        """Shows a stored body in a document of the editor's own (the
        editor without a window: previews, benchmarks)."""
        document = NoteDocument(self._owner)
        document.load(body, self.font(), rich)
        self.show_document(document, editable)
        if self._own_document is not None:
            self._own_document.deleteLater()
        self._own_document = document

    def start_in_body_format(self):
        """What is typed into an empty note takes none of the formats met
        before (those of another note, a heading, a notice)."""
        if not self.document().isEmpty() or self.isReadOnly():
            return
        document = self.document()
        cursor = self.textCursor()
        if cursor.blockFormat() != QtGui.QTextBlockFormat() or \
                cursor.blockCharFormat() != QtGui.QTextCharFormat():
            was_modified = document.isModified()
            cursor.setBlockFormat(QtGui.QTextBlockFormat())
            cursor.setBlockCharFormat(QtGui.QTextCharFormat())
            if not was_modified:
                document.clearUndoRedoStacks()
                document.setModified(False)
        self.setCurrentCharFormat(QtGui.QTextCharFormat())

    def show_notice(self, text):
        document = self.notice_document
        document.set_note_font(self.font())
        document.setPlainText(text)
        cursor = QtGui.QTextCursor(document)
        cursor.select(QtGui.QTextCursor.Document)
        fmt = QtGui.QTextCharFormat()
        fmt.setFontItalic(True)
        fmt.setForeground(self.palette().color(QtGui.QPalette.PlaceholderText))
        cursor.mergeCharFormat(fmt)
        document.clearUndoRedoStacks()
        document.setModified(False)
        self._show(document, False)

    def remember_place(self):
        """Before the document's text is replaced: where the reader is."""
        self._place = (self.textCursor().anchor(), self.textCursor().position(),
                       self.verticalScrollBar().value())

    def restore_place(self, place_map):
        """After it was replaced: the same place in the new text."""
        if self._place is None:
            return
        anchor, position, scrolled = self._place
        self._place = None
        end = max(0, self.document().characterCount() - 1)
        cursor = self.textCursor()
        cursor.setPosition(min(place_map(anchor), end))
        cursor.setPosition(min(place_map(position), end), QtGui.QTextCursor.KeepAnchor)
        self.setTextCursor(cursor)
        self.verticalScrollBar().setValue(scrolled)

    # ------------------------------------------------- matches and counts

    def highlight_matches(self, texts, flags=QtGui.QTextDocument.FindFlags()):
        """Highlights every match of any of `texts` (kept highlighted while
        the note changes); returns how many there are."""
        self.match_texts = tuple(t for t in texts if t)
        self.match_flags = flags
        self.match_terms = []
        return self.matches.search(self.match_texts, flags)

    def highlight_terms(self, terms):
        """Highlights where the note search's `terms` match (word beginnings
        and phrases, in any case and accent: search_query), kept highlighted
        while the note changes; returns how many matches there are."""
        self.match_texts = ()
        self.match_terms = list(terms)
        return self._show_terms()

    def _show_terms(self):
        text = self.document().toPlainText()
        return self.matches.show_spans(utf16_spans(text, match_spans(text, self.match_terms)))

    def highlight_found(self, finder):
        """Highlights every match of the find bar's `finder` (kept
        highlighted while the note changes); returns how many there are."""
        self.match_texts = ()
        self.match_terms = []
        self.match_finder = finder
        return self._show_found()

    def _show_found(self):
        text = self.document().toPlainText()
        return self.matches.show_spans(utf16_spans(text, self.match_finder.spans(text, MATCH_LIMIT)))

    def clear_matches(self):
        self.match_texts = ()
        self.match_terms = []
        self.match_finder = None
        self.matches.clear()

    def open_at_matches(self, words):
        """Shows the note at the first match of `words` (any case), with
        every match highlighted; returns how many there are."""
        return self._open_at_first(self.highlight_matches(words))

    def open_at_terms(self, terms):
        """Shows the note at the first match of the note search's `terms`,
        with every match highlighted; returns how many there are."""
        return self._open_at_first(self.highlight_terms(terms))

    def _open_at_first(self, found):
        if found:
            self.matches.select_from(0)
            cursor = self.textCursor()
            cursor.setPosition(cursor.selectionStart())
            self.setTextCursor(cursor)
            self.ensureCursorVisible()
        return found

    def _contents_changed(self):
        if self.match_texts or self.match_terms or self.match_finder:
            # The matches are looked for again in a pause of the typing: a
            # longer one in a long note, which takes longer to look through.
            long_note = self.document().characterCount() > LONG_NOTE_FOR_MATCHES
            self._research.setInterval(600 if long_note else 150)
            self._research.start()

    def _search_again(self):
        if self.match_texts or self.match_terms or self.match_finder:
            current = self.matches.current
            if self.match_finder:
                self._show_found()
            elif self.match_terms:
                self._show_terms()
            else:
                self.matches.search(self.match_texts, self.match_flags)
            if current >= 0 and self.matches.matches:
                self.matches.current = min(current, len(self.matches.matches) - 1)
                self.matches.show()
            self.matchesChanged.emit()

    def counts_text(self):
        """Words and characters of the note, and of the selection."""
        return counts.counts_text(self.document(), self.textCursor())

    # ------------------------------------------------------------- display

    def set_display_font(self, family="", size=0.0):
        """The reader's font for notes, on the screen only: see
        NoteDocument.set_display_font."""
        self.display_font = (family or "", float(size or 0))
        self.document().set_display_font(*self.display_font)

    def set_zoom(self, percent):
        self.zoom_percent = max(ZOOM_STEPS[0], min(ZOOM_STEPS[-1], int(percent)))
        self.document().set_zoom(self.zoom_percent)
        self.zoomChanged.emit(self.zoom_percent)

    def zoom_in(self):
        self.set_zoom(next((s for s in ZOOM_STEPS if s > self.zoom_percent), ZOOM_STEPS[-1]))

    def zoom_out(self):
        self.set_zoom(next((s for s in reversed(ZOOM_STEPS) if s < self.zoom_percent),
                           ZOOM_STEPS[0]))

    def zoom_reset(self):
        self.set_zoom(100)

    def set_dark_page(self, dark):
        """Notes on a dark page (True) or the usual white one."""
        self.dark_page = bool(dark)
        base = QtWidgets.QApplication.palette() if self.parent() is None else \
            self.parentWidget().palette()
        self.setPalette(dark_page_palette(base) if self.dark_page else page_palette(base))
        self._show_highlights()

    @property
    def highlighter(self):
        """The highlighter of the document shown (spelling.NoteHighlighter),
        made the first time; None for a notice, which is no text of the
        reader's."""
        document = self.document()
        if document is self.notice_document:
            return None
        if getattr(document, "highlighter", None) is None:
            document.highlighter = spelling.NoteHighlighter(document)
            document.highlighter.code_colours = CodeColours(document)
        return document.highlighter

    def _show_highlights(self):
        highlighter = self.highlighter
        if highlighter is not None and highlighter.show_as(
                self.speller, self.spelling_wanted and self.spelling_in_note,
                DARK_PAGE_TEXT if self.dark_page else None, self.words_version):
            self.viewport().update()  # a long note: highlighted as it is painted

    def paintEvent(self, event):
        # A long note is highlighted where it is shown: what is about to
        # be painted first (spelling.NoteHighlighter.highlight_shown).
        highlighter = self.highlighter
        if highlighter is not None and highlighter.shown_only:
            area = event.rect()
            # Not in the page's margin above the text, where Qt finds a
            # place as far on as it has laid the note out.
            top = max(area.top(), math.ceil(self.document().documentMargin()))
            highlighter.highlight_shown(
                self.cursorForPosition(QtCore.QPoint(area.left(), top)).position(),
                self.cursorForPosition(area.bottomRight()).position())
        super().paintEvent(event)

    # -------------------------------------------------------- spell check

    def set_spell_check(self, wanted=None, in_note=None, language=None):
        """Spell check for every note (`wanted`), for the note shown
        (`in_note`), in `language` ("": the system's); None leaves a
        choice as it is.  Returns the reason it cannot be on, or None."""
        if wanted is not None:
            self.spelling_wanted = bool(wanted)
        if in_note is not None:
            self.spelling_in_note = bool(in_note)
        if language is not None:
            self.spelling_language = language
        on = self.spelling_wanted and self.spelling_in_note
        if on and (self.speller is None or self.speller_made_for != self.spelling_language):
            self.speller = spelling.Speller(self.spelling_language or None)
            self.speller_made_for = self.spelling_language
        self._show_highlights()
        return self.speller.unavailable if on and self.speller is not None else None

    def spell_checking(self):
        return self.highlighter is not None and self.highlighter.spelling_on

    def spelling_menu_entries(self, menu, position):
        """Puts the suggestions for the misspelt word at `position` (in the
        viewport) at the top of `menu`, with Add to Dictionary."""
        if not self.spell_checking() or self.isReadOnly():
            return
        at = self.cursorForPosition(position)
        if code_blocks.language_of(at.block()) is not None:
            return  # code is never spell-checked
        found = spelling.word_at(at)
        if found is None or self.speller.is_right(found[1]):
            return
        selected, word = found
        first = menu.actions()[0] if menu.actions() else None
        entries = []
        for suggestion in self.speller.suggestions(word):
            entry = QtWidgets.QAction(suggestion, menu)
            font = entry.font()
            font.setBold(True)
            entry.setFont(font)
            entry.triggered.connect(
                lambda _=False, s=suggestion, c=selected: c.insertText(s))
            entries.append(entry)
        if not entries:
            none = QtWidgets.QAction("No suggestions", menu)
            none.setEnabled(False)
            entries.append(none)
        add = QtWidgets.QAction(f"Add \u201c{word}\u201d to Dictionary", menu)
        add.triggered.connect(lambda _=False, w=word: self.add_to_dictionary(w))
        entries.append(add)
        menu.insertActions(first, entries)
        menu.insertSeparator(first)

    def add_to_dictionary(self, word):
        self.speller.add(word)
        self.words_version += 1
        self._show_highlights()

    def createStandardContextMenu(self, position=None):
        if position is None:
            return super().createStandardContextMenu()
        # Qt's menu takes the place in the document, the rest the viewport's.
        scrolled = QtCore.QPoint(self.horizontalScrollBar().value(),
                                 self.verticalScrollBar().value())
        menu = super().createStandardContextMenu(position + scrolled)
        self.spelling_menu_entries(menu, position)
        return menu

    def contextMenuEvent(self, event):
        menu = self.createStandardContextMenu(event.pos())
        menu.exec_(event.globalPos())
        menu.deleteLater()

    def wheelEvent(self, event):
        if event.modifiers() & QtCore.Qt.ControlModifier:
            (self.zoom_in if event.angleDelta().y() > 0 else self.zoom_out)()
            event.accept()
            return
        super().wheelEvent(event)

    # ---------------------------------------------------------------- keys

    def event(self, event):
        # Tab and Shift+Tab are the writer's (lists, tabs): never a way
        # out of the editor.
        if event.type() == QtCore.QEvent.KeyPress and \
                event.key() in (QtCore.Qt.Key_Tab, QtCore.Qt.Key_Backtab):
            self.keyPressEvent(event)
            return True
        return super().event(event)

    def focusNextPrevChild(self, _next):
        return False

    def keyPressEvent(self, event):
        if self.isReadOnly() or not self._edit_key(event):
            super().keyPressEvent(event)

    def _edit_key(self, event):
        """The editor's own keys; True when `event` was one of them."""
        key, modifiers = event.key(), event.modifiers() & ~QtCore.Qt.KeypadModifier
        cursor = self.textCursor()
        if key in (QtCore.Qt.Key_Tab, QtCore.Qt.Key_Backtab):
            step = -1 if key == QtCore.Qt.Key_Backtab or modifiers & QtCore.Qt.ShiftModifier else 1
            if cursor.block().textList() is None and tables.move_to_cell(cursor, step):
                self.setTextCursor(cursor)
            elif not outline.change_depth(cursor, step) and step > 0:
                cursor.insertText("\t")
            self.ensureCursorVisible()
            return True
        if key in (QtCore.Qt.Key_Up, QtCore.Qt.Key_Down) and \
                modifiers == QtCore.Qt.AltModifier | QtCore.Qt.ShiftModifier:
            self.move_paragraphs(key == QtCore.Qt.Key_Up)
            return True
        if key in ENTER_KEYS and modifiers == QtCore.Qt.ControlModifier:
            self.toggle_box()
            return True
        if key in ENTER_KEYS and not modifiers:
            self._enter(cursor)
            return True
        if key == QtCore.Qt.Key_Backspace and not modifiers and not cursor.hasSelection() \
                and cursor.atBlockStart() and checkboxes.box_of(cursor.block()) is not None:
            # Before an item's text, Backspace first takes its box away.
            cursor.beginEditBlock()
            checkboxes.set_box(cursor.block(), None)
            cursor.endEditBlock()
            return True
        if key == QtCore.Qt.Key_Space and not modifiers:
            super().keyPressEvent(event)
            typing = typing_shortcuts.apply_shortcut(self)
            if typing is not None:
                self.setCurrentCharFormat(typing)
            return True
        return False

    def _enter(self, cursor):
        if outline.end_empty_item(cursor):
            self.setTextCursor(cursor)
            return
        block = cursor.block()
        split_at_start = cursor.atBlockStart() and not cursor.hasSelection()
        if cursor.atBlockEnd() and not cursor.hasSelection():
            block_format, char_format = formats.next_paragraph_formats(
                block, self.currentCharFormat())
            cursor.beginEditBlock()
            cursor.insertBlock(block_format, char_format)
            outline.continue_checklist(cursor, block)
            cursor.endEditBlock()
            self.setTextCursor(cursor)
            self.setCurrentCharFormat(char_format)
        else:
            cursor.beginEditBlock()
            cursor.insertBlock()
            outline.continue_checklist(cursor, block, split_at_start)
            cursor.endEditBlock()
            self.setTextCursor(cursor)
        self.ensureCursorVisible()

    # ------------------------------------------------------ lists, outline

    def indent(self):
        outline.change_depth(self.textCursor(), 1)

    def outdent(self):
        outline.change_depth(self.textCursor(), -1)

    def move_paragraphs(self, up):
        cursor = self.textCursor()
        if outline.move_blocks(cursor, up):
            self.setTextCursor(cursor)
            self.ensureCursorVisible()

    def toggle_checklist(self):
        cursor = self.textCursor()
        outline.toggle_checklist(cursor)
        self.setTextCursor(cursor)

    def toggle_box(self, block=None):
        cursor = self.textCursor()
        block = block if block is not None else cursor.block()
        cursor.beginEditBlock()
        outline.toggle_box(block)
        cursor.endEditBlock()

    def box_at(self, position):
        """The checklist item whose box is at `position` (in the viewport),
        or None."""
        scrolled = QtCore.QPointF(self.horizontalScrollBar().value(),
                                  self.verticalScrollBar().value())
        block = self.document().documentLayout().blockWithMarkerAt(QtCore.QPointF(position) + scrolled)
        return block if block.isValid() and checkboxes.box_of(block) is not None else None

    def mousePressEvent(self, event):
        # A click on a checklist's box ticks it, in one undo step (Qt's own
        # ticking, on the release, is left out).
        self._box_pressed = event.button() == QtCore.Qt.LeftButton and \
            self.box_at(event.pos()) is not None
        if self._box_pressed:
            if not self.isReadOnly():
                self.toggle_box(self.box_at(event.pos()))
            event.accept()
            return
        super().mousePressEvent(event)

    # ------------------------------------------------------------- pasting

    def canInsertFromMimeData(self, source):
        return clipboard.can_insert(source) or super().canInsertFromMimeData(source)

    def insertFromMimeData(self, source):
        if self.isReadOnly():
            return
        if clipboard.insert(self, source):
            self.ensureCursorVisible()
        else:
            super().insertFromMimeData(source)

    def paste_full_size(self):
        """Pastes the clipboard with its images at their original size."""
        if not self.isReadOnly():
            clipboard.insert(self, QtWidgets.QApplication.clipboard().mimeData(), full_size=True)
            self.ensureCursorVisible()

    def image_width(self):
        """The shown width of the image at the cursor, or None."""
        found = images.image_at(self.textCursor())
        if found is None:
            return None
        width = found[1].width()
        return int(width) if width else images.natural_size(self.document(), found[1]).width()

    def resize_image(self, width):
        """The image at the cursor shown `width` pixels wide (0: its own)."""
        cursor = self.textCursor()
        cursor.beginEditBlock()
        images.resize_image(cursor, width)
        cursor.endEditBlock()

    def createMimeDataFromSelection(self):
        # Code copied goes as plain text too, exactly as it is written
        # (Qt's own gives the text of its HTML), and its HTML names the
        # language of its lines, so that it is pasted as the same code.
        # Checklist items go with their boxes as characters, as they are
        # stored: in the HTML, the text and the OpenDocument text alike.
        data = super().createMimeDataFromSelection()
        cursor = self.textCursor()
        fragment = cursor.selection()
        document = self.document()
        start, end = cursor.selectionStart(), cursor.selectionEnd()
        with_boxes = checkboxes.holds_boxes(document, start, end)
        if not with_boxes and not code_blocks.holds_code(document, start, end):
            return data
        copied = QtCore.QMimeData()
        for kind in data.formats():
            copied.setData(kind, data.data(kind))
        copy = NoteDocument()
        copy.set_note_font(document.note_font())
        if with_boxes:
            checkboxes.copied_selection(cursor, copy)
            copied.setText(copy.toPlainText())
            if copied.hasFormat(ODF_TYPE):
                copied.setData(ODF_TYPE, checkboxes.odf_of(copy))
        else:
            QtGui.QTextCursor(copy).insertFragment(fragment)
            copied.setText(fragment.toPlainText())
        copied.setHtml(copy.toHtml())
        return copied

    def paste_plain_text(self):
        """Pastes the clipboard's text alone, in the format at the cursor."""
        if self.isReadOnly():
            return
        text = clipboard.plain_text(QtWidgets.QApplication.clipboard().mimeData())
        if text:
            cursor = self.textCursor()
            cursor.beginEditBlock()
            landing = self.document().findBlock(cursor.selectionStart())
            cursor.insertText(text)
            # A list item that now begins with a box is a checklist item, as
            # it is once the note is read again.
            checkboxes.markers_from_boxes(self.document(), landing, cursor.block())
            cursor.endEditBlock()
            self.ensureCursorVisible()

    # --------------------------------------------------------------- links

    def mouseReleaseEvent(self, event):
        if self._box_pressed:
            self._box_pressed = False
            event.accept()
            return
        anchor = self.anchorAt(event.pos())
        to_note = bool(anchor) and event.button() == QtCore.Qt.LeftButton \
            and doc_key_of_href(anchor) is not None
        if anchor and event.modifiers() & QtCore.Qt.ControlModifier:
            if to_note:
                self.note_link_clicked.emit(anchor)
            else:
                self.open_web_link(anchor)
            return
        super().mouseReleaseEvent(event)
        # A plain click opens a link to a note, unless it selected text.
        if to_note and not self.textCursor().hasSelection():
            self.note_link_clicked.emit(anchor)

    @staticmethod
    def open_web_link(href):
        url = QtCore.QUrl(href)
        if url.scheme() in LINK_SCHEMES:
            QtGui.QDesktopServices.openUrl(url)

    def mouseMoveEvent(self, event):
        super().mouseMoveEvent(event)
        anchor = self.anchorAt(event.pos())
        on_box = not self.isReadOnly() and self.box_at(event.pos()) is not None
        self.viewport().setCursor(QtCore.Qt.PointingHandCursor if anchor or on_box
                                  else QtCore.Qt.IBeamCursor)
        self.setToolTip("" if not anchor else "Click to open the note"
                        if doc_key_of_href(anchor) is not None else "Ctrl+click to open the link")

    # ---------------------------------------------------------- formatting

    def _merge(self, fmt):
        """Formats the selection, and what is typed next."""
        self.mergeCurrentCharFormat(fmt)

    def set_bold(self, on):
        fmt = QtGui.QTextCharFormat()
        fmt.setFontWeight(QtGui.QFont.Bold if on else QtGui.QFont.Normal)
        self._merge(fmt)

    def set_italic(self, on):
        fmt = QtGui.QTextCharFormat()
        fmt.setFontItalic(on)
        self._merge(fmt)

    def set_underline(self, on):
        fmt = QtGui.QTextCharFormat()
        fmt.setFontUnderline(on)
        self._merge(fmt)

    def set_strike(self, on):
        fmt = QtGui.QTextCharFormat()
        fmt.setFontStrikeOut(on)
        self._merge(fmt)

    def set_code(self, on):
        if on:
            self._merge(formats.code_char_format())
            return
        self._clear_typing_properties(CODE_PROPERTIES)

    def _clear_typing_properties(self, properties):
        cursor = self.textCursor()
        cursor.beginEditBlock()
        clear_char_properties(cursor, properties)
        cursor.endEditBlock()
        self._set_typing_format(formats.without(self.currentCharFormat(), properties))

    def _set_typing_format(self, fmt):
        """The format typed next; a selection keeps its own (Qt's
        setCurrentCharFormat would give the whole selection this one)."""
        if not self.textCursor().hasSelection():
            self.setCurrentCharFormat(fmt)

    def set_text_colour(self, colour):
        """Colours the selection and what is typed next (None: the page's)."""
        if colour:
            self._merge(formats.text_colour_format(colour))
        else:
            self._clear_typing_properties((QtGui.QTextFormat.ForegroundBrush,))

    def set_highlight(self, colour):
        """Highlights the selection and what is typed next (None: none)."""
        if colour:
            self._merge(formats.highlight_format(colour))
        else:
            self._clear_typing_properties((QtGui.QTextFormat.BackgroundBrush,
                                           QtGui.QTextFormat.ForegroundBrush))

    def clear_formatting(self):
        self._set_typing_format(formats.clear_formatting(self.textCursor()))

    def toggle_list(self, style):
        """Makes the selected paragraphs a list of `style`, or plain
        paragraphs again when they are one already."""
        cursor = self.textCursor()
        current = cursor.currentList()
        cursor.beginEditBlock()
        if current is not None and current.format().style() == style:
            for block in outline.selected_blocks(cursor):
                if block.textList() is not None:
                    outline.move_to_depth(block, 0, style)
        elif current is not None:
            fmt = current.format()
            fmt.setStyle(style)
            current.setFormat(fmt)
        else:
            fmt = QtGui.QTextListFormat()
            fmt.setStyle(style)
            cursor.createList(fmt)
        cursor.endEditBlock()

    def set_heading(self, level):
        """Makes the selected paragraphs headings of `level` (1 to 3), or
        body text (0)."""
        cursor = self.textCursor()
        cursor.beginEditBlock()
        formats.apply_heading(outline.selected_blocks(cursor), level)
        cursor.endEditBlock()
        self._set_typing_format(
            formats.typing_format_for_heading(self.currentCharFormat(), level))

    def set_link(self, url, text=None):
        """Makes the selection a link to `url`, or inserts `text` (else the
        address) as a link where nothing is selected; an empty `url` takes
        the link away."""
        cursor = self.textCursor()
        if not cursor.hasSelection() and not url:
            cursor.select(QtGui.QTextCursor.WordUnderCursor)
        cursor.beginEditBlock()
        if not url:
            clear_char_properties(cursor, (QtGui.QTextFormat.AnchorHref,
                                           QtGui.QTextFormat.IsAnchor,
                                           QtGui.QTextFormat.ForegroundBrush,
                                           QtGui.QTextFormat.TextUnderlineStyle))
        else:
            fmt = QtGui.QTextCharFormat()
            fmt.setAnchor(True)
            fmt.setAnchorHref(url)
            fmt.setForeground(self.palette().color(QtGui.QPalette.Link))
            fmt.setFontUnderline(True)
            if cursor.hasSelection():
                cursor.mergeCharFormat(fmt)
            else:
                cursor.insertText(text or url, fmt)
                # What is typed after the link is no part of it.
                self.setCurrentCharFormat(QtGui.QTextCharFormat())
        cursor.endEditBlock()

    def link_at_cursor(self):
        return self.textCursor().charFormat().anchorHref()

    # ------------------------------------------------- tables and code

    def insert_table(self, rows, columns):
        cursor = self.textCursor()
        tables.insert_table(cursor, rows, columns)
        self.setTextCursor(cursor)

    def table_command(self, command, *arguments):
        """Runs a table command of editing.tables (insert_row, remove_column,
        set_column_width...) at the cursor."""
        cursor = self.textCursor()
        if command(cursor, *arguments):
            self.setTextCursor(cursor)

    def in_table(self):
        return tables.table_at(self.textCursor()) is not None

    def column_width(self):
        """The width of the cursor's column in percent, or None."""
        found = tables.table_at(self.textCursor())
        if found is None:
            return None
        table, cell = found
        return tables.column_percents(table)[cell.column()]

    def code_language(self):
        """The language of the code block at the cursor, or None."""
        return code_blocks.language_of(self.textCursor().block())

    def set_code_block(self, language):
        """Makes the selected paragraphs a code block in `language`; None
        makes the code block at the cursor body text again."""
        cursor = self.textCursor()
        code_blocks.set_code_block(cursor, language)
        self._set_typing_format(formats.code_char_format() if language is not None else
                                formats.without(self.currentCharFormat(),
                                                formats.CODE_PROPERTIES))

    def format_state(self):
        """What the toolbar shows for the text at the cursor: see
        editing.formats.format_state."""
        return formats.format_state(self.textCursor(), self.currentCharFormat())
