# SPDX-License-Identifier: GPL-3.0-or-later
"""The colours of code blocks, by their language (Pygments), on the screen
only: the note's highlighter (spelling.NoteHighlighter) asks colour() for
each line of code, which adds formats to the layout and never to the
document, so the stored HTML, the history and the font tool never see
them.  Code is shown monospace whatever the page's font.

Lexing never holds up typing: a changed code block is lexed again only
after a short pause, from the event loop, a few milliseconds at a time;
each line keeps the colours found for its text (in its user data) until
then, a line being typed in those of its text before the change.
"""

import collections
import os.path
import time

from PyQt5 import QtCore, QtGui

from . import code_blocks, formats

PAUSE_MS = 250  # after the last change, before a block is lexed again
SLICE_SECONDS = 0.008  # lexing at one go, before the event loop has its turn
LIGHT_STYLE, DARK_STYLE = "default", "native"


class LexedLine(QtGui.QTextBlockUserData):
    """The colours found for a line of code: (start, length, token type)
    of its text, in UTF-16 units as Qt counts."""

    def __init__(self, text, language, spans):
        super().__init__()
        self.text, self.language, self.spans = text, language, spans


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def code_face():
    fmt = QtGui.QTextCharFormat()
    fmt.setFontFamily(formats.CODE_FAMILY)
    fmt.setFontFamilies([formats.CODE_FAMILY])
    fmt.setFontFixedPitch(True)
    fmt.setFontStyleHint(QtGui.QFont.TypeWriter)
    return fmt


def lexer_for(language):
    if language == code_blocks.PLAIN:
        return None
    try:
        from pygments.lexers import get_lexer_by_name
        from pygments.util import ClassNotFound
    except ImportError:
        return None
    try:
        return get_lexer_by_name(language)
    except ClassNotFound:
        return None


class LexJob:
    """The lexing of one code block, a slice at a time: step() returns
    True when it is done (or its block is gone)."""

    def __init__(self, lines, language):
        self.lines, self.language = lines, language
        self.tokens = None  # made in the first slice
        self.line = 0  # the line being filled
        self.offset = 0  # in the line, UTF-16
        self.spans = []
        self.done_lines = collections.deque()  # (block, LexedLine) found, not yet shown

    def step(self, until):
        if self.tokens is None:
            lexer = lexer_for(self.language)
            text = "\n".join(line.text() for line in self.lines)
            self.tokens = iter(lexer.get_tokens_unprocessed(text)) if lexer is not None \
                else iter(())
            return False
        for _index, kind, value in self.tokens:
            pieces = value.split("\n")
            for number, piece in enumerate(pieces):
                if number:
                    self._end_line()
                if piece and self.line < len(self.lines):
                    length = utf16_length(piece)
                    self.spans.append((self.offset, length, kind))
                    self.offset += length
            if time.monotonic() > until:
                return False
        while self.line < len(self.lines):
            self._end_line()
        return True

    def _end_line(self):
        if self.line < len(self.lines):
            block = self.lines[self.line]
            self.done_lines.append((block, LexedLine(block.text(), self.language, self.spans)))
        self.line += 1
        self.offset = 0
        self.spans = []


