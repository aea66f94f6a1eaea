# SPDX-License-Identifier: GPL-3.0-or-later
"""Code blocks: paragraphs kept as code, each run of them with a language.

A code block is a run of preformatted paragraphs (`<pre>`, Qt's
non-breakable lines) outside any list; its language is the block property
BlockCodeLanguage, which Qt reads from `<pre class="language-x">` (and from
a Markdown fence) but does not write: NoteDocument.toHtml puts it back into
the HTML with with_languages(), so it survives a save and a reload.  A
block without a language is plain code.

The text of a code block takes the Code format (a monospace face), like
code that is pasted or imported; its colours come from code_colours and
are never stored.
"""

import re

from PyQt5 import QtGui

from . import formats, outline

PLAIN = "plain"
LANGUAGE = QtGui.QTextFormat.BlockCodeLanguage
FENCE = QtGui.QTextFormat.BlockCodeFence
# What a language may be called in a class name or after a fence; anything
# else (quotes, markup, spaces) is read as plain code.
LANGUAGE_NAME = re.compile(r"^[A-Za-z0-9_+#.\-]{1,40}$")
PRE_TAG = re.compile(r"<pre\b")

_languages = None


def clean_language(name):
    """`name` as a language to keep: plain where it is empty or could break
    out of an attribute or a fence."""
    name = (name or "").strip()
    return name if LANGUAGE_NAME.match(name) else PLAIN


def languages():
    """(name shown, language kept) of every language that can be coloured,
    plain code first: the lexers of Pygments, by their common names."""
    global _languages
    if _languages is None:
        found = [("Plain text", PLAIN)]
        try:
            from pygments.lexers import get_all_lexers
        except ImportError:
            get_all_lexers = None
        if get_all_lexers is not None:
            named = {}
            for name, aliases, _files, _types in get_all_lexers():
                if aliases and LANGUAGE_NAME.match(aliases[0]):
                    named.setdefault(aliases[0], name)
            found += sorted(((name, alias) for alias, name in named.items()),
                            key=lambda entry: entry[0].casefold())
        _languages = found
    return _languages


def language_named(text):
    """The language kept for what a reader typed or chose (a name shown or
    an alias, in any case), or None when no language is called that."""
    wanted = (text or "").strip().casefold()
    if not wanted:
        return None
    for name, language in languages():
        if wanted in (name.casefold(), language.casefold()):
            return language
    try:
        from pygments.lexers import get_lexer_by_name
        from pygments.util import ClassNotFound
    except ImportError:
        return None
    try:
        lexer = get_lexer_by_name(wanted)
    except ClassNotFound:
        return None
    return lexer.aliases[0] if lexer.aliases else None


def is_code_block(block):
    return block.blockFormat().nonBreakableLines() and block.textList() is None


def language_of(block):
    """The language of the code block `block` is a line of (PLAIN when it
    has none), or None when it is no code block."""
    if not is_code_block(block):
        return None
    return clean_language(block.blockFormat().stringProperty(LANGUAGE))


def code_run(block):
    """The lines of the code block around `block`: the code paragraphs
    next to it of the same language."""
    if language_of(block) is None:
        return []
    kind = _line_kind(block)
    first = block
    while first.previous().isValid() and _line_kind(first.previous()) == kind:
        first = first.previous()
    lines = [first]
    while lines[-1].next().isValid() and _line_kind(lines[-1].next()) == kind:
        lines.append(lines[-1].next())
    return lines


def _line_kind(block):
    """What tells the lines of one code block from others, quickly."""
    fmt = block.blockFormat()
    return fmt.nonBreakableLines() and block.textList() is None and \
        (fmt.stringProperty(LANGUAGE) or PLAIN)


def holds_code(document, start, end):
    """Whether any line of code lies between `start` and `end`."""
    block = document.findBlock(start)
    while block.isValid() and block.position() <= end:
        if language_of(block) is not None:
            return True
        block = block.next()
    return False


def make_code_block(block, language):
    """Makes `block` a line of code in `language` (its text monospace)."""
    cursor = QtGui.QTextCursor(block)
    fmt = block.blockFormat()
    fmt.setNonBreakableLines(True)
    fmt.setProperty(LANGUAGE, clean_language(language))
    fmt.clearProperty(FENCE)
    cursor.setBlockFormat(fmt)
    cursor.movePosition(QtGui.QTextCursor.EndOfBlock, QtGui.QTextCursor.KeepAnchor)
    cursor.mergeCharFormat(formats.code_char_format())
    cursor.mergeBlockCharFormat(formats.code_char_format())


