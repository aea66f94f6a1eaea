# SPDX-License-Identifier: GPL-3.0-or-later
"""Spell check: misspelt words get a wavy underline on the screen only.

The underline comes from a QSyntaxHighlighter, which adds formats to the
layout and never to the document, so the stored HTML stays byte for byte
what it was.  Only the paragraph being typed in is checked again after a
keystroke, and every word's verdict is remembered, so the cost of a
keystroke does not grow with the note.

Dictionaries come from Enchant (Debian: python3-enchant with hunspell-*
dictionaries).  Words added by the user go to a personal word list per
language in Tessary's settings folder.  Without Enchant or a dictionary,
spell check is simply unavailable, and `Speller.unavailable` says why.

What is not checked: words in a script that the dictionary's language is
not written in (Chinese, Arabic... in an English note: a dictionary only
knows its own), web addresses and e-mail addresses, the names of
attached files (their links), and the names of Tessary's own programs.
"""

import locale
import os
import re
import unicodedata

from PyQt5 import QtCore, QtGui

from ..store.private_files import narrow, no_wider_than, private_file, private_folder
from ..text.attachments import ICON, parse_href
from ..widgets.theme import DARK_PAGE_LINK, STORED_LINK

WORD = re.compile(r"[^\W\d_]+(?:['\u2019][^\W\d_]+)*")
CHECK_LIMIT = 50_000  # remembered verdicts before the memory starts again
# A note longer than this is highlighted in slices of about this many
# characters, each from the event loop (a few milliseconds each).
SLICE_CHARACTERS = 20_000
# Web addresses (with a scheme, or starting with www.) and e-mail addresses.
ADDRESS = re.compile(r"\b(?:[A-Za-z][A-Za-z0-9+.-]*://|(?:mailto|news|tel|urn):|www\.)[^\s<>\"]+"
                     r"|[\w.%+-]+@[\w-]+(?:\.[\w-]+)+")
OWN_NAMES = frozenset({"Tessary", "Refont"})
# The scripts a language is written in, by the first part of its code (as
# Unicode names the letters: "CYRILLIC SMALL LETTER A"); Latin for the rest.
SCRIPTS = {
    **dict.fromkeys(("ru", "uk", "be", "bg", "mk", "kk", "ky", "mn", "tg"), {"CYRILLIC"}),
    "sr": {"CYRILLIC", "LATIN"},
    "el": {"GREEK"},
    **dict.fromkeys(("ar", "fa", "ur", "ps", "ug", "ckb"), {"ARABIC"}),
    **dict.fromkeys(("he", "yi"), {"HEBREW"}),
    **dict.fromkeys(("hi", "mr", "ne", "sa"), {"DEVANAGARI"}),
    **dict.fromkeys(("bn", "as"), {"BENGALI"}),
    "ta": {"TAMIL"}, "te": {"TELUGU"}, "kn": {"KANNADA"}, "ml": {"MALAYALAM"},
    "gu": {"GUJARATI"}, "pa": {"GURMUKHI"}, "si": {"SINHALA"}, "th": {"THAI"},
    "lo": {"LAO"}, "km": {"KHMER"}, "my": {"MYANMAR"}, "ka": {"GEORGIAN"},
    "hy": {"ARMENIAN"}, "am": {"ETHIOPIC"}, "ko": {"HANGUL"},
}


def scripts_of(language):
    return SCRIPTS.get(language.split("_")[0].split("-")[0].lower(), {"LATIN"})


def in_scripts(word, scripts):
    """True when every letter of `word` belongs to one of `scripts`."""
    return all(unicodedata.name(c, "").partition(" ")[0] in scripts
               for c in word if c.isalpha())


def addresses(text):
    """(start, end) of the web and e-mail addresses in `text`."""
    return [match.span() for match in ADDRESS.finditer(text)]


def in_spans(start, end, spans):
    return any(first <= start and end <= last for first, last in spans)


def personal_words_path(language):
    folder = QtCore.QStandardPaths.writableLocation(QtCore.QStandardPaths.ConfigLocation)
    return os.path.join(folder, "Tessary", f"words-{language}.txt")


