# SPDX-License-Identifier: GPL-3.0-or-later
"""Spell check in the note editor: wavy underlines on the screen only (the
stored HTML stays byte for byte the same), suggestions and Add to
Dictionary in the context menu, on and off per note; and the dark page."""

import pytest
from PyQt5 import QtCore, QtGui

from editor_harness import editor  # noqa: F401 (a fixture)
from tessary_app.editing import spelling
from tessary_app.editing.document import NoteDocument
from tessary_app.editing.note_document import replace_as_one_step
from tessary_app.widgets.theme import DARK_PAGE_TEXT

pytestmark = pytest.mark.skipif(not spelling.Speller("en_US"),
                                reason="no English dictionary (hunspell-en-us)")

NOTE = ('<html><body style="font-family:\'DejaVu Sans\'; font-size:11pt">'
        "<h1>Teh list</h1><p>The quick <b>brwon</b> fox, NASA and GitHub.</p></body></html>")


UNDERLINED = QtGui.QTextCharFormat.SpellCheckUnderline


def underlined(editor):
    """The words shown with the spelling underline, paragraph by paragraph."""
    words, block = [], editor.document().begin()
    while block.isValid():
        for shown in block.layout().formats():
            if shown.format.underlineStyle() == UNDERLINED:
                words.append(block.text()[shown.start:shown.start + shown.length])
        block = block.next()
    return words


def menu_at(editor, word):
    cursor = editor.document().find(word)
    rect = editor.cursorRect(cursor)
    return editor.createStandardContextMenu(rect.center() - QtCore.QPoint(4, 0))


def test_misspelt_words_are_underlined_and_the_html_stays_the_same(qtbot, editor):
    editor.show_note(NOTE, True)
    stored = editor.toHtml()
    assert editor.set_spell_check(wanted=True, language="en_US") is None
    assert underlined(editor) == ["Teh", "brwon"]
    assert editor.toHtml() == stored
    assert not editor.document().isModified()
    # Typing: the paragraph typed in is checked again.
    editor.moveCursor(QtGui.QTextCursor.End)
    qtbot.keyClicks(editor, " Speling")
    assert underlined(editor) == ["Teh", "brwon", "Speling"]
    # Off for this note: no underline; the HTML is what it would be without.
    editor.set_spell_check(in_note=False)
    assert underlined(editor) == []
    editor.set_spell_check(in_note=True)
    assert underlined(editor) == ["Teh", "brwon", "Speling"]


def test_suggestions_replace_the_word_and_added_words_stay_right(qtbot, editor):
    editor.show_note(NOTE, True)
    editor.set_spell_check(wanted=True, language="en_US")
    menu = menu_at(editor, "brwon")
    entries = [action.text() for action in menu.actions()]
    assert "brown" in entries[:6]
    assert "Add \u201cbrwon\u201d to Dictionary" in entries
    next(a for a in menu.actions() if a.text() == "brown").trigger()
    assert "quick brown fox" in editor.toPlainText()
    assert "<b>" not in editor.toHtml() and "font-weight:600;\">brown" in editor.toHtml()

    menu = menu_at(editor, "Teh")
    next(a for a in menu.actions() if a.text().startswith("Add")).trigger()
    assert underlined(editor) == []
    # Another editor (another run) knows the word too.
    assert spelling.Speller("en_US").is_right("Teh")
    # A word spelt right has no suggestions in its menu.
    menu = menu_at(editor, "quick")
    assert not any(a.text().startswith("Add") for a in menu.actions())


def test_a_note_shown_again_keeps_its_underlines_until_the_dictionary_changes(editor,
                                                                              monkeypatch):
    documents = []
    for text in ("<p>The zorbl sat.</p>", "<p>A zorbl and a frimp.</p>"):
        document = NoteDocument(editor)
        document.load(text, editor.font())
        documents.append(document)
    editor.set_spell_check(wanted=True, language="en_US")
    shown = []
    for document in documents:
        editor.show_document(document, True)
        shown.append(underlined(editor))
    assert shown == [["zorbl"], ["zorbl", "frimp"]]
    checked = []
    real = spelling.misspelt
    monkeypatch.setattr(spelling, "misspelt",
                        lambda text, speller: checked.append(text) or real(text, speller))
    editor.show_document(documents[0], True)
    assert underlined(editor) == ["zorbl"] and checked == []  # shown as it was
    # A word added in one note is right in the other when it is shown.
    editor.add_to_dictionary("zorbl")
    editor.show_document(documents[1], True)
    assert underlined(editor) == ["frimp"]


