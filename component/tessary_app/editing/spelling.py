# SPDX-License-Identifier: GPL-3.0-or-later
"""Spell check: misspelt words get a wavy underline on the screen only.

The underline comes from a QSyntaxHighlighter, which adds formats to the
layout and never to the document, so the stored HTML stays byte for byte
what it was.  Only the paragraph being typed in is checked again after a
keystroke, and every word's verdict is remembered, so the cost of a
keystroke does not grow with the note.  A long note is checked where it
is shown: each paragraph just before it is first painted.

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
# A note longer than this is highlighted where it is shown, a paragraph
# just before it is first painted.  Each underlined word costs its paragraph
# a few microseconds of layout (Qt shapes it apart from its neighbours):
# a whole pass over a 2 MB note of unknown words took half a second.
LONG_NOTE_CHARACTERS = 20_000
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
    verdicts, found = speller.verdicts, []
    for match in WORD.finditer(text):
        word = match.group()
        verdict = verdicts.get(word)  # the remembered verdict, without a call
        if verdict is None:
            verdict = speller.is_right(word)
        if not verdict:
            found.append((match.start(), len(word)))
    if found and ("@" in text or ":" in text or "www." in text):
        skipped = addresses(text)
        found = [(start, length) for start, length in found
                 if not in_spans(start, start + length, skipped)]
    return found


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

    A long note is highlighted where it is shown: the editor has the
    paragraphs it is about to paint highlighted first (highlight_shown),
    each once until what is shown changes, then only as it is edited.
    Qt's own whole pass would lay the note out again paragraph by
    paragraph (seconds for a 2 MB note), and even a pass in slices costs
    the layout of every underlined word of the note, most of which is
    never looked at.  A paragraph records the pass that highlighted it in
    its block state (Qt's default, -1, for one made since)."""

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
        # The pass of a long note where it is shown: its number, the block
        # state of the paragraphs it highlighted (None: no such pass), and
        # whether it has yet to highlight what the editor shows.
        self._pass = None
        self._passes = 0
        self._screen_pending = False

    def show_as(self, speller, on, dark_page_text, words_version=0):
        """Checks with `speller` when `on` (and the speller works), and
        lightens dark text for a dark page (`dark_page_text`: its colour,
        or None).  The whole note is highlighted again only where this
        changes what it shows, or where the user's own words changed since
        (`words_version`): a note shown again, as it was, costs nothing.
        Returns True when the editor has to paint the note again for a
        long note's highlighting (highlight_shown) to be seen."""
        on = bool(on and speller)
        dark = QtGui.QColor(dark_page_text) if dark_page_text is not None else None
        wanted = (speller if on else None, dark.name() if dark is not None else None,
                  words_version if on else None)
        if wanted == self.shown_as:
            return False
        self.speller, self.spelling_on, self.dark_page_text = speller, on, dark
        self.shown_as = wanted
        self.highlight_all()
        return self._pass is not None

    def highlight_all(self):
        document = self.document()
        if document is None:
            return
        if document.characterCount() <= LONG_NOTE_CHARACTERS:
            self._pass, self._screen_pending = None, False
            self.rehighlight()
            return
        # Block states of a higher number than any a paragraph has: 0, 1...
        self._passes += 1
        self._pass, self._screen_pending = self._passes, True

    @property
    def highlighting(self):
        """True from the start of a long note's pass until the paragraphs
        the editor shows have been highlighted by it."""
        return self._screen_pending

    @property
    def shown_only(self):
        """True when the note is highlighted where it is shown."""
        return self._pass is not None

    def _reached(self, block):
        """Whether `block` is highlighted as any note's (no pass of a long
        note, or the pass highlighted it already)."""
        return self._pass is None or block.userState() == self._pass

    def highlight_shown(self, first_position, last_position):
        """Highlights the paragraphs from `first_position` to
        `last_position` that the pass of a long note has not reached, and
        has them laid out again once."""
        self._screen_pending = False
        if self._pass is None:
            return
        document = self.document()
        first_position, last_position = sorted((first_position, last_position))
        block, changed = document.findBlock(first_position), None
        while block.isValid() and block.position() <= last_position:
            if block.userState() != self._pass:
                # Outside Qt's own pass, so no paragraph is highlighted
                # again for the state changing.
                block.setUserState(self._pass)
                formats = self.block_formats(block)
                # Code (None) is coloured by highlightBlock; a paragraph
                # with nothing to show, that showed nothing, keeps its lines.
                if formats is not None and (formats or block.layout().formats()):
                    block.layout().setFormats(formats)
                    begin = block.position() if changed is None else changed[0]
                    changed = (begin, block.position() + block.length())
            block = block.next()
        if changed is not None:
            document.markContentsDirty(changed[0], changed[1] - changed[0])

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
        # Code is coloured as it is shown, never spell-checked, long note or not.
        if self.code_colours is not None and self.code_colours.colour(self, text):
            return
        if not self._reached(self.currentBlock()):
            return  # highlight_shown does, when it is shown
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
