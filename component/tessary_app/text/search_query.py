# SPDX-License-Identifier: GPL-3.0-or-later
"""What the user types into the search field, as a full-text query, and
where its words are in a note's text (to highlight them).

1. Words are separated by white space; a note matches when every word is
   in its title or its text.
2. A word matches the words that begin with it: "rev" finds "review".
3. Text in double quotes is a phrase: its words next to each other, in
   that order.  While the closing quote is not typed yet, its last word
   matches as a beginning, as a single word does.
4. Case and accents do not count: "cafe" finds "Café".
5. Only letters and digits make words: other characters separate them, so
   "font-family" is the phrase "font family", and a word of punctuation
   alone is left out.  In scripts written without spaces (Chinese,
   Japanese, Korean, Thai...: see scripts.UNSPACED) each character is a
   word, so "天気" is the phrase "天 気" and is found inside "今日は良い天気です"
   (the index holds their text as indexed_text gives it).
6. tag:physics finds the notes with the tag #physics (text.tags); the
   tag's name is also a word of the query, so its matches are highlighted.
7. What is typed never reaches the database as query syntax: each word
   or phrase goes to SQLite's full-text index as a quoted string, so AND,
   OR, NEAR, *, ^ and column names are only words.
"""

import collections
import functools
import re
import unicodedata

from .scripts import UNSPACED
from .tags import tag_name

# unicode61's idea of a word: letters and digits (Unicode's L* and N*); a
# letter of a script without spaces is a word on its own.
UNSPACED_LETTER = re.compile(rf"(?=[^\W_])[{UNSPACED}]")
WORD = re.compile(rf"(?=[^\W_])[{UNSPACED}]|[^\W_{UNSPACED}]+")
PHRASE = re.compile(r'"([^"]*)("?)|(\S+)')

# A term of a query: its words (folded), and whether the last one is a
# beginning of a word (rule 2) rather than the whole word.
Term = collections.namedtuple("Term", "words prefix")


# Before each letter of a script without spaces in the index: the index
# keeps every word under its first one and two letters too, for the
# words typed so far (rule 2); a letter on its own would be kept twice
# over, under itself and as its own first letter.  Behind this mark, of
# the Unicode's private use, the first letters of every such word are the
# same and kept once a note.
UNSPACED_MARK = "\ue000\ue000"


def indexed_text(text):
    """`text` as the full-text index gets it: each letter of a script
    without spaces a word of its own (rule 5), since the index's tokenizer
    takes a run of them for one word, behind UNSPACED_MARK."""
    if text.isascii():
        return text
    return UNSPACED_LETTER.sub(rf" {UNSPACED_MARK}\g<0> ", text)


def indexed_word(word):
    """A folded word of a query as the index keeps it."""
    return UNSPACED_MARK + word if len(word) == 1 and UNSPACED_LETTER.match(word) else word


# Words repeat: a note's text is folded word by word when a phrase is
# looked for in it (PhraseCheck).
@functools.lru_cache(maxsize=1 << 16)
def fold_word(word):
    """A word as the index compares it: lower case, without accents.  A
    letter of a script without spaces stays as it is, as the index keeps it
    (its marks are no accents: "が" is not "か")."""
    if word.isascii():
        return word.lower()
    if len(word) == 1 and UNSPACED_LETTER.match(word):
        return word
    decomposed = unicodedata.normalize("NFKD", word.lower())
    return "".join(c for c in decomposed if not unicodedata.combining(c))


def words_of(text):
    """The folded words of `text`."""
    return [fold_word(word) for word in WORD.findall(text)]


def parse(query):
    """The terms of a query (rules 1-5), in the order typed."""
    terms = []
    for phrase, closed, word in PHRASE.findall(query):
        words = words_of(word or phrase)
        if words:
            terms.append(Term(tuple(words), prefix=bool(word) or not closed))
    return terms


TAG_TERM = re.compile(r"(?<!\S)tag:(\S*)", re.IGNORECASE)


