# SPDX-License-Identifier: GPL-3.0-or-later
"""The words a reader sees in a stored note: its text without markup.

Notes are Qt rich text (HTML) or, when written by other programs, plain
text.  Block-level tags end a word; inline ones (spans, links) may sit
inside one.  Needs no toolkit, so that searching can run anywhere.
"""

import re

HIDDEN_PARTS = re.compile(r"<(head|style|script)\b.*?</\1\s*>", re.IGNORECASE | re.DOTALL)
BLOCK_TAGS = re.compile(
    r"<(?:/?(?:p|div|li|h[1-6]|tr|td|th|pre|table|ul|ol|blockquote|dt|dd)\b|br\b|hr\b)[^>]*>",
    re.IGNORECASE,
)
ANY_TAG = re.compile(r"<[^>]*>")


def fold(text):
    """Text as it is compared: case folded, runs of white space as one blank."""
    return " ".join(text.split()).casefold()


def looks_like_html(body):
    return body.lstrip()[:1] == "<"


def visible_text(body):
    """The text of a stored body (HTML or plain text) as a reader sees it,
    paragraphs on lines of their own."""
    if looks_like_html(body):
        # Only needed once the user searches: not imported at start-up.
        from html import unescape

        body = HIDDEN_PARTS.sub(" ", body)
        body = BLOCK_TAGS.sub("\n", body)
        body = unescape(ANY_TAG.sub("", body))
    return body


def note_text(body):
    """The words a reader sees in a stored body, folded for matching."""
    return fold(visible_text(body))