def take_code_away(block):
    """Makes the line of code `block` a paragraph of body text again."""
    cursor = QtGui.QTextCursor(block)
    fmt = block.blockFormat()
    fmt.setNonBreakableLines(False)
    for prop in (LANGUAGE, FENCE):
        fmt.clearProperty(prop)
    cursor.setBlockFormat(fmt)
    cursor.movePosition(QtGui.QTextCursor.EndOfBlock, QtGui.QTextCursor.KeepAnchor)
    formats.clear_char_properties(cursor, formats.CODE_PROPERTIES)


def set_code_block(cursor, language):
    """Makes the selected paragraphs (or, where the cursor is in a code
    block, the whole block) code in `language`; None makes them body text
    again, or only the line at the cursor where it is the block's empty
    last line.  One undo step."""
    blocks = outline.selected_blocks(cursor)
    block = cursor.block()
    if not cursor.hasSelection() and language_of(block) is not None:
        run = code_run(block)
        # An empty last line leaves the block alone: how code is ended.
        if language is not None or block.text() or block != run[-1]:
            blocks = run
    cursor.beginEditBlock()
    for block in blocks:
        if language is None:
            if is_code_block(block):
                take_code_away(block)
        elif block.textList() is None:
            make_code_block(block, language)
    cursor.endEditBlock()


# <pre><code class="language-x">, as other programs write code: the
# language on the <code>, where Qt does not read it.
CODE_INSIDE_PRE = re.compile(
    r'<pre\b(?![^>]*\bclass=)([^>]*)>(\s*<code\b[^>]*\bclass="(?:[^"]*\s)?language-'
    r'([A-Za-z0-9_+#.\-]{1,40})(?:\s[^"]*)?")', re.IGNORECASE)


def language_on_pre(html):
    """Foreign HTML with the language of each code block on its <pre>,
    where Qt reads it."""
    if "language-" not in html:
        return html
    return CODE_INSIDE_PRE.sub(lambda m: f'<pre class="language-{m.group(3)}"{m.group(1)}>'
                               f'{m.group(2)}', html)


def restore_code_lines(document, html):
    """After Qt read `html` (stored by Tessary) into `document`: its code
    blocks are preformatted again.  Qt writes them as <pre> but reads its
    own HTML with every paragraph wrapping; their language, which it does
    read, tells them apart."""
    if 'class="language-' not in html:
        return
    block = document.begin()
    while block.isValid():
        fmt = block.blockFormat()
        if fmt.hasProperty(LANGUAGE) and not fmt.nonBreakableLines() and \
                block.textList() is None:
            fmt.setNonBreakableLines(True)
            QtGui.QTextCursor(block).setBlockFormat(fmt)
        block = block.next()


def with_languages(document, html):
    """`html`, written by Qt from `document`, with each <pre> of a code
    block naming its language as Qt reads it back: class="language-x".
    Qt writes one <pre> for each preformatted block (in a list item too),
    in the document's order; where that does not hold, the HTML is left as
    it is rather than name a wrong language."""
    if "<pre" not in html:
        return html
    wanted = []
    block = document.begin()
    while block.isValid():
        # Every block in the order Qt writes them, those in tables too.
        if block.blockFormat().nonBreakableLines():
            wanted.append(language_of(block))  # None in a list: no code block
        block = block.next()
    tags = list(PRE_TAG.finditer(html))
    if len(tags) != len(wanted):
        return html
    pieces, last = [], 0
    for tag, language in zip(tags, wanted):
        if language is None:
            continue
        pieces.append(html[last:tag.end()])
        pieces.append(f' class="language-{language}"')
        last = tag.end()
    pieces.append(html[last:])
    return "".join(pieces)


def code_from_markdown(document):
    """Fenced and indented code that Qt read from Markdown becomes code
    blocks, with the fence's language.  Qt gives the empty paragraph after
    a fence the fence's format too: it stays body text."""
    block = document.begin()
    runs, run = [], []
    while block.isValid():
        fmt = block.blockFormat()
        if block.textList() is None and (fmt.hasProperty(FENCE) or fmt.hasProperty(LANGUAGE)
                                         or fmt.nonBreakableLines()):
            run.append(block)
        elif run:
            runs.append(run)
            run = []
        block = block.next()
    if run:
        runs.append(run)
    cursor = QtGui.QTextCursor(document)
    cursor.beginEditBlock()
    for lines in runs:
        trailing = lines[-1]
        if len(lines) > 1 and not trailing.text():
            lines = lines[:-1]
            take_code_away(trailing)
        for line in lines:
            make_code_block(line, line.blockFormat().stringProperty(LANGUAGE))
    cursor.endEditBlock()
