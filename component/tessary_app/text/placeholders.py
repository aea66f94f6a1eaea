# SPDX-License-Identifier: GPL-3.0-or-later
"""A template's placeholders, {{date}}, {{time}} and {{title}}, filled in."""

import html
import re

PLACEHOLDER = re.compile(r"\{\{\s*(date|time|title)\s*\}\}", re.IGNORECASE)


def fill_in(text, values, markup=True):
    """`text` with each placeholder replaced by its value in `values`
    ({"date": ..., "time": ..., "title": ...}); `markup`: the text is a
    note's HTML, so the values are written as text in it, never as tags.
    Other braces are left as they are."""
    def value(match):
        found = values.get(match.group(1).lower(), match.group(0))
        return html.escape(found, quote=False) if markup else found

    return PLACEHOLDER.sub(value, text)