class CodeColours(QtCore.QObject):
    """The colouring of one document's code blocks."""

    def __init__(self, document):
        super().__init__(document)
        self.document = document
        self.highlighter = None  # the one that asks colour(), for showing lines again
        self._waiting = []  # first lines of the code blocks to lex again
        self._job = None
        self._job_changes = None
        self._changes = 0  # edits of the document, not counting our own colouring
        self._showing = False
        document.contentsChange.connect(self._changed)
        self._pause = QtCore.QTimer(self, singleShot=True, interval=PAUSE_MS)
        self._pause.timeout.connect(self._start)
        self._slices = QtCore.QTimer(self, interval=0)
        self._slices.timeout.connect(self._work)
        self._formats = {}  # (dark, token type) -> QTextCharFormat

    @property
    def busy(self):
        """Code waits to be lexed, or is being lexed."""
        return bool(self._waiting) or self._job is not None or self._pause.isActive()

    @staticmethod
    def is_code(block):
        return code_blocks.language_of(block) is not None

    def colour(self, highlighter, text):
        """Colours the current block of `highlighter` if it is code; False
        when it is not (spelling and the rest then apply)."""
        self.highlighter = highlighter
        block = highlighter.currentBlock()
        language = code_blocks.language_of(block)
        if language is None:
            return False
        length = utf16_length(text)
        highlighter.setFormat(0, length, code_face())
        lexed = block.userData()
        if not isinstance(lexed, LexedLine) or lexed.language != language:
            lexed = None
        if lexed is None or lexed.text != text:
            if language != code_blocks.PLAIN:
                self._wait_for(block)
        if lexed is not None:
            # A line being typed in keeps the colours of what is unchanged
            # before the change, until its block is lexed again.
            same = utf16_length(os.path.commonprefix([lexed.text, text]))
            dark = highlighter.dark_page_text is not None
            for start, span, kind in lexed.spans:
                shown = self._format(dark, kind)
                if shown is not None and start + span <= same:
                    highlighter.setFormat(start, span, shown)
        return True

    def _changed(self, *_):
        if not self._showing:
            self._changes += 1

    def _wait_for(self, block):
        if not self._waiting or self._waiting[-1] != block:
            self._waiting.append(block)
        self._pause.start()

    def _format(self, dark, kind):
        key = (dark, kind)
        if key not in self._formats:
            self._formats[key] = self._make_format(dark, kind)
        return self._formats[key]

    @staticmethod
    def _make_format(dark, kind):
        try:
            from pygments.styles import get_style_by_name
        except ImportError:
            return None
        style = get_style_by_name(DARK_STYLE if dark else LIGHT_STYLE)
        found = style.style_for_token(kind)
        if not (found["color"] or found["bold"] or found["italic"]):
            return None
        fmt = code_face()
        if found["color"]:
            fmt.setForeground(QtGui.QColor(f"#{found['color']}"))
        if found["bold"]:
            fmt.setFontWeight(QtGui.QFont.Bold)
        if found["italic"]:
            fmt.setFontItalic(True)
        return fmt

    # -------------------------------------------------------------- lexing

    def _start(self):
        if self._job is not None:
            return
        while self._waiting:
            block = self._waiting.pop(0)
            if not block.isValid() or code_blocks.language_of(block) is None:
                continue
            lines = code_blocks.code_run(block)
            if self._waiting:
                first, last = lines[0].position(), lines[-1].position()
                self._waiting = [b for b in self._waiting
                                 if b.isValid() and not first <= b.position() <= last]
            self._job = LexJob(lines, code_blocks.language_of(block))
            self._job_changes = self._changes
            self._slices.start()
            return

    def _work(self):
        job = self._job
        if job is None:
            self._slices.stop()
            return
        if self._changes != self._job_changes:
            # Changed while it was lexed: again, after the pause.
            self._job = None
            self._slices.stop()
            if job.lines and job.lines[0].isValid():
                self._wait_for(job.lines[0])
            return
        until = time.monotonic() + SLICE_SECONDS
        # Lines lexed but not shown yet are shown first: showing costs too.
        finished = job.step(until) if not job.done_lines else False
        self._show(job, until + SLICE_SECONDS)
        if finished and not job.done_lines:
            self._job = None
            self._slices.stop()
            if self._waiting:
                self._start()

    def _show(self, job, until):
        """Shows the lines the job found, until the time `until`; the rest
        wait for the next slice."""
        found, first = job.done_lines, True
        # One line at least, however short the slice: the job goes on.
        while found and (first or time.monotonic() < until):
            first = False
            block, lexed = found.popleft()
            if not block.isValid():
                continue
            old = block.userData()
            if isinstance(old, LexedLine) and (old.text, old.language, old.spans) == \
                    (lexed.text, lexed.language, lexed.spans):
                continue
            block.setUserData(lexed)
            if self.highlighter is not None:
                self._showing = True
                try:
                    self.highlighter.rehighlightBlock(block)
                finally:
                    self._showing = False
