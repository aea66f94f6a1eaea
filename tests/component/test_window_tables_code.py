# SPDX-License-Identifier: GPL-3.0-or-later
"""Tables and code blocks in the note editor: a table made, changed and
moved through with Tab that crosses a save and a reload unchanged, tables
pasted from a spreadsheet or a web page, code blocks with their language
kept in the stored HTML, coloured on the screen only and never
spell-checked, and both through the Markdown and HTML files."""

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets

from editor_harness import editor  # noqa: F401 (a fixture)
from test_window import launch  # noqa: F401 (a fixture)
from tessary_app.editing import code_blocks, tables
from tessary_app.editing.document import NoteDocument
from tessary_app.exchange import html_files, importing, markdown_files
from tessary_app.text.plain_text import note_text

Qt = QtCore.Qt


def reloaded(html):
    document = NoteDocument()
    document.load(html, QtGui.QGuiApplication.font(), rich=True)
    return document


def type_keys(qtbot, editor, *keys):
    for key in keys:
        if isinstance(key, str):
            qtbot.keyClicks(editor, key)
        else:
            qtbot.keyClick(editor, *key) if isinstance(key, tuple) else qtbot.keyClick(editor, key)


def cells(table):
    return [[table.cellAt(row, column).firstCursorPosition().block().text()
             for column in range(table.columns())] for row in range(table.rows())]


def first_table(document):
    return next(frame for frame in document.rootFrame().childFrames()
                if isinstance(frame, QtGui.QTextTable))


def make_table(editor, rows=2, columns=2):
    editor.commands.ask_table_size = lambda: (rows, columns)
    editor.commands.insert_table.trigger()
    return editor.textCursor().currentTable()


def code_lines(document):
    found = []
    block = document.begin()
    while block.isValid():
        found.append((block.text(), code_blocks.language_of(block)))
        block = block.next()
    return found


# ----------------------------------------------------------------- tables

def test_tab_moves_through_the_cells_and_adds_a_row_at_the_end(editor, qtbot):
    table = make_table(editor)
    assert table is not None and (table.rows(), table.columns()) == (2, 2)
    type_keys(qtbot, editor, "a", Qt.Key_Tab, "b", Qt.Key_Tab, "c", Qt.Key_Tab, "d")
    assert table.rows() == 2
    type_keys(qtbot, editor, Qt.Key_Tab, "e")
    assert cells(table) == [["a", "b"], ["c", "d"], ["e", ""]]
    # Shift+Tab goes back, selecting the cell's text; the editor keeps the focus.
    type_keys(qtbot, editor, (Qt.Key_Backtab, Qt.ShiftModifier))
    assert editor.textCursor().selectedText() == "d" and editor.hasFocus()
    # Adding the row was one undo step of its own, the text typed another.
    editor.document().undo()
    editor.document().undo()
    assert table.rows() == 2


def test_a_table_crosses_a_save_and_reload_unchanged(editor, qtbot):
    table = make_table(editor, 2, 3)
    type_keys(qtbot, editor, "one", Qt.Key_Tab, "two", Qt.Key_Tab, "three")
    editor.commands.ask_column_width = lambda percent: 50
    editor.commands.column_width.trigger()
    stored = editor.toHtml()
    assert "<table" in stored and 'width="50%"' in stored
    again = reloaded(stored)
    assert again.toHtml() == stored
    assert cells(first_table(again)) == [["one", "two", "three"], ["", "", ""]]
    assert [round(p) for p in tables.column_percents(first_table(again))] == [25, 25, 50]
    # The text of its cells is found by the search, word by word.
    assert "one two three" in note_text(stored)


@pytest.mark.parametrize("command, shape, text", [
    ("row_above", (3, 2), [["", ""], ["a", "b"], ["c", "d"]]),
    ("row_below", (3, 2), [["a", "b"], ["", ""], ["c", "d"]]),
    ("column_left", (2, 3), [["", "a", "b"], ["", "c", "d"]]),
    ("column_right", (2, 3), [["a", "", "b"], ["c", "", "d"]]),
    ("remove_row", (1, 2), [["c", "d"]]),
    ("remove_column", (2, 1), [["b"], ["d"]]),
])
def test_rows_and_columns_come_and_go_in_one_undo_step(editor, qtbot, command, shape, text):
    table = make_table(editor)
    type_keys(qtbot, editor, "a", Qt.Key_Tab, "b", Qt.Key_Tab, "c", Qt.Key_Tab, "d")
    cursor = editor.textCursor()
    cursor.setPosition(table.cellAt(0, 0).firstCursorPosition().position())
    editor.setTextCursor(cursor)
    before = editor.toHtml()
    editor.commands.actions[command].trigger()
    assert (table.rows(), table.columns()) == shape and cells(table) == text
    assert abs(sum(tables.column_percents(table)) - 100) < 0.1
    editor.document().undo()
    assert editor.toHtml() == before


