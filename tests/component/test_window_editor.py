# SPDX-License-Identifier: GPL-3.0-or-later
"""The note editor alone, on a real X server (Xvfb), driven with keys and
the mouse as a writer would: lists and outlines, checklists, typing
shortcuts, moving paragraphs, formats that stay put, zoom."""

import re

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets

from editor_harness import editor  # noqa: F401 (a fixture)
from tessary_app.editing.document import NoteDocument
from tessary_app.editing.editor import NoteEditor

Qt = QtCore.Qt
CTRL, SHIFT, ALT = Qt.ControlModifier, Qt.ShiftModifier, Qt.AltModifier


KEYS = {"\n": (Qt.Key_Return, Qt.NoModifier), "\t": (Qt.Key_Tab, Qt.NoModifier),
        "<S-Tab>": (Qt.Key_Backtab, SHIFT), "<C-z>": (Qt.Key_Z, CTRL),
        "<C-Enter>": (Qt.Key_Return, CTRL), "<bullets>": (Qt.Key_L, CTRL | SHIFT),
        "<A-S-Up>": (Qt.Key_Up, ALT | SHIFT), "<Backspace>": (Qt.Key_Backspace, Qt.NoModifier),
        "<checklist>": (Qt.Key_C, CTRL | SHIFT), "<A-S-Down>": (Qt.Key_Down, ALT | SHIFT),
        "<Up>": (Qt.Key_Up, Qt.NoModifier), " ": (Qt.Key_Space, Qt.NoModifier)}
TOKEN = re.compile(r"<[^>]+>|\n|\t| |[^<\n\t ]+")


def write(qtbot, editor, script):
    """Types `script`: text, with "\\n" for Enter, "\\t" for Tab and <...>
    for the keys of KEYS."""
    for token in TOKEN.findall(script):
        if token in KEYS:
            key, modifiers = KEYS[token]
            qtbot.keyClick(editor, key, modifiers)
        else:
            qtbot.keyClicks(editor, token)


MARKER = QtGui.QTextBlockFormat.MarkerType
BOX_SHOWN = {MARKER.Unchecked: "[ ] ", MARKER.Checked: "[x] "}


def outline_of(editor):
    """(text, list depth, heading level) of every paragraph; a checklist
    box drawn as the item's marker shows as "[ ] " or "[x] "."""
    rows, block = [], editor.document().begin()
    while block.isValid():
        text_list = block.textList()
        box = BOX_SHOWN.get(block.blockFormat().marker(), "") if text_list else ""
        rows.append((box + block.text(), text_list.format().indent() if text_list else 0,
                     block.blockFormat().headingLevel()))
        block = block.next()
    return rows


def paragraph_indents(editor):
    indents, block = [], editor.document().begin()
    while block.isValid():
        indents.append(block.blockFormat().indent())
        block = block.next()
    return indents


def same_list(editor, first, second):
    blocks = {}
    block = editor.document().begin()
    while block.isValid():
        blocks[block.text()] = block.textList()
        block = block.next()
    return blocks[first] is not None and blocks[first] is blocks[second]


# ------------------------------------------------------------------ lists

@pytest.mark.parametrize("script, expected", [
    # Tab nests, Shift+Tab comes back; the outer list goes on round the sub-list.
    ("<bullets>one\n\ttwo\nthree\n<S-Tab>four",
     [("one", 1, 0), ("two", 2, 0), ("three", 2, 0), ("four", 1, 0)]),
    # Enter on an empty nested item outdents it, on an empty top item ends the list.
    ("<bullets>one\n\ttwo\n\n\nafter",
     [("one", 1, 0), ("two", 2, 0), ("after", 0, 0)]),
    # Shift+Tab on a top item takes it out of the list.
    ("<bullets>one\ntwo<S-Tab>", [("one", 1, 0), ("two", 0, 0)]),
    # Outside a list, Tab is a tab character and Shift+Tab does nothing.
    ("a\tb<S-Tab>c", [("a\tbc", 0, 0)]),
])
def test_tab_nests_and_enter_ends_list_items_and_the_focus_stays(qtbot, editor, script,
                                                                  expected):
    write(qtbot, editor, script)
    assert outline_of(editor) == expected
    assert editor.hasFocus()
    # Moving in and out of lists leaves no paragraph indent behind (Qt adds
    # the list's indent to a paragraph taken out of it).
    assert paragraph_indents(editor) == [0] * len(expected)