def split_tags(query):
    """(the query with each tag:name as the word name, the tags asked for
    in lower case), rule 6.  A name that cannot be a tag is asked for as
    it is, and so finds nothing."""
    tags = []

    def word(match):
        value = match.group(1)
        if value:
            tags.append(tag_name(value) or value.casefold())
        return value

    return TAG_TERM.sub(word, query), tuple(tags)


def match_expression(terms):
    """The FTS5 query for `terms` (rule 6), or None when there are none.
    Every word of every term must be there; that the words of a phrase
    stand next to each other, in order, the index does not know (it keeps
    no places, to stay small): PhraseCheck says it."""
    if not terms:
        return None
    words = []
    for term in terms:
        last = len(term.words) - 1
        for n, word in enumerate(term.words):
            kept = indexed_word(word)
            # A letter of a script without spaces is a whole word: none
            # begins with it.
            beginning = term.prefix and n == last and kept == word
            words.append('"' + kept.replace('"', '""') + '"' + ("*" if beginning else ""))
    return " AND ".join(words)


def phrases(terms):
    """The terms of more than one word, which the index alone cannot check."""
    return [term for term in terms if len(term.words) > 1]


class PhraseCheck:
    """Whether a note's title or text holds each of `terms` (see phrases)
    as a phrase: its words next to each other, in order, the last a
    beginning of a word where the term says so."""

    def __init__(self, terms):
        self.terms = terms
        # For text of ASCII alone, which folding only lowers: a pattern,
        # which starts with the first word itself, which the search then
        # looks for as fast as for a string, and looks back to see that
        # it begins a word.
        self.patterns = [re.compile(
            re.escape(term.words[0]) + rf"(?<![^\W_]{re.escape(term.words[0])})"
            + "".join(r"[\W_]+" + re.escape(word) for word in term.words[1:])
            + ("" if term.prefix else r"(?![^\W_])")) for term in terms]
        # For a term of letters of scripts without spaces alone, which
        # folding leaves as they are: a pattern for any text, the letters
        # with nothing but what is no word between them.
        self.letters = [re.compile(r"[\W_]*".join(map(re.escape, term.words)))
                        if all(UNSPACED_LETTER.fullmatch(word) for word in term.words) else None
                        for term in terms]

    def holds(self, texts):
        """True when, for each term, one of `texts` holds it."""
        folded = {}
        for term, pattern, letters in zip(self.terms, self.patterns, self.letters):
            if letters is not None:
                if not any(letters.search(text) for text in texts):
                    return False
                continue
            wanted = " " + " ".join(term.words) + ("" if term.prefix else " ")
            for text in texts:
                if text.isascii():
                    if pattern.search(text.lower()):
                        break
                else:
                    if text not in folded:
                        folded[text] = folded_words(text)
                    if wanted in folded[text]:
                        break
            else:
                return False
        return True


def folded_words(text):
    """The words of `text` folded (fold_word), each between spaces: a text
    in which a phrase of folded words is a plain substring."""
    return " " + "".join(fold_word(word) + " " for word in WORD.findall(text))


def match_spans(text, terms):
    """Where `terms` occur in `text`: sorted, non-overlapping (start, end)
    character positions, each a whole phrase from its first word's start
    to its last word's end."""
    found = [(match.start(), match.end()) for match in WORD.finditer(text)]
    words = [fold_word(text[start:end]) for start, end in found]
    spans = []
    for term in terms:
        count = len(term.words)

        def fits(at, number):
            wanted = term.words[number]
            if number == count - 1 and term.prefix:
                return words[at].startswith(wanted)
            return words[at] == wanted

        for at in range(len(words) - count + 1):
            if fits(at, 0) and all(fits(at + number, number) for number in range(1, count)):
                spans.append((found[at][0], found[at + count - 1][1]))
    merged = []
    for start, end in sorted(spans):
        if merged and start <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(end, merged[-1][1]))
        else:
            merged.append((start, end))
    return merged


def utf16_spans(text, spans):
    """`spans` of match_spans counted in UTF-16 code units, as the
    toolkit's text positions count them."""
    if text.isascii():
        return list(spans)
    extra = [0]
    for character in text:
        extra.append(extra[-1] + (ord(character) > 0xFFFF))
    return [(start + extra[start], end + extra[end]) for start, end in spans]
