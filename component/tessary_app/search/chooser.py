# SPDX-License-Identifier: GPL-3.0-or-later
"""Choosing one thing by typing a few of its letters: the quick switcher
(Ctrl+P, a note by its title), the command palette (Ctrl+Shift+P, a
command by its name) and the notes offered by the link dialog.

A Chooser is a field over a list; each keystroke asks `rank(query)` for
the entries to show, best first, as Choice values; the matched letters
are shown in bold.  Up and Down move in the list without leaving the
field; Enter takes the entry marked (Ctrl+Enter says so: `alternate`).
"""

import collections
import re
import html

from PyQt5 import QtCore, QtGui, QtWidgets

from ..text.fuzzy import FuzzyIndex, fold
from ..widgets.note_rows import paint_without_text
from ..widgets.theme import own_window

# One entry: what it shows, the letters matched (positions in text), a
# note beside it (a shortcut, say), whether it can be taken, and what it stands for.
Choice = collections.namedtuple("Choice", "text positions detail enabled value",
                                defaults=((), "", True, None))
VALUE_ROLE = QtCore.Qt.UserRole + 20


def marked(text, positions):
    """`text` as HTML with the characters at `positions` in bold."""
    wanted = set(positions)
    return "".join(f"<b>{html.escape(c)}</b>" if at in wanted else html.escape(c)
                   for at, c in enumerate(text))


class ChoiceDelegate(QtWidgets.QStyledItemDelegate):
    """An entry with its matched letters in bold and its detail at the right."""

    def paint(self, painter, option, index):
        paint_without_text(self, painter, option, index)
        choice = index.data(VALUE_ROLE)
        selected = option.state & QtWidgets.QStyle.State_Selected
        colour = option.palette.color(QtGui.QPalette.HighlightedText if selected
                                      else QtGui.QPalette.Text)
        if not choice.enabled:
            colour.setAlpha(110)
        rect = option.rect.adjusted(8, 0, -8, 0)
        painter.save()
        detail_width = 0
        if choice.detail:
            detail_width = option.fontMetrics.horizontalAdvance(choice.detail) + 16
            dimmed = QtGui.QColor(colour)
            dimmed.setAlpha(140)
            painter.setPen(dimmed)
            painter.drawText(rect, QtCore.Qt.AlignRight | QtCore.Qt.AlignVCenter, choice.detail)
        document = QtGui.QTextDocument()
        document.setDefaultFont(option.font)
        document.setDocumentMargin(0)
        text = option.fontMetrics.elidedText(choice.text, QtCore.Qt.ElideRight,
                                             rect.width() - detail_width)
        positions = choice.positions if text == choice.text else ()
        document.setHtml(f'<span style="color:{colour.name(QtGui.QColor.HexArgb)}">'
                         f"{marked(text, positions)}</span>")
        painter.translate(rect.x(), rect.y() + (rect.height() - document.size().height()) / 2)
        document.drawContents(painter)
        painter.restore()

    def sizeHint(self, option, index):
        return QtCore.QSize(200, option.fontMetrics.height() + 10)


class Chooser(QtWidgets.QWidget):
    """A field and the entries it finds."""

    taken = QtCore.pyqtSignal(object, bool)  # the Choice, alternate (Ctrl+Enter)

    def __init__(self, rank, placeholder, parent=None):
        super().__init__(parent)
        self.rank = rank
        layout = QtWidgets.QVBoxLayout(self)
        layout.setContentsMargins(0, 0, 0, 0)
        self.field = QtWidgets.QLineEdit()
        self.field.setObjectName("chooserField")
        self.field.setPlaceholderText(placeholder)
        self.field.setClearButtonEnabled(True)
        self.entries = QtWidgets.QListWidget()
        self.entries.setObjectName("chooserList")
        self.entries.setItemDelegate(ChoiceDelegate(self.entries))
        self.entries.setUniformItemSizes(True)
        self.entries.setFocusPolicy(QtCore.Qt.NoFocus)
        self.entries.itemClicked.connect(lambda _item: self.take(False))
        layout.addWidget(self.field)
        layout.addWidget(self.entries, 1)
        self.field.textChanged.connect(self.refresh)
        self.field.installEventFilter(self)

    def refresh(self):
        self.entries.clear()
        for choice in self.rank(self.field.text()):
            item = QtWidgets.QListWidgetItem(choice.text)
            item.setData(VALUE_ROLE, choice)
            self.entries.addItem(item)
        first = next((row for row in range(self.entries.count())
                      if self.entries.item(row).data(VALUE_ROLE).enabled), 0)
        if self.entries.count():
            self.entries.setCurrentRow(first)

    def current(self):
        item = self.entries.currentItem()
        return item.data(VALUE_ROLE) if item is not None else None

    def take(self, alternate):
        choice = self.current()
        if choice is not None and choice.enabled:
            self.taken.emit(choice, alternate)

    def eventFilter(self, watched, event):
        if watched is self.field and event.type() == QtCore.QEvent.KeyPress:
            key = event.key()
            if key in (QtCore.Qt.Key_Down, QtCore.Qt.Key_Up, QtCore.Qt.Key_PageDown,
                       QtCore.Qt.Key_PageUp):
                QtWidgets.QApplication.sendEvent(self.entries, event)
                return True
            if key in (QtCore.Qt.Key_Return, QtCore.Qt.Key_Enter):
                self.take(bool(event.modifiers() & QtCore.Qt.ControlModifier))
                return True
        return super().eventFilter(watched, event)