def test_a_nested_list_is_stored_as_nested_lists_and_numbering_goes_on(qtbot, editor):
    write(qtbot, editor, "1. one\n\ttwo\n<S-Tab>three")
    assert same_list(editor, "one", "three")
    html = editor.toHtml()
    assert re.search(r"<ol [^>]*>\s*<li [^>]*>one\s*<ol [^>]*>\s*<li [^>]*>two</li></ol></li>"
                     r"\s*<li [^>]*>three</li></ol>", html), html
    # Read back, the note has the same outline.
    again = NoteEditor()
    again.show_note(html, True)
    assert outline_of(again) == outline_of(editor)


@pytest.mark.parametrize("script, expected", [
    ("first\nsecond\nthird<A-S-Up>", ["first", "third", "second"]),
    ("first\nsecond\nthird<A-S-Up><A-S-Up><A-S-Up>", ["third", "first", "second"]),
    ("first\nsecond\nthird<Up><Up><A-S-Down>", ["second", "first", "third"]),
    ("first\nsecond<A-S-Down>", ["first", "second"]),
])
def test_alt_shift_up_and_down_move_the_paragraph(qtbot, editor, script, expected):
    write(qtbot, editor, script)
    assert [text for text, _, _ in outline_of(editor)] == expected


def test_a_moved_list_item_stays_in_its_list_and_undo_puts_it_back(qtbot, editor):
    write(qtbot, editor, "<bullets>one\ntwo\nthree<A-S-Up>")
    assert outline_of(editor) == [("one", 1, 0), ("three", 1, 0), ("two", 1, 0)]
    assert same_list(editor, "one", "two") and same_list(editor, "one", "three")
    assert editor.textCursor().block().text() == "three"
    qtbot.keyClicks(editor, "!")
    assert outline_of(editor)[1][0] == "three!"
    for _ in range(2):
        qtbot.keyClick(editor, Qt.Key_Z, CTRL)
    assert [text for text, _, _ in outline_of(editor)] == ["one", "two", "three"]


# ------------------------------------------------------------- checklists

def box_point(editor, block):
    """A point (in the viewport) on the box drawn left of `block`'s text."""
    text_start = editor.cursorRect(QtGui.QTextCursor(block))
    for x in range(text_start.left(), -1, -1):
        if editor.box_at(QtCore.QPoint(x, text_start.center().y())) is not None:
            return QtCore.QPoint(x, text_start.center().y())
    raise AssertionError("no box is drawn left of " + block.text())


def stored_items(html):
    return re.findall(r"<li [^>]*>(.*?)</li>", html)


def test_checklists_tick_with_a_click_and_ctrl_enter_each_undone_in_one_step(qtbot, editor):
    write(qtbot, editor, "[ ] milk\nbread<C-Enter>")
    assert [text for text, _, _ in outline_of(editor)] == ["[ ] milk", "[x] bread"]
    # The box is the item's marker, drawn in place of the bullet: no
    # character of any font.
    assert editor.toPlainText() == "milk\nbread"
    milk = editor.document().begin()
    qtbot.mouseClick(editor.viewport(), Qt.LeftButton, pos=box_point(editor, milk))
    assert outline_of(editor)[0][0] == "[x] milk"
    assert editor.format_state()["checklist"] and editor.commands.actions["checklist"].isChecked()
    # Every reader of the stored note sees items that begin with the boxes.
    assert stored_items(editor.toHtml()) == ["\u2611 milk", "\u2611 bread"]
    write(qtbot, editor, "<C-z>")
    assert [text for text, _, _ in outline_of(editor)] == ["[ ] milk", "[x] bread"]
    write(qtbot, editor, "<C-z>")
    assert [text for text, _, _ in outline_of(editor)] == ["[ ] milk", "[ ] bread"]
    # A read-only note's boxes stay as they are.
    editor.setReadOnly(True)
    qtbot.mouseClick(editor.viewport(), Qt.LeftButton, pos=box_point(editor, milk))
    assert outline_of(editor)[0][0] == "[ ] milk"


