# SPDX-License-Identifier: GPL-3.0-or-later
"""Tags: words written in a note's text with a # before them, #physics or
#to-read.  A tag begins with a letter and goes on with letters, digits,
_ and -; it begins a word, so neither an address's #part (page#top), a
colour (#ff0000), nor a heading's "# " is one.  Tags are compared without
case: #Physics and #physics are one tag, listed in lower case."""

import re

from .plain_text import visible_text

NAME = r"[^\W\d_][\w-]*"
TAG = re.compile(rf"(?<![\w#&/]){'#'}({NAME})")
WHOLE_NAME = re.compile(NAME)
# A colour written in a text: hexadecimal digits, a digit among them.
COLOUR = re.compile(r"(?=[a-f]*\d)[\da-f]{3,8}", re.IGNORECASE)


def _is_tag(name):
    return not COLOUR.fullmatch(name)


def tag_name(text):
    """The tag `text` names, with or without its #, in lower case; None
    when it cannot be a tag."""
    text = text.strip()
    text = text[1:] if text.startswith("#") else text
    text = text.rstrip("-")
    return text.casefold() if WHOLE_NAME.fullmatch(text) and _is_tag(text) else None


def tags_in(body):
    """The tags of a stored body (HTML or plain text), sorted, each once."""
    if not body or "#" not in body:
        return []
    found = (match.group(1).rstrip("-") for match in TAG.finditer(visible_text(body)))
    return sorted({name.casefold() for name in found if _is_tag(name)})


def tag_pattern(name):
    """A regular expression (for text.find_replace.Finder, any case) that
    finds the tag `name` written in a text, # included, and no longer tag
    that begins with it."""
    return rf"(?<![\w#&/])#{re.escape(name)}(?![\w-]*[\w])"


def shown_tags(tags):
    """Tags as the user reads them beside a note: "#a #b"."""
    return " ".join(f"#{tag}" for tag in tags)