class ChooserDialog(QtWidgets.QDialog):
    """A Chooser in a small window near the top of `parent`; chosen() is
    (Choice, alternate) or None."""

    def __init__(self, parent, title, rank, placeholder, hint=""):
        # A window of its own, with a frame: a frameless one is not given
        # the keyboard by every window manager (nor without one).
        super().__init__(parent)
        own_window(self)
        self.setObjectName("chooserDialog")
        self.setWindowTitle(title)
        self.result_choice = None
        layout = QtWidgets.QVBoxLayout(self)
        layout.setContentsMargins(8, 8, 8, 8)
        self.chooser = Chooser(rank, placeholder, self)
        self.chooser.taken.connect(self._take)
        layout.addWidget(self.chooser)
        if hint:
            note = QtWidgets.QLabel(hint)
            note.setEnabled(False)
            layout.addWidget(note)
        width = min(640, max(420, parent.width() // 2)) if parent is not None else 560
        self.resize(width, 380)
        if parent is not None:
            top = parent.mapToGlobal(QtCore.QPoint((parent.width() - width) // 2, 60))
            self.move(top)
        self.chooser.refresh()

    def _take(self, choice, alternate):
        self.result_choice = (choice, alternate)
        self.accept()

    def chosen(self):
        self.chooser.field.setFocus()
        return self.result_choice if self.exec_() else None


# ----------------------------------------------------------- the sources

def note_ranker(notes, limit=50, details=None, place=lambda key: ""):
    """rank(query) over notes [(NoteKey, title)], given newest first: the
    newest first while nothing is typed; beside the titles, `place(key)`
    (where the note is in the tree) and `details` ({doc_key: text}, the
    note's tags)."""
    titles = [title for _, title in notes]
    index = FuzzyIndex(titles)
    details = details or {}

    def detail(key):
        return "   ".join(text for text in (place(key), details.get(key.doc_key, "")) if text)

    def rank(query):
        return [Choice(titles[at], match.positions, detail(notes[at][0]), value=notes[at][0])
                for at, match in index.rank(query, limit)]

    return rank


def plain_label(text):
    """A menu entry's text without its accelerator marks and trailing dots."""
    return text.replace("&&", "\0").replace("&", "").replace("\0", "&").rstrip("\u2026").rstrip(".")


def command_words(action, text):
    """What a command is found by besides its name: the menus it is in and
    its tip ("dark" finds Preferences, whose tip names the theme)."""
    menus = [plain_label(widget.title()) for widget in action.associatedWidgets()
             if isinstance(widget, QtWidgets.QMenu)]
    return " ".join([text, *menus, action.toolTip(), action.statusTip()])


# A fuzzy match of a command scores at least this much a letter typed: a
# query whose letters are only scattered over a name ("tag" in "Paste
# Image at Original Size") finds nothing rather than that.
COMMAND_SCORE_PER_LETTER = 3.0


def command_ranker(actions):
    """rank(query) over [(name, QAction)]: each command by the text of its
    menu entry, with its shortcut beside it; disabled ones shown dimmed.
    Commands whose name, menu or tip has a word beginning with each word
    typed come first, then those whose name holds the letters typed in
    order, closely enough."""
    entries = []
    for _name, action in actions:
        text = plain_label(action.text())
        if text:
            entries.append((text, action))
    names = [text for text, _ in entries]
    index = FuzzyIndex(names)
    words = [fold(command_words(action, text))[0] for text, action in entries]

    def choice(at, positions):
        action = entries[at][1]
        return Choice(names[at], positions,
                      action.shortcut().toString(QtGui.QKeySequence.NativeText),
                      action.isEnabled(), action)

    def rank(query):
        typed = fold(query)[0].split()
        if not typed:
            return [choice(at, match.positions) for at, match in index.rank(query, len(names))]
        starts = [re.compile(rf"(?<![^\W_]){re.escape(word)}") for word in typed]
        by_words = [at for at, text in enumerate(words)
                    if all(start.search(text) for start in starts)]
        fuzzy = {at: match for at, match in index.rank(query, len(names))}
        folded_names = [fold(name)[0] for name in names]

        def order(at):
            # The name's own words first, then the menu's and the tip's; words
            # typed whole before words begun ("note" finds New Note before
            # New Notes Database); then the closer match and the shorter name.
            name = folded_names[at]
            in_name = all(start.search(name) for start in starts)
            whole = sum(word in re.findall(r"[^\W_]+", name) for word in typed)
            return (not in_name, -whole, -(fuzzy[at].score if at in fuzzy else 0), len(name), at)

        found = sorted(by_words, key=order)
        shown = [choice(at, fuzzy[at].positions if at in fuzzy else ()) for at in found]
        least = COMMAND_SCORE_PER_LETTER * len("".join(typed))
        shown += [choice(at, match.positions) for at, match in fuzzy.items()
                  if at not in by_words and match.score >= least]
        return shown

    return rank