def system_language(available):
    """The system's language among `available` ones, else English, else
    the first; None when there are none."""
    if not available:
        return None
    wanted = []
    for variable in ("LC_ALL", "LC_MESSAGES", "LANG"):
        value = os.environ.get(variable, "")
        if value and value not in ("C", "POSIX"):
            wanted.append(value.split(".")[0].split("@")[0])
    try:
        wanted.append(locale.getlocale()[0] or "")
    except ValueError:
        pass
    for name in wanted + ["en_US", "en_GB", "en"]:
        if name in available:
            return name
        short = name.split("_")[0]
        for language in available:
            if short and language.split("_")[0] == short:
                return language
    return available[0]


def should_check(word):
    """Acronyms and words with capitals inside (names of things) are left alone."""
    return len(word) > 1 and not word.isupper() and not any(c.isupper() for c in word[1:])


class Speller:
    """One language's dictionary with the user's own words."""

    def __init__(self, language=None):
        self.unavailable = None
        self.dictionary = None
        self.verdicts = {}
        try:
            import enchant
        except ImportError:
            self.unavailable = "Spell check needs Enchant (the package python3-enchant)."
            self.languages = []
            return
        self.languages = sorted(set(enchant.list_languages()))
        chosen = language if language in self.languages else system_language(self.languages)
        if chosen is None:
            self.unavailable = "No spelling dictionary is installed (for example hunspell-en-us)."
            return
        self.language = chosen
        self.scripts = scripts_of(chosen)
        path = personal_words_path(chosen)
        # The words a user adds say what they write: their lists are private,
        # Tessary's and those Enchant keeps for the language (under enchant/).
        with no_wider_than(0o600):
            try:
                private_folder(os.path.dirname(path), os.path.dirname(path))
                private_file(path)
                self.dictionary = enchant.DictWithPWL(chosen, path)
            except (OSError, enchant.errors.Error):
                self.dictionary = enchant.Dict(chosen)
        self._narrow_word_lists()

    def _narrow_word_lists(self):
        """Enchant's own lists for the language, which earlier runs let it
        make with the umask's rights."""
        folder = QtCore.QStandardPaths.writableLocation(QtCore.QStandardPaths.GenericConfigLocation)
        for suffix in (".dic", ".exc"):
            narrow(os.path.join(folder, "enchant", self.language + suffix), 0o600)

    def __bool__(self):
        return self.dictionary is not None

    def is_right(self, word):
        verdict = self.verdicts.get(word)
        if verdict is None:
            if len(self.verdicts) > CHECK_LIMIT:
                self.verdicts.clear()
            verdict = self.verdicts[word] = not should_check(word) or word in OWN_NAMES \
                or not in_scripts(word, self.scripts) or self.dictionary.check(word)
        return verdict

    def suggestions(self, word, count=6):
        return self.dictionary.suggest(word)[:count] if self else []

    def add(self, word):
        """Adds `word` to the user's own words, for good."""
        with no_wider_than(0o600):
            self.dictionary.add(word)
        self.verdicts[word] = True


def attached_names(block):
    """(start, end) in `block` of each link to an attached file: a file's
    name ("report.csv") is no word of the language."""
    if ICON not in block.text():
        return []
    spans, iterator = [], block.begin()
    while not iterator.atEnd():
        fragment = iterator.fragment()
        iterator += 1
        fmt = fragment.charFormat()
        if fmt.isAnchor() and parse_href(fmt.anchorHref()) is not None:
            start = fragment.position() - block.position()
            spans.append((start, start + fragment.length()))
    return spans


def misspelt(text, speller):
    """(start, length) of every misspelt word of `text`."""
    skipped = addresses(text) if ("@" in text or ":" in text or "www." in text) else []
    return [(m.start(), m.end() - m.start()) for m in WORD.finditer(text)
            if not speller.is_right(m.group()) and not in_spans(*m.span(), skipped)]


def word_at(cursor):
    """(cursor selecting the word at `cursor`, the word) or None."""
    block = cursor.block()
    at = cursor.positionInBlock()
    skipped = addresses(block.text())
    for match in WORD.finditer(block.text()):
        if match.start() <= at <= match.end() and not in_spans(*match.span(), skipped):
            selected = QtGui.QTextCursor(block)
            selected.setPosition(block.position() + match.start())
            selected.setPosition(block.position() + match.end(), QtGui.QTextCursor.KeepAnchor)
            return selected, match.group()
    return None