def test_the_dark_page_makes_dark_text_readable_on_screen_only(editor):
    editor.show_note('<p><span style="color:#000000">black</span> and '
                     '<span style="color:#d32f2f">red</span> and <a href="https://example.org">'
                     '<span style=" text-decoration: underline; color:#0000ff;">a link</span></a>'
                     '</p>', True)
    stored = editor.toHtml()
    editor.set_dark_page(True)
    assert editor.palette().color(QtGui.QPalette.Base).lightness() < 60
    shown = {editor.document().begin().text()[r.start:r.start + r.length]:
             r.format.foreground().color() for r in editor.document().begin().layout().formats()}
    assert shown.pop("black").lightness() == pytest.approx(220, abs=10)
    # Links take the dark page's link colour, as Qt's blue hardly reads on it.
    assert shown == {"a link": editor.palette().color(QtGui.QPalette.Link)}
    assert editor.toHtml() == stored
    editor.set_dark_page(False)
    assert editor.palette().color(QtGui.QPalette.Base) == QtGui.QColor("white")
    assert editor.document().begin().layout().formats() == []


def test_f7_turns_spell_check_off_for_the_note_and_says_so(qtbot, editor):
    editor.show_note(NOTE, True)
    editor.set_spell_check(wanted=True, language="en_US")
    editor.commands.refresh()
    shown = underlined(editor)
    assert "brwon" in shown
    told = []
    editor.spellingInNoteChanged.connect(told.append)
    qtbot.keyClick(editor, QtCore.Qt.Key_F7)
    assert underlined(editor) == [] and told == [False]
    assert not editor.commands.spelling.isChecked()
    qtbot.keyClick(editor, QtCore.Qt.Key_F7)
    assert underlined(editor) == shown and told == [False, True]


@pytest.mark.parametrize("text, shown", [
    ("Tessary and Refont keep notes.", []),                      # the programs' own names
    ("今日は良い天気です。 Wrnog end", ["Wrnog"]),                 # scripts the dictionary
    ("مرحبا بالعالم and wrnog", ["wrnog"]),                       # does not cover
    ("See https://exmaple.org/pathh or www.foobarr.com now", []),  # web addresses
    ("Write to jhon.doe@exmaple.com or mailto:bobb@x.org", []),   # e-mail addresses
    ("A link tessary://note/12 and a wrnog word", ["wrnog"]),
    ("Note:Wrnog stays checked", ["Wrnog"]),                       # a colon alone is no address
    (f'Data: <a href="tessary://attachment/{"ab" * 32}/mesurements.csv">'  # an attached file's
     "\U0001F4CE mesurements.csv (122 bytes)</a> and a wrnog word", ["wrnog"]),  # name
    ('<a href="tessary://note/12">\U0001F4CE Wrnog title</a>', ["Wrnog"]),  # a link to a note
])
def test_what_no_dictionary_covers_is_not_underlined(editor, text, shown):
    editor.show_note(f"<p>{text}</p>", True)
    editor.set_spell_check(wanted=True, language="en_US")
    assert underlined(editor) == shown


def test_the_added_words_are_private_where_enchant_keeps_them_too(qapp):
    import os

    old = os.umask(0o022)
    try:
        speller = spelling.Speller("en_US")
        speller.add("zorblix")
    finally:
        os.umask(old)
    config = QtCore.QStandardPaths.writableLocation(QtCore.QStandardPaths.GenericConfigLocation)
    lists = [spelling.personal_words_path("en_US")] + [
        os.path.join(config, "enchant", "en_US" + suffix) for suffix in (".dic", ".exc")]
    modes = {path: os.stat(path).st_mode & 0o777 for path in lists if os.path.exists(path)}
    assert spelling.personal_words_path("en_US") in modes
    assert set(modes.values()) == {0o600}, modes
    assert os.stat(os.path.dirname(spelling.personal_words_path("en_US"))).st_mode & 0o777 \
        == 0o700
def long_note(paragraphs):
    """A note highlighted where it is shown: misspelt words, dark and light
    text, and paragraphs of nothing but right words."""
    lines = []
    for number in range(paragraphs):
        if number % 3 == 0:
            lines.append(f'<p>Paragraph {number}: the <span style="color:#101010">blarfo'
                         f' quixt</span> sat on <span style="color:#d32f2f">tehh mat</span>.</p>')
        elif number % 3 == 1:
            lines.append(f"<p>The quick brown fox jumps over the lazy dog {number} times.</p>")
        else:
            lines.append(f"<p>Grammer and speling, {number} of them, in <b>bolde</b>.</p>")
    return "<html><body>" + "".join(lines) + "</body></html>"


def shown_formats(document):
    """What each paragraph shows beyond its own formats: (start, length,
    underlined, colour) of every range the highlighter laid out."""
    shown, block = [], document.begin()
    while block.isValid():
        shown.append([(r.start, r.length, r.format.underlineStyle(),
                       r.format.foreground().color().name()
                       if r.format.hasProperty(QtGui.QTextFormat.ForegroundBrush) else None)
                      for r in block.layout().formats()])
        block = block.next()
    return shown