def test_enter_and_backspace_on_checklist_items(qtbot, editor):
    editor.show_note("<ul><li>\u2611 done</li></ul>", True)
    editor.moveCursor(QtGui.QTextCursor.End)
    # Enter after a ticked item gives a new, empty box.
    write(qtbot, editor, "\nnext")
    assert [text for text, _, _ in outline_of(editor)] == ["[x] done", "[ ] next"]
    # Before an item's text, Enter makes an empty item above: the text
    # keeps its box.
    editor.moveCursor(QtGui.QTextCursor.Start)
    write(qtbot, editor, "\n")
    assert [text for text, _, _ in outline_of(editor)] == ["[ ] ", "[x] done", "[ ] next"]
    # Backspace before the text takes the box away, then the bullet.
    write(qtbot, editor, "<Backspace>")
    assert outline_of(editor)[1] == ("done", 1, 0)
    # Enter on an empty item ends the checklist.
    editor.moveCursor(QtGui.QTextCursor.End)
    write(qtbot, editor, "\n\nafter")
    assert outline_of(editor)[-1] == ("after", 0, 0)
    # Ctrl+Shift+C takes the boxes of a checklist away, and gives them.
    editor.moveCursor(QtGui.QTextCursor.Start)
    write(qtbot, editor, "<checklist><checklist>")
    assert outline_of(editor)[0] == ("[ ] ", 1, 0)
    write(qtbot, editor, "<checklist>")
    assert outline_of(editor)[0] == ("", 1, 0)


# Stored checklists as Tessary and other programs wrote them: (body,
# the items as the editor holds them).
STORED_CHECKLISTS = [
    ("<ul><li>\u2610 milk</li><li>\u2611 bread</li></ul>", ["[ ] milk", "[x] bread"]),
    ("<ul><li>\u2610 a<ul><li>\u2611 nested</li></ul></li><li>\u2610 c</li></ul>",
     ["[ ] a", "[x] nested", "[ ] c"]),
    ("<ul><li>\u2610 <b>bold</b> after</li><li><b>\u2611 all bold</b></li>"
     "<li><i>\u2610</i> <a href='https://example.org'>link</a></li></ul>",
     ["[ ] bold after", "[x] all bold", "[ ] link"]),
    ("<ul><li>x \u2610 y</li></ul><p>\u2610 not an item</p>", ["x \u2610 y", "\u2610 not an item"]),
    ("<ul><li>\u2610 </li><li>\u2611</li><li>\u2610tight</li></ul>", ["[ ] ", "[x] ", "[ ] tight"]),
    ("<body style=\"font-family:'DejaVu Serif'; font-size:14pt\"><table><tr><td><ul>"
     "<li><span style=\"font-family:'DejaVu Serif'\">\u2610 in a cell</span></li></ul></td></tr>"
     "</table><pre class=\"language-python\">x = 1</pre><ul><li>\u2611 after</li></ul></body>",
     ["", "[ ] in a cell", "", "x = 1", "[x] after"]),
]


@pytest.mark.parametrize("body, items", STORED_CHECKLISTS)
def test_stored_boxes_open_as_markers_and_are_written_back_byte_for_byte(editor, body, items):
    # As the note was written before boxes were markers, and as it is
    # written when it is saved again unchanged.
    def written_before(saved):
        document = NoteDocument()
        document.load(saved, editor.font(), markers=False)
        return document.toHtml()

    for saved in (body, written_before(body)):
        editor.show_note(saved, True)
        assert [text for text, _, _ in outline_of(editor)] == items
        assert editor.toHtml() == written_before(saved)


