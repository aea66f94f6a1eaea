# SPDX-License-Identifier: GPL-3.0-or-later
"""The tags pane under the tree, and Notes > Rename Tag...

The pane lists every tag with how many notes have it; choosing one asks
the search for tag:name (tag_chosen), so the notes with it take the
tree's place.  Renaming a tag rewrites #old as #new in every note's text
as one step of the notes' undo (the replace across notes: each note's
text before is kept in its history too)."""

from PyQt5 import QtCore, QtWidgets

from ..search.replace_across import ReplaceInNotes, plan_replace
from ..store import StoreError
from ..store.tags import tag_counts, tags_by_note
from ..text.find_replace import Finder
from ..text.search_query import split_tags
from ..text.tags import shown_tags, tag_name, tag_pattern
from ..text.wording import plural
from ..widgets.commands import command

TAG_ROLE = QtCore.Qt.UserRole + 30
BAD_NAME = ("\u201c{}\u201d cannot be a tag: a tag begins with a letter and goes on with"
            " letters, digits, _ and -.")


class TagPane(QtWidgets.QWidget):
    """Every tag and its count; hidden while there is none."""

    chosen = QtCore.pyqtSignal(str)

    def __init__(self, parent=None):
        super().__init__(parent)
        self.setObjectName("tagPane")
        layout = QtWidgets.QVBoxLayout(self)
        layout.setContentsMargins(0, 0, 0, 0)
        layout.setSpacing(0)
        title = QtWidgets.QLabel("Tags")
        title.setEnabled(False)
        self.list = QtWidgets.QListWidget()
        self.list.setObjectName("tagList")
        self.list.setMaximumHeight(150)
        self.list.itemActivated.connect(lambda item: self.chosen.emit(item.data(TAG_ROLE)))
        self.list.itemClicked.connect(lambda item: self.chosen.emit(item.data(TAG_ROLE)))
        layout.addWidget(title)
        layout.addWidget(self.list)
        self.hide()

    def show_tags(self, counts):
        current = self.current_tag()
        self.list.clear()
        for tag, count in counts:
            item = QtWidgets.QListWidgetItem(f"#{tag}  ({count})")
            item.setData(TAG_ROLE, tag)
            item.setToolTip(f"{plural(count, 'note')}: click to list them (tag:{tag})")
            self.list.addItem(item)
            if tag == current:
                self.list.setCurrentItem(item)
        self.setVisible(bool(counts))

    def tags(self):
        return [self.list.item(row).data(TAG_ROLE) for row in range(self.list.count())]

    def current_tag(self):
        item = self.list.currentItem()
        return item.data(TAG_ROLE) if item is not None else None

    def follow_search(self, query):
        """Marks the tag that the search `query` lists (tag:name and nothing
        else), and none for any other search: a tag left marked after the
        search moved on would say the notes shown are its own, and Rename
        Tag would offer it."""
        tags = split_tags(query)[1]
        wanted = tags[0] if len(tags) == 1 and len(query.split()) == 1 else None
        for row in range(self.list.count()):
            if self.list.item(row).data(TAG_ROLE) == wanted:
                self.list.setCurrentRow(row)
                return
        self.list.setCurrentRow(-1)


class TagCommands(QtCore.QObject):
    # The notes with this tag should be listed (the search for tag:name).
    tag_chosen = QtCore.pyqtSignal(str)

    def __init__(self, session_of, teller, undo_stack, parent=None):
        super().__init__(parent)
        self.session_of = session_of  # callable: the NotesSession, or None
        self.teller = teller
        self.undo_stack = undo_stack  # the notes' undo (Notes > Undo)
        self.pane = TagPane()
        self.pane.chosen.connect(self.tag_chosen)
        self.actionRenameTag = command(self, "Rename &Tag\u2026",
                                       "Write a tag under another name in every note",
                                       self.ask_rename)
        self.pane.list.setContextMenuPolicy(QtCore.Qt.ActionsContextMenu)
        self.pane.list.addAction(self.actionRenameTag)

    def actions(self):
        return [("actionRenameTag", self.actionRenameTag)]

    def refresh(self):
        """The pane shows the tags of the open database (none without one)."""
        session = self.session_of()
        try:
            counts = tag_counts(session.store) if session is not None else []
        except StoreError:
            return  # shown at the next change
        self.pane.show_tags(counts)

    def details(self):
        """{doc_key: "#a #b"} of the notes with tags, for the quick switcher."""
        session = self.session_of()
        try:
            found = tags_by_note(session.store) if session is not None else {}
        except StoreError:
            return {}
        return {doc_key: shown_tags(tags) for doc_key, tags in found.items()}

    # ------------------------------------------------------------ renaming

    def ask_rename(self):
        session = self.session_of()
        if session is None or session.read_only:
            return
        old = self.pane.current_tag()
        tags = self.pane.tags()
        parent = self.teller.parent
        if old is None:
            if not tags:
                self.teller.report("No note has a tag yet: write #name in a note to give it one.")
                return
            old, taken = QtWidgets.QInputDialog.getItem(parent, "Rename Tag", "Tag:",
                                                        [f"#{tag}" for tag in tags], 0, False)
            if not taken:
                return
            old = old[1:]
        new, taken = QtWidgets.QInputDialog.getText(
            parent, "Rename Tag", f"New name of #{old} in every note:", text=f"#{old}")
        if taken:
            self.rename_tag(old, new)

    def rename_tag(self, old, new):
        """Writes the tag `old` as `new` in every note, as one step of the
        notes' undo; False when nothing was changed (and the reason said)."""
        session = self.session_of()
        if session is None or session.read_only:
            return False
        name = tag_name(new)
        if name is None:
            self.teller.alert(BAD_NAME.format(new.strip()))
            return False
        if name == old:
            return False
        try:
            session.save_now()  # what is typed is renamed too
            changes = plan_replace(session.store, Finder(tag_pattern(old), regex=True),
                                   "#" + name)
        except StoreError as error:
            self.teller.failed(f"The tag #{old} could not be renamed", error)
            return False
        if not changes:
            self.teller.report(f"No note has the tag #{old}.")
            return False
        command = ReplaceInNotes(changes, f"#{old}", session.replace_bodies, self.teller.report)
        command.setText(f"Rename the tag #{old} to #{name}")
        self.undo_stack.push(command)
        return True
