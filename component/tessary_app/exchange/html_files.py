# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as an HTML file: the stored HTML itself, with its title and its
character set in the head and its images as files beside it, so that
browsers show it and an import reads back the same note."""

import html
import os
import re

from ..text.tags import tags_in
from . import note_files, note_links

HEAD = re.compile(r"<head\b[^>]*>", re.IGNORECASE)
EXTENSION = "html"


# The lines of a code block as Tessary stores them: a <pre> each.
CODE_LINE = r'<pre class="language-([A-Za-z0-9_+#.\-]+)"([^>]*)>(.*?)</pre>'
CODE_BLOCK = re.compile(rf"{CODE_LINE}(?:\n{CODE_LINE})*", re.DOTALL)
CODE_LINE_PATTERN = re.compile(CODE_LINE, re.DOTALL)


def code_elements(text):
    """Each code block as one <pre> holding <code class="language-x">, as
    other programs (and their highlighters) expect code; Tessary reads it
    back as the same code block."""
    def block(match):
        lines = [m.groups() for m in CODE_LINE_PATTERN.finditer(match.group(0))]
        runs = []  # lines of the same language, one element each
        for language, style, content in lines:
            if runs and runs[-1][0] == language:
                runs[-1][2].append(content)
            else:
                runs.append((language, style, [content]))
        return "\n".join(f'<pre class="language-{language}"{style}><code class="language-'
                         f'{language}">' + "\n".join(contents) + "</code></pre>"
                         for language, style, contents in runs)
    return CODE_BLOCK.sub(block, text)


EXPORTED_CODE = re.compile(r'<pre class="language-([A-Za-z0-9_+#.\-]+)"([^>]*)><code class='
                           r'"language-\1">(.*?)</code></pre>', re.DOTALL)


def code_lines_apart(text):
    """The code blocks of an HTML export as Tessary stores them, a <pre>
    for each line: Qt reads its own HTML with a line break in a <pre> as
    a blank, which would run the lines together."""
    return EXPORTED_CODE.sub(
        lambda m: "\n".join(f'<pre class="language-{m.group(1)}"{m.group(2)}>{line}</pre>'
                            for line in m.group(3).split("\n")), text)


def note_html(title, text):
    """The HTML of a note, with `title` and the character set in its head."""
    if not note_files.is_rich(text):
        text = note_files.note_document(text).toHtml()
    text = code_elements(text)
    head = f'<meta charset="utf-8" /><title>{html.escape(title)}</title>'
    tags = tags_in(text)
    if tags:
        head += f'<meta name="keywords" content="{html.escape(", ".join(tags))}" />'
    match = HEAD.search(text)
    if match:
        return text[:match.end()] + head + text[match.end():]
    return f"<html><head>{head}</head><body>{text}</body></html>"


def write(path, title, text, warnings):
    folder, name = os.path.split(path)
    stem = os.path.splitext(name)[0]
    page = note_files.write_images(note_html(title, text), folder, stem)
    note_files.write_text(path, page)


# Marks an index that Tessary wrote, which an import reads as the tree.
INDEX_MARK = '<meta name="generator" content="Tessary" />'


def write_index(folder, entries):
    """index.html: every note exported, as nested lists in the tree's
    order, each linking to its file (entries: (title, file name or None,
    depth))."""
    lines, depth = [], -1
    for title, name, level in entries:
        level = min(level, depth + 1)  # a child never skips a level
        if level > depth:
            lines.append("<ul>")
        else:
            lines.append("</li>")
            for _ in range(depth - level):
                lines.append("</ul></li>")
        depth = level
        label = html.escape(title)
        if name is None:
            lines.append(f"<li>{label}")
        else:
            lines.append(f'<li><a href="{note_links.file_href(name)}">{label}</a>')
    if depth >= 0:
        lines.append("</li>")
        lines.extend(["</ul></li>"] * depth)
        lines.append("</ul>")
    items = "\n".join(lines)
    page = (f'<!DOCTYPE html>\n<html><head><meta charset="utf-8" />{INDEX_MARK}'
            f"<title>Notes</title></head>\n<body><h1>Notes</h1>\n{items}\n</body></html>\n")
    note_files.write_text(os.path.join(folder, "index.html"), page)