class NoteHighlighter(QtGui.QSyntaxHighlighter):
    """What a note shows beyond its own formats: misspelt words, and on a
    dark page, dark text made light enough to read and links in the page's
    link colour.  Display only.  Each
    document has its own (its child), since Qt keeps the highlighting in
    the document's layout: going back to a note shows it at once.

    A long note is highlighted in slices from the event loop, the part
    from the top of the screen first: Qt's own whole pass lays the note
    out again paragraph by paragraph (seconds for a 2 MB note), where a
    slice gives its paragraphs their formats and has them laid out once.
    Until a slice reaches a paragraph, that paragraph shows no
    highlighting; `done` is emitted when the whole note is highlighted."""

    done = QtCore.pyqtSignal()

    def __init__(self, document=None):
        super().__init__(document)
        self.speller = None
        self.spelling_on = False
        self.dark_page_text = None  # QColor of the dark page's text, or None
        self.shown_as = (None, None, None)  # what show_as last highlighted for
        # Colours code blocks by their language (editing.code_colours);
        # code is never spell-checked.
        self.code_colours = None
        self.misspelt_format = QtGui.QTextCharFormat()
        self.misspelt_format.setUnderlineStyle(QtGui.QTextCharFormat.SpellCheckUnderline)
        self.misspelt_format.setUnderlineColor(QtGui.QColor(220, 40, 40))
        # A pass in slices: its next paragraph (None: no pass), the one it
        # began at, and whether it went on from the note's start since.
        self._next = self._first = None
        self._wrapped = False
        self._slices = QtCore.QTimer(self, interval=0)
        self._slices.timeout.connect(self._highlight_slice)

    def show_as(self, speller, on, dark_page_text, words_version=0, first_position=0):
        """Checks with `speller` when `on` (and the speller works), and
        lightens dark text for a dark page (`dark_page_text`: its colour,
        or None).  The whole note is highlighted again only where this
        changes what it shows, or where the user's own words changed since
        (`words_version`): a note shown again, as it was, costs nothing.
        A long note is highlighted from `first_position` (the top of the
        screen) on, then from its start."""
        on = bool(on and speller)
        dark = QtGui.QColor(dark_page_text) if dark_page_text is not None else None
        wanted = (speller if on else None, dark.name() if dark is not None else None,
                  words_version if on else None)
        if wanted != self.shown_as:
            self.speller, self.spelling_on, self.dark_page_text = speller, on, dark
            self.shown_as = wanted
            self.highlight_all(first_position)

    def highlight_all(self, first_position=0):
        document = self.document()
        if document is None:
            return
        if document.characterCount() <= SLICE_CHARACTERS:
            self._end_pass()
            self.rehighlight()
            self.done.emit()
            return
        first = document.findBlock(max(0, first_position))
        if not first.isValid():
            first = document.begin()
        # The first slice too comes from the event loop: after Qt's own
        # pass of a highlighter just made, which finds nothing reached.
        self._next, self._first, self._wrapped = first, first, False
        self._slices.start()

    @property
    def highlighting(self):
        """True while a pass in slices has paragraphs left."""
        return self._next is not None

    def _end_pass(self):
        self._slices.stop()
        self._next = self._first = None

    def _reached(self, block):
        """Whether the pass in slices is done with `block` (or there is none)."""
        if self._next is None:
            return True
        number, first, following = (block.blockNumber(), self._first.blockNumber(),
                                    self._next.blockNumber())
        if self._wrapped:
            return number >= first or number < following
        return first <= number < following

    def _highlight_slice(self):
        """Highlights the next SLICE_CHARACTERS or so of a pass, and has
        them laid out once."""
        document = self.document()
        if not self._next.isValid() or not self._first.isValid():
            # The paragraphs it stood at were deleted: it starts again.
            self._next = self._first = document.begin()
            self._wrapped = False
        block, characters, last = self._next, 0, None
        while characters < SLICE_CHARACTERS and block.isValid():
            if self._wrapped and block.blockNumber() >= self._first.blockNumber():
                block = QtGui.QTextBlock()  # round to where it began: done
                break
            formats = self.block_formats(block)
            if formats is not None:
                block.layout().setFormats(formats)
            characters += block.length()
            last = block
            block = block.next()
        if last is not None:
            begin = self._next.position()
            document.markContentsDirty(begin, last.position() + last.length() - begin)
        if block.isValid():
            self._next = block
        elif not self._wrapped and self._first.blockNumber() > 0:
            self._next, self._wrapped = document.begin(), True
        else:
            self._end_pass()
            self.done.emit()

    def block_formats(self, block):
        """The formats that highlightBlock gives `block`, as the layout's
        QTextLayout.FormatRange list: the dark text made light, then each
        misspelt word underlined over whatever its first letter has; None
        for code, which highlightBlock colours as it is shown."""
        text = block.text()
        if self.code_colours is not None and self.code_colours.is_code(block):
            return None  # highlightBlock colours it
        lightened = self._dark_ranges(block) if self.dark_page_text is not None else []
        words = self._misspelt(block, text) if self.spelling_on else []
        if not lightened:
            return [_range(start, length, self.misspelt_format) for start, length in words]
        shown = [None] * len(text)  # the format of each character, as the highlighter keeps it
        for start, length, fmt in lightened:
            shown[start:start + length] = [fmt] * length
        for start, length in words:
            fmt = QtGui.QTextCharFormat(shown[start]) if shown[start] is not None else \
                QtGui.QTextCharFormat()
            fmt.merge(self.misspelt_format)
            shown[start:start + length] = [fmt] * length
        ranges, at = [], 0
        while at < len(shown):
            fmt = shown[at]
            end = at + 1
            while end < len(shown) and shown[end] is fmt:
                end += 1
            if fmt is not None:
                ranges.append(_range(at, end - at, fmt))
            at = end
        return ranges

    def highlightBlock(self, text):
        # Code is coloured as it is shown, never spell-checked, slices or not.
        if self.code_colours is not None and self.code_colours.colour(self, text):
            return
        if not self._reached(self.currentBlock()):
            return  # its slice highlights it
        if self.dark_page_text is not None:
            for start, length, fmt in self._dark_ranges(self.currentBlock()):
                self.setFormat(start, length, fmt)
        if self.spelling_on:
            for start, length in self._misspelt(self.currentBlock(), text):
                fmt = QtGui.QTextCharFormat(self.format(start))
                fmt.merge(self.misspelt_format)
                self.setFormat(start, length, fmt)

    def _misspelt(self, block, text):
        """misspelt() of the block's text, leaving the names of attached files."""
        words = misspelt(text, self.speller)
        names = attached_names(block) if words else []
        return [(start, length) for start, length in words
                if not in_spans(start, start + length, names)]

    def _dark_ranges(self, block):
        """(start, length, format) of the dark text of `block`, made light,
        and of its links in the dark page's link colour."""
        ranges = []
        iterator = block.begin()
        while not iterator.atEnd():
            fragment = iterator.fragment()
            iterator += 1
            fmt = fragment.charFormat()
            if fmt.isAnchor() and (not fmt.hasProperty(QtGui.QTextFormat.ForegroundBrush)
                                   or fmt.foreground().color() == STORED_LINK):
                shown = QtGui.QTextCharFormat()
                shown.setForeground(DARK_PAGE_LINK)
                ranges.append((fragment.position() - block.position(), fragment.length(), shown))
            elif fmt.hasProperty(QtGui.QTextFormat.ForegroundBrush) and \
                    not fmt.hasProperty(QtGui.QTextFormat.BackgroundBrush) and \
                    fmt.foreground().color().lightness() < 110:
                shown = QtGui.QTextCharFormat()
                shown.setForeground(self.dark_page_text)
                ranges.append((fragment.position() - block.position(), fragment.length(), shown))
        return ranges


def _range(start, length, fmt):
    shown = QtGui.QTextLayout.FormatRange()
    shown.start, shown.length, shown.format = start, length, fmt
    return shown