def test_the_table_commands_are_off_outside_a_table_and_delete_table_takes_it(editor, qtbot):
    assert not editor.commands.remove_row.isEnabled()
    make_table(editor)
    assert editor.commands.remove_row.isEnabled()
    editor.commands.remove_table.trigger()
    assert "<table" not in editor.toHtml()
    assert not editor.commands.column_width.isEnabled()


def test_a_spreadsheet_paste_becomes_a_table(editor, qtbot):
    data = QtCore.QMimeData()
    data.setText("Name\tCount\nApples\t3\nPears\t\n")
    QtWidgets.QApplication.clipboard().setMimeData(data)
    editor.paste()
    table = first_table(editor.document())
    assert cells(table) == [["Name", "Count"], ["Apples", "3"], ["Pears", ""]]
    editor.document().undo()
    assert editor.document().toPlainText() == ""


@pytest.mark.parametrize("text", ["one\ttwo", "a line\nanother line\n", "a\tb\nc"])
def test_text_that_is_no_spreadsheet_is_pasted_as_text(editor, text):
    data = QtCore.QMimeData()
    data.setText(text)
    QtWidgets.QApplication.clipboard().setMimeData(data)
    editor.paste()
    assert editor.document().toPlainText() == text
    assert "<table" not in editor.toHtml()


def test_a_table_pasted_from_a_web_page_stays_a_table(editor):
    data = QtCore.QMimeData()
    data.setHtml('<table style="font-family: Arial"><tr><th>Name</th><th>Count</th></tr>'
                 "<tr><td>Apples</td><td>3</td></tr></table>")
    data.setText("Name\tCount\nApples\t3")
    QtWidgets.QApplication.clipboard().setMimeData(data)
    editor.paste()
    assert cells(first_table(editor.document())) == [["Name", "Count"], ["Apples", "3"]]
    assert "Arial" not in editor.toHtml()


def test_a_table_goes_to_markdown_as_a_pipe_table(editor, qtbot):
    table = make_table(editor, 2, 3)
    type_keys(qtbot, editor, "a|b", Qt.Key_Tab, Qt.Key_Tab, "c")
    cursor = QtGui.QTextCursor(table.cellAt(1, 0).firstCursorPosition())
    cursor.insertText("first")
    cursor.insertBlock()
    cursor.insertText("second")
    text = markdown_files.note_markdown(reloaded(editor.toHtml()))
    lines = [line for line in text.splitlines() if line.startswith("|")]
    assert lines[0].startswith("| a\\|b ")
    assert len(lines) == 3
    assert all(set(c.strip()) == {"-"} and len(c.strip()) >= 3 for c in lines[1].split("|")[1:-1])
    assert "first<br>second" in lines[2]
    back = QtGui.QTextDocument()
    back.setMarkdown(text)
    assert cells(first_table(back))[0] == ["a|b", "", "c"]


# ------------------------------------------------------------ code blocks

def make_code(editor, qtbot, language, *lines):
    editor.commands.ask_language = lambda current: language
    editor.commands.code_block.trigger()
    for number, line in enumerate(lines):
        if number:
            type_keys(qtbot, editor, Qt.Key_Return)
        qtbot.keyClicks(editor, line)


def test_a_code_block_keeps_its_language_through_a_save_and_reload(editor, qtbot):
    qtbot.keyClicks(editor, "Before")
    type_keys(qtbot, editor, Qt.Key_Return)
    make_code(editor, qtbot, "python", "def f(x):", "    return x")
    assert editor.commands.code_block.isChecked()
    stored = editor.toHtml()
    assert stored.count('<pre class="language-python"') == 2
    again = reloaded(stored)
    assert code_lines(again) == [("Before", None), ("def f(x):", "python"),
                                 ("    return x", "python")]
    assert again.toHtml() == stored
    # Code Block again: body text, in one undo step.
    editor.commands.code_block.trigger()
    assert code_lines(editor.document())[1:] == [("def f(x):", None), ("    return x", None)]
    assert "monospace" not in editor.toHtml()
    editor.document().undo()
    assert editor.toHtml() == stored