def test_copied_checklist_items_keep_their_boxes_where_they_are_pasted(qtbot, editor):
    editor.show_note("<ul><li>\u2610 milk</li><li>\u2611 <b>bread</b></li></ul>", True)
    editor.selectAll()
    editor.copy()
    copied = QtWidgets.QApplication.clipboard().mimeData()
    assert copied.text() == "\u2610 milk\n\u2611 bread"
    assert stored_items(copied.html())[1] == "\u2611 <span style=\" font-weight:600;\">bread</span>"
    # Into another note: a checklist again, byte for byte as it was stored.
    editor.show_note("<p>list:</p><p></p>", True)
    editor.moveCursor(QtGui.QTextCursor.End)
    editor.paste()
    assert [text for text, _, _ in outline_of(editor)] == ["list:", "[ ] milk", "[x] bread"]
    assert stored_items(editor.toHtml()) == stored_items(copied.html())
    # Its text, pasted as plain text into a bulleted list, makes boxes too.
    editor.show_note("<ul><li>eggs</li></ul>", True)
    editor.moveCursor(QtGui.QTextCursor.End)
    write(qtbot, editor, "\n")
    editor.paste_plain_text()
    assert [text for text, _, _ in outline_of(editor)] == ["eggs", "[ ] milk", "[x] bread"]
    # A part of an item's text goes without the box; a whole item with it.
    editor.show_note("<ul><li>\u2610 milk</li><li>\u2611 bread</li></ul>", True)
    cursor = editor.textCursor()
    cursor.setPosition(2)
    cursor.setPosition(editor.document().characterCount() - 1, QtGui.QTextCursor.KeepAnchor)
    editor.setTextCursor(cursor)
    editor.copy()
    assert QtWidgets.QApplication.clipboard().mimeData().text() == "lk\n\u2611 bread"
    editor.moveCursor(QtGui.QTextCursor.End)
    write(qtbot, editor, "\n")
    editor.paste()
    assert [text for text, _, _ in outline_of(editor)] == [
        "[ ] milk", "[x] bread", "[ ] lk", "[x] bread"]


# ------------------------------------------------------- typing shortcuts

@pytest.mark.parametrize("typed, expected", [
    ("# Title", [("Title", 0, 1)]),
    ("### Small", [("Small", 0, 3)]),
    ("- item", [("item", 1, 0)]),
    ("* item", [("item", 1, 0)]),
    ("1. item", [("item", 1, 0)]),
    ("[x] done", [("[x] done", 1, 0)]),
    # Only at the start of a paragraph.
    ("a # b", [("a # b", 0, 0)]),
    ("#no", [("#no", 0, 0)]),
])
def test_markdown_shortcuts_at_the_start_of_a_paragraph(qtbot, editor, typed, expected):
    write(qtbot, editor, typed)
    assert outline_of(editor) == expected


def test_ctrl_z_right_after_a_shortcut_gives_back_what_was_typed(qtbot, editor):
    write(qtbot, editor, "## <C-z>")
    assert outline_of(editor) == [("## ", 0, 0)]
    qtbot.keyClicks(editor, "x")
    assert outline_of(editor) == [("## x", 0, 0)]


# ---------------------------------------------------------------- formats

def char_at_end(editor):
    cursor = editor.textCursor()
    cursor.movePosition(QtGui.QTextCursor.End)
    return cursor.charFormat()


def test_enter_after_a_heading_or_a_coloured_line_starts_body_text(qtbot, editor):
    write(qtbot, editor, "# Title\nbody")
    assert outline_of(editor) == [("Title", 0, 1), ("body", 0, 0)]
    assert char_at_end(editor).fontWeight() == QtGui.QFont.Normal
    assert not char_at_end(editor).hasProperty(QtGui.QTextFormat.FontSizeAdjustment)
    assert editor.format_state()["heading"] == 0 and not editor.format_state()["bold"]
    editor.set_text_colour("#808080")
    write(qtbot, editor, " grey\nplain")
    assert not char_at_end(editor).hasProperty(QtGui.QTextFormat.ForegroundBrush)


