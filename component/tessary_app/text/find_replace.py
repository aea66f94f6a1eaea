# SPDX-License-Identifier: GPL-3.0-or-later
"""Find and replace in the text of a note: plain words or a regular
expression, any case or the case as typed, anywhere or as whole words.
Positions count characters of the note's plain text, one a paragraph end,
as the editor's do (see search_query.utf16_spans for the toolkit's)."""

import re


class PatternError(ValueError):
    """A regular expression that cannot be used; the text is a sentence."""


class Finder:
    def __init__(self, text, match_case=False, whole_word=False, regex=False):
        if not text:
            raise PatternError("Type what to find.")
        source = text if regex else re.escape(text)
        if whole_word:
            source = rf"(?<!\w)(?:{source})(?!\w)"
        try:
            self.pattern = re.compile(source, 0 if match_case else re.IGNORECASE)
        except re.error as error:
            raise PatternError(f"The regular expression cannot be used: {error}.") from None
        self.regex = regex

    def spans(self, text, limit=None):
        """(start, end) of each match in `text`; empty matches are skipped,
        since replacing them would put the replacement between every letter."""
        found = []
        for match in self.pattern.finditer(text):
            if match.end() > match.start():
                found.append((match.start(), match.end()))
                if limit is not None and len(found) >= limit:
                    break
        return found

    def edits(self, text, replace_with, limit=None):
        """(start, end, what it becomes) of each match in `text`: the
        replacement as typed, or with a regular expression its groups
        (\\1, \\g<name>) filled in."""
        found = []
        for match in self.pattern.finditer(text):
            if match.end() == match.start():
                continue  # an empty match would put the replacement between letters
            if self.regex:
                try:
                    new = match.expand(replace_with)
                except (re.error, IndexError) as error:
                    raise PatternError(f"The replacement cannot be used: {error}.") from None
            else:
                new = replace_with
            found.append((match.start(), match.end(), new))
            if limit is not None and len(found) >= limit:
                break
        return found


def apply_edits(text, edits):
    """`text` with `edits` ((start, end, new text), in order) made."""
    pieces, position = [], 0
    for start, end, new in edits:
        pieces.append(text[position:start])
        pieces.append(new)
        position = end
    pieces.append(text[position:])
    return "".join(pieces)