def test_code_in_a_table_keeps_its_language_beside_preformatted_list_items(editor, qtbot):
    cursor = editor.textCursor()
    cursor.insertText("item")
    cursor.createList(QtGui.QTextListFormat.ListDisc)
    fmt = cursor.blockFormat()
    fmt.setNonBreakableLines(True)  # as pasted from a web page
    cursor.setBlockFormat(fmt)
    cursor.insertBlock()
    cursor.currentList().remove(cursor.block())
    table = tables.insert_table(cursor, 1, 2)
    for column, language in enumerate(("python", "sql")):
        inside = table.cellAt(0, column).firstCursorPosition()
        inside.insertText(f"code {column}")
        code_blocks.set_code_block(inside, language)
    again = reloaded(reloaded(editor.toHtml()).toHtml())
    assert [line for line in code_lines(again) if line[0]] == [
        ("item", None), ("code 0", "python"), ("code 1", "sql")]


def test_a_language_that_could_break_the_html_is_kept_as_plain(editor):
    cursor = editor.textCursor()
    cursor.insertText("x")
    fmt = cursor.blockFormat()
    fmt.setNonBreakableLines(True)
    fmt.setProperty(code_blocks.LANGUAGE, 'x" onclick="y')
    cursor.setBlockFormat(fmt)
    assert '<pre class="language-plain"' in editor.toHtml()
    assert "onclick" not in editor.toHtml()


def test_an_unknown_language_is_refused_with_a_sentence(qapp):
    from tessary_app.editing.block_dialogs import LanguageDialog

    dialog = LanguageDialog(None, None)
    dialog.box.setEditText("no such language")
    dialog.accept()
    assert dialog.result() != QtWidgets.QDialog.Accepted
    assert "No language is called" in dialog.error.text()
    dialog.box.setEditText("Python")
    dialog.accept()
    assert dialog.chosen == "python"


def test_colours_are_shown_but_never_stored_and_code_is_not_spell_checked(editor, qtbot):
    make_code(editor, qtbot, "python", "def misspeltwordd(): return 'teext'")
    stored = editor.toHtml()
    colours = editor.document().highlighter.code_colours
    qtbot.waitUntil(lambda: not colours.busy)
    layout = editor.document().firstBlock().layout()
    shown = {r.format.foreground().color().name() for r in layout.formats()
             if r.format.hasProperty(QtGui.QTextFormat.ForegroundBrush)}
    assert len(shown) >= 2  # a keyword and a string at least
    assert all(r.format.fontFixedPitch() for r in layout.formats())
    assert editor.toHtml() == stored
    assert not editor.document().isUndoAvailable() or editor.toHtml() == stored
    # Spell check on: no wavy line under the code's words.
    speller = type("Speller", (), {"__bool__": lambda self: True,
                                   "is_right": lambda self, word: False})()
    editor.document().highlighter.show_as(speller, True, None)
    qtbot.waitUntil(lambda: not colours.busy)
    assert not any(r.format.underlineStyle() == QtGui.QTextCharFormat.SpellCheckUnderline
                   for r in editor.document().firstBlock().layout().formats())


def test_a_line_typed_in_keeps_its_colours_before_the_change_until_lexed(editor, qtbot):
    make_code(editor, qtbot, "python", "def f(): return 1")
    colours = editor.document().highlighter.code_colours
    qtbot.waitUntil(lambda: not colours.busy)

    def coloured_up_to():
        layout = editor.document().firstBlock().layout()
        return max((r.start + r.length for r in layout.formats()
                    if r.format.hasProperty(QtGui.QTextFormat.ForegroundBrush)), default=0)

    assert coloured_up_to() > 3
    cursor = editor.textCursor()
    cursor.setPosition(len("def f(): "))
    cursor.insertText("x")  # highlighted at once; lexed again only after a pause
    assert colours.busy and 3 <= coloured_up_to() <= len("def f(): ")
    qtbot.waitUntil(lambda: not colours.busy)
    assert coloured_up_to() > len("def f(): x")