def test_a_new_note_starts_in_the_body_format_whatever_came_before(qtbot, editor):
    editor.show_note("<h1>Big</h1><p><span style='color:#808080; font-size:30pt'>grey</span></p>",
                     True)
    editor.moveCursor(QtGui.QTextCursor.End)
    editor.show_note("", True)
    qtbot.keyClicks(editor, "fresh")
    fmt = char_at_end(editor)
    for prop in (QtGui.QTextFormat.ForegroundBrush, QtGui.QTextFormat.FontPointSize,
                 QtGui.QTextFormat.FontSizeAdjustment):
        assert not fmt.hasProperty(prop), prop
    assert outline_of(editor) == [("fresh", 0, 0)]


def test_typing_at_once_at_the_start_of_a_note_shown_takes_the_format_there(qtbot, editor):
    # A note made from a template, opened with its cursor at the heading.
    heading = "<h2><span style='font-size:x-large; font-weight:600'>Classes</span></h2><p>body</p>"
    for before in ("", "<p>plain words</p>"):
        editor.show_note(before, True)
        editor.moveCursor(QtGui.QTextCursor.End)
        qtbot.keyClicks(editor, " typed")
        editor.show_note(heading, True)
        qtbot.keyClicks(editor, "My ")
        cursor = editor.textCursor()
        cursor.setPosition(1)
        assert cursor.block().text() == "My Classes"
        assert cursor.charFormat().fontWeight() == 75, before
        assert cursor.charFormat().property(QtGui.QTextFormat.FontSizeAdjustment) == 2, before


@pytest.mark.parametrize("html, position, state", [
    ("<h1>Head</h1>", 2, {"heading": 1, "bold": False, "italic": False}),
    ("<p>plain</p>", 2, {"heading": 0, "bold": False, "italic": False, "code": False}),
    ("<p><b>strong</b></p>", 2, {"bold": True}),
    ("<p><i>it</i> x</p>", 1, {"italic": True}),
    ("<p><code>c</code></p>", 1, {"code": True}),
    ("<ul><li>\u2610 a</li></ul>", 3, {"list": QtGui.QTextListFormat.ListDisc,
                                       "checklist": True}),
    ("<p><span style='background-color:#fff176; color:#1a1a1a'>m</span></p>", 1,
     {"highlight": "#fff176", "colour": None}),
])
def test_the_format_state_is_that_of_the_text_at_the_cursor(editor, html, position, state):
    editor.show_note(html, True)
    cursor = editor.textCursor()
    cursor.setPosition(position)
    editor.setTextCursor(cursor)
    shown = editor.format_state()
    assert {key: shown[key] for key in state} == state


def test_clear_formatting_keeps_links_and_makes_headings_body_text(editor):
    editor.show_note("<h2>Head</h2><p><b><i><a href='https://x.org'>link</a></i></b>"
                     "<span style='color:red'>red</span></p>", True)
    editor.selectAll()
    editor.clear_formatting()
    html = editor.toHtml()
    assert '<a href="https://x.org">' in html
    for gone in ("font-weight:600", "italic", "color:#ff0000", "<h2"):
        assert gone not in html, gone
    assert outline_of(editor)[0] == ("Head", 0, 0)


# ------------------------------------------------------------------- zoom

def test_zoom_changes_the_display_only(qtbot, editor):
    editor.show_note('<html><body style="font-family:\'DejaVu Sans\'; font-size:11pt">'
                     "<p>text</p></body></html>", True)
    stored = editor.toHtml()
    height = editor.cursorRect().height()
    for key in (Qt.Key_Plus, Qt.Key_Equal):
        qtbot.keyClick(editor, key, CTRL)
    assert editor.zoom_percent == 125
    assert editor.cursorRect().height() > height * 1.2
    assert editor.toHtml() == stored
    editor.set_display_font("DejaVu Serif", 22)
    assert editor.document().defaultFont().family() == "DejaVu Serif"
    assert editor.cursorRect().height() > height * 2
    assert editor.toHtml() == stored
    qtbot.keyClick(editor, Qt.Key_0, CTRL)
    editor.set_display_font()
    assert editor.cursorRect().height() == height
    assert not editor.document().isModified()