def whole_pass(editor, body, dark, spelling_on=True):
    """The formats of a one-pass highlighting of `body`, as Qt's highlighter
    gives them to a short note."""
    document = NoteDocument(editor)
    document.load(body, editor.font())
    highlighter = spelling.NoteHighlighter(document)
    highlighter.speller = editor.speller
    highlighter.spelling_on = spelling_on
    highlighter.dark_page_text = QtGui.QColor(DARK_PAGE_TEXT) if dark else None
    highlighter.rehighlight()
    return shown_formats(document)


def on_screen(editor):
    """The numbers of the paragraphs the editor shows."""
    # Below the page's margin, where Qt finds no place of the text.
    area = editor.viewport().rect().adjusted(0, 5, 0, 0)
    first, last = (editor.cursorForPosition(corner).block().blockNumber()
                   for corner in (area.topLeft(), area.bottomRight()))
    return range(first, last + 1)


def scroll_through(editor):
    """Shows the note a screen at a time from its start to its end, each
    painted at once: what each screen showed, as (paragraph number, its
    shown_formats)."""
    bar, screens = editor.verticalScrollBar(), []
    bar.setValue(0)
    while True:
        editor.viewport().repaint()
        shown = shown_formats(editor.document())
        screens.append([(number, shown[number]) for number in on_screen(editor)])
        if bar.value() >= bar.maximum():
            return screens
        bar.setValue(bar.value() + bar.pageStep())


def as_one_pass(screens, expected):
    return all(screen == [(number, expected[number]) for number, _ in screen]
               for screen in screens)


@pytest.mark.parametrize("dark", [False, True], ids=["white page", "dark page"])
def test_a_long_note_shows_what_one_pass_shows_wherever_it_is_scrolled(qtbot, editor, dark):
    body = long_note(1500)
    editor.set_spell_check(wanted=True, language="en_US")
    editor.set_dark_page(dark)
    expected = whole_pass(editor, body, dark)
    assert sum(len(ranges) for ranges in expected) > 2000
    editor.show_note(body, True)
    highlighter = editor.highlighter
    assert editor.document().characterCount() > 3 * spelling.LONG_NOTE_CHARACTERS
    qtbot.waitUntil(lambda: not highlighter.highlighting)
    # The first screen as one pass has it; the end, not shown yet, is not
    # highlighted yet.
    top = on_screen(editor)
    assert [shown_formats(editor.document())[n] for n in top] == [expected[n] for n in top]
    assert shown_formats(editor.document())[-10:] == [[]] * 10 != expected[-10:]
    screens = scroll_through(editor)
    assert len(screens) > 20 and as_one_pass(screens, expected)
    assert shown_formats(editor.document()) == expected
    assert not editor.document().isModified()


def test_a_long_note_edited_and_checked_again_shows_what_one_pass_shows(qtbot, editor):
    body = long_note(1500)
    editor.set_spell_check(wanted=True, language="en_US")
    editor.show_note(body, True)
    highlighter = editor.highlighter
    qtbot.waitUntil(lambda: not highlighter.highlighting)
    # Typed in a paragraph on the screen, and in one far below that the
    # editor goes to: the word is underlined when it is painted.
    for number, typed in ((10, " wrogn"), (900, " Mispelt")):
        cursor = QtGui.QTextCursor(editor.document().findBlockByNumber(number))
        cursor.movePosition(QtGui.QTextCursor.EndOfBlock)
        editor.setTextCursor(cursor)
        qtbot.keyClicks(editor, typed)
        editor.viewport().repaint()
        end = len(editor.document().findBlockByNumber(number).text())
        assert shown_formats(editor.document())[number][-1] == (
            end - len(typed) + 1, len(typed) - 1, UNDERLINED, None)
    # A new paragraph, and one changed far off the screen.
    qtbot.keyClick(editor, QtCore.Qt.Key_Return)
    qtbot.keyClicks(editor, "Anothr line")
    editor.viewport().repaint()
    assert shown_formats(editor.document())[901] == [(0, 6, UNDERLINED, None)]
    QtGui.QTextCursor(editor.document().findBlockByNumber(1300)).insertText("Unsen wrnog ")
    scroll_through(editor)
    assert shown_formats(editor.document()) == whole_pass(editor, editor.toHtml(), False)
    # Off for the note, then on again: every screen as one pass has it.
    for on in (False, True):
        editor.set_spell_check(in_note=on)
        expected = whole_pass(editor, editor.toHtml(), False, spelling_on=on)
        assert as_one_pass(scroll_through(editor), expected)
    # Another version of the note put in place of its text, as one step.
    other = long_note(1400).replace("quick brown", "quikc brown")
    replace_as_one_step(editor.document(), other)
    assert as_one_pass(scroll_through(editor), whole_pass(editor, other, False))