def test_a_long_code_block_is_lexed_a_slice_at_a_time(editor, qtbot, monkeypatch):
    from tessary_app.editing import code_colours

    monkeypatch.setattr(code_colours, "SLICE_SECONDS", 0.0)
    slices = []
    original = code_colours.LexJob.step
    monkeypatch.setattr(code_colours.LexJob, "step",
                        lambda job, until: slices.append(1) or original(job, until))
    make_code(editor, qtbot, "python")
    editor.textCursor().insertText("\n".join(f"x{n} = {n}" for n in range(200)))
    code_blocks.set_code_block(editor.textCursor(), "python")
    colours = editor.document().highlighter.code_colours
    qtbot.waitUntil(lambda: not colours.busy)
    assert len(slices) > 10
    last = editor.document().lastBlock()
    assert any(r.format.hasProperty(QtGui.QTextFormat.ForegroundBrush)
               for r in last.layout().formats())


def test_copying_code_puts_its_plain_text_on_the_clipboard(editor, qtbot):
    make_code(editor, qtbot, "python", "if a:", "\tb()")
    editor.selectAll()
    editor.copy()
    data = QtWidgets.QApplication.clipboard().mimeData()
    assert data.text() == "if a:\n\tb()"
    # Pasted below body text, it is the same code block again.
    cursor = editor.textCursor()
    cursor.movePosition(QtGui.QTextCursor.End)
    cursor.insertBlock()
    editor.setTextCursor(cursor)
    editor.commands.code_block.trigger()  # the empty last line leaves the block
    assert code_lines(editor.document())[-1] == ("", None)
    editor.paste()
    assert code_lines(editor.document()) == [("if a:", "python"), ("\tb()", "python")] * 2


def test_pasting_into_code_pastes_the_text_alone(editor, qtbot):
    make_code(editor, qtbot, "python", "x = ")
    data = QtCore.QMimeData()
    data.setHtml("<b>bold</b> <span style='color:red'>red</span>")
    QtWidgets.QApplication.clipboard().setMimeData(data)
    editor.paste()
    assert code_lines(editor.document()) == [("x = bold red", "python")]
    assert "font-weight:700" not in editor.toHtml() and "color:" not in editor.toHtml()


def test_a_code_block_goes_to_markdown_and_comes_back(editor, qtbot, tmp_path):
    qtbot.keyClicks(editor, "Intro")
    type_keys(qtbot, editor, Qt.Key_Return)
    make_code(editor, qtbot, "python", "print('hi')", "", "x = 1")
    type_keys(qtbot, editor, Qt.Key_Return)
    editor.commands.code_block.trigger()  # the next line is body text
    qtbot.keyClicks(editor, "After")
    text = markdown_files.note_markdown(reloaded(editor.toHtml()))
    assert "```python\nprint('hi')\n\nx = 1\n```" in text
    path = tmp_path / "code.md"
    path.write_text(text, encoding="utf-8")
    _title, body, errors = importing.note_from_file(str(path))
    assert not errors
    assert [line for line in code_lines(reloaded(body)) if line[0]] == [
        ("Intro", None), ("print('hi')", "python"), ("x = 1", "python"), ("After", None)]


def test_a_code_block_goes_to_html_as_pre_and_code_and_comes_back(editor, qtbot, tmp_path):
    make_code(editor, qtbot, "rust", "fn main() {", "}")
    page = html_files.note_html("Code", editor.toHtml())
    assert page.count('<code class="language-rust">') == 1 and page.count("<pre") == 1
    assert page.endswith("}</span></code></pre></body></html>")
    path = tmp_path / "code.html"
    path.write_text(page, encoding="utf-8")
    _title, body, _errors = importing.note_from_file(str(path))
    assert code_lines(reloaded(body)) == [("fn main() {", "rust"), ("}", "rust")]