# ---------------------------------------------------------------- actions

def claimed_shortcuts(widget):
    """Key sequence -> names of the actions of `widget` and its children
    that claim it."""
    from PyQt5 import QtWidgets

    claimed = {}
    actions = set(widget.findChildren(QtWidgets.QAction))
    for child in [widget, *widget.findChildren(QtWidgets.QWidget)]:
        actions.update(child.actions())
    for action in actions:
        for key in action.shortcuts():
            claimed.setdefault(key.toString(), []).append(action.text())
    return claimed


def test_no_shortcut_is_claimed_twice_and_every_action_shows_its_keys(editor):
    claimed = claimed_shortcuts(editor.window())
    assert {key: names for key, names in claimed.items() if len(names) > 1} == {}
    for key in ("Ctrl+Z", "Ctrl+Y", "Ctrl+Shift+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V",
                "Ctrl+Shift+V", "Ctrl+A", "Ctrl++", "Ctrl+-", "Ctrl+0"):
        assert key in claimed, key
    for action in editor.commands.all_actions():
        if action.shortcuts():
            assert action.shortcut().toString(QtGui.QKeySequence.NativeText) in action.toolTip()
        assert not action.icon().isNull() or action in editor.commands.headings, action.text()


def test_the_bundled_icons_show_without_an_icon_theme(editor):
    from tessary_app.editing import editor_actions

    theme = QtGui.QIcon.themeName()
    QtGui.QIcon.setThemeName("no-such-theme")
    try:
        for name in ("edit-undo", "format-text-bold", "checkbox", "zoom-in", "edit-paste-plain"):
            assert not editor_actions.icon(name).pixmap(16, 16).isNull(), name
    finally:
        QtGui.QIcon.setThemeName(theme)


def test_ctrl_y_and_ctrl_shift_z_redo_and_the_actions_follow_the_cursor(qtbot, editor):
    write(qtbot, editor, "word")
    qtbot.keyClick(editor, Qt.Key_Z, CTRL)
    assert editor.toPlainText() == ""
    qtbot.keyClick(editor, Qt.Key_Y, CTRL)
    assert editor.toPlainText() == "word"
    qtbot.keyClick(editor, Qt.Key_Z, CTRL)
    qtbot.keyClick(editor, Qt.Key_Z, CTRL | SHIFT)
    assert editor.toPlainText() == "word"
    editor.show_note("<h2>Head</h2><p><b>bold</b></p>", True)
    editor.moveCursor(QtGui.QTextCursor.End)
    assert editor.commands.bold.isChecked() and editor.commands.heading0.isChecked()
    editor.moveCursor(QtGui.QTextCursor.Start)
    assert not editor.commands.bold.isChecked() and editor.commands.heading2.isChecked()
    editor.setReadOnly(True)
    editor.commands.refresh()
    assert not editor.commands.paste.isEnabled() and editor.commands.select_all.isEnabled()


def test_a_note_opens_with_the_cursor_at_its_start(qtbot, editor):
    editor.show_note("<p>first</p><p>last</p>", True)
    qtbot.keyClicks(editor, "typed ")
    assert editor.toPlainText() == "typed first\nlast"


@pytest.mark.parametrize("change", [
    lambda editor: editor.set_heading(2),
    lambda editor: editor.set_code(False),
    lambda editor: editor.set_text_colour(None),
])
def test_a_change_to_a_selection_keeps_the_other_formats_inside_it(editor, change):
    editor.show_note("<p>plain <i>slanted</i> <b>strong</b> end</p>", True)
    editor.selectAll()
    change(editor)
    html = editor.toHtml()
    assert re.search(r"font-style:italic;\">slanted", html), html
    assert "plain" in html and "end" in html
