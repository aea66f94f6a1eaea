# SPDX-License-Identifier: GPL-3.0-or-later
"""The status bar's word and character counts: words as a reader counts
them, in every script."""

import pytest

from tessary_app.editing.counts import count


@pytest.mark.parametrize("text, words", [
    ("one two three\u2029four", 4),
    ("don't stop-me now", 3),              # apostrophes and hyphens inside a word
    ("今日は良い天気です。", 9),            # each Chinese or Japanese character a word
    ("東京旅行", 4),
    ("Tessary東京版 ok", 5),                 # a Latin word beside them stays one word
    ("カタカナー 々", 6),                     # kana, the prolonged sound and iteration marks
    ("서울에서 만나요", 2),                   # Korean puts spaces between its words
    ("\u2610 done \ufffc", 1),             # checklist boxes and images are no words
])
def test_words_are_counted_as_in_a_word_processor(text, words):
    assert count(text)[0] == words