def test_dragging_a_column_border_shares_the_two_columns_anew(editor, qtbot):
    from tessary_app.editing.table_handles import border_under, column_lefts

    table = make_table(editor, 2, 3)
    type_keys(qtbot, editor, "left", Qt.Key_Tab, "middle", Qt.Key_Tab, "right")
    lefts = column_lefts(editor, table)
    assert lefts == sorted(lefts)
    border = QtCore.QPoint(lefts[1], editor.cursorRect(
        table.cellAt(0, 0).firstCursorPosition()).center().y())
    assert border_under(editor, border)[1] == 0
    assert border_under(editor, border + QtCore.QPoint(30, 0)) is None
    viewport = editor.viewport()
    target = border + QtCore.QPoint((lefts[2] - lefts[1]) // 2, 0)
    qtbot.mousePress(viewport, Qt.LeftButton, pos=border)
    qtbot.mouseMove(viewport, target)
    qtbot.mouseRelease(viewport, Qt.LeftButton, pos=target)
    first, second, third = tables.column_percents(table)
    assert 40 <= first <= 60 and 10 <= second <= 24 and round(third) == 33
    assert round(first + second + third) == 100
    assert cells(table)[0] == ["left", "middle", "right"]
    editor.document().undo()
    assert [round(p) for p in tables.column_percents(table)] == [33, 33, 33]


def test_enter_answers_the_language_dialog_while_its_completions_show(qapp, qtbot):
    from tessary_app.editing.block_dialogs import LanguageDialog

    dialog = LanguageDialog(None, None)
    dialog.show()
    qtbot.waitExposed(dialog)
    QtWidgets.QApplication.setActiveWindow(dialog)
    qtbot.keyClicks(dialog.box.lineEdit(), "python")
    popup = dialog.box.completer().popup()
    assert popup.isVisible()
    qtbot.keyClick(popup, Qt.Key_Return)
    qtbot.waitUntil(lambda: not dialog.isVisible())
    assert dialog.result() == QtWidgets.QDialog.Accepted and dialog.chosen == "python"


@pytest.mark.parametrize("html, expected", [
    ('<pre><code class="language-python">a = 1\nb = 2</code></pre>',
     [("a = 1", "python"), ("b = 2", "python")]),
    ('<pre class="language-js"><code>x()</code></pre>', [("x()", "js")]),
    ('<pre><code class="hljs language-rust extra">fn f</code></pre>', [("fn f", "rust")]),
    ("<pre>plain()</pre>", [("plain()", "plain")]),
    ('<pre><code class="language-x&quot;onclick">y</code></pre>', [("y", "plain")]),
])
def test_code_from_other_programs_keeps_its_language(editor, tmp_path, html, expected):
    path = tmp_path / "page.html"
    path.write_text(f"<html><body>{html}</body></html>", encoding="utf-8")
    _title, body, _errors = importing.note_from_file(str(path))
    assert [line for line in code_lines(reloaded(body)) if line[0]] == expected
    data = QtCore.QMimeData()
    data.setHtml(html)
    QtWidgets.QApplication.clipboard().setMimeData(data)
    editor.paste()
    assert [line for line in code_lines(editor.document()) if line[0]] == expected


def test_the_window_offers_tables_and_code_in_format_and_the_palette(launch, sample_db):
    from tessary_app.search.chooser import command_ranker

    window = launch(DBName=str(sample_db))
    ui = window.ui
    entries = {action.text().replace("&", ""): action for action in ui.menuFormat.actions()}
    assert {"Code Block\u2026", "Code Language\u2026"} <= set(entries)
    table_menu = [a.text().replace("&", "") for a in entries["Table"].menu().actions()
                  if a.text()]
    assert table_menu == ["Insert Table\u2026", "Insert Row Above", "Insert Row Below",
                          "Insert Column Left", "Insert Column Right", "Delete Row",
                          "Delete Column", "Delete Table", "Column Width\u2026"]
    rank = command_ranker(ui.actions.all())
    assert rank("insert table")[0].value is ui.actionInsertTable
    assert rank("code block")[0].value is ui.actionCodeBlock
    assert ui.actionInsertTable.shortcut().toString() == "Ctrl+Shift+T"


def test_code_in_a_long_note_is_coloured_and_not_spell_checked(editor, qtbot):
    from tessary_app.editing import spelling

    words = " ".join(f"blarfo{n} quixt" for n in range(3000))
    body = (f"<html><body><p>{words}</p>"
            '<pre class="language-python">def misspeltwordd(): return 1</pre>'
            f"<p>{words}</p></body></html>")
    assert len(body) > 3 * spelling.LONG_NOTE_CHARACTERS
    editor.set_spell_check(wanted=True, language="en_US")
    editor.show_note(body, True)
    highlighter = editor.document().highlighter
    qtbot.waitUntil(lambda: not highlighter.highlighting and not highlighter.code_colours.busy)
    # Shown at the start of the prose after the code, the code just above.
    editor.setTextCursor(QtGui.QTextCursor(editor.document().findBlockByNumber(2)))
    editor.viewport().repaint()
    code = editor.document().findBlockByNumber(1)
    assert code.text().startswith("def misspeltwordd")
    formats = code.layout().formats()
    assert formats and all(r.format.fontFixedPitch() for r in formats)
    assert not any(r.format.underlineStyle() == QtGui.QTextCharFormat.SpellCheckUnderline
                   for r in formats)
    prose = editor.document().findBlockByNumber(2).layout().formats()
    assert any(r.format.underlineStyle() == QtGui.QTextCharFormat.SpellCheckUnderline
               for r in prose)
