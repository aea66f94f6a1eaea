# SPDX-License-Identifier: GPL-3.0-or-later
"""Fuzzy matching of note titles and command names, without a display."""

import pytest

from tessary_app.text.fuzzy import FuzzyIndex, fuzzy_match, fuzzy_rank


@pytest.mark.parametrize("query, candidate, positions", [
    ("mn", "Meeting Notes", [0, 8]),          # word starts win over the first "n"
    ("nn", "Meeting Notes", [5, 8]),
    ("note", "Notes on notation", [0, 1, 2, 3]),  # in one piece, at the start
    ("cafe", "Le Café", [3, 4, 5, 6]),        # accents and case do not count
    ("ÉTÉ", "ete", [0, 1, 2]),
    ("g p", "Go to Page", [0, 6]),            # blanks in the query are skipped
    ("sb", "toggleSideBar", [6, 10]),         # a capital inside a word starts one
    ("", "anything", []),
    ("xyz", "Meeting Notes", None),
    ("tm", "Meeting", None),                  # order counts
    ("meetingg", "Meeting", None),
])
def test_the_best_alignment_is_found(query, candidate, positions):
    match = fuzzy_match(query, candidate)
    assert (match and match.positions) == positions if positions is not None else match is None


def test_ranking_prefers_word_starts_then_shorter_titles():
    titles = ["Budget review 2024", "About the bureau", "Bug reports", "Review of budget",
              "Budget", "Rubber duck"]
    ranked = [titles[index] for index, _ in fuzzy_rank("bu", titles)]
    assert ranked[:4] == ["Budget", "Bug reports", "Budget review 2024", "About the bureau"]
    assert "Rubber duck" in ranked  # "b" then "u" later: still a match, ranked low
    assert [titles[index] for index, _ in fuzzy_rank("br", titles, limit=2)] == \
        ["Bug reports", "Budget review 2024"]


def test_an_index_of_many_titles_ranks_as_the_plain_function_does():
    titles = [f"Note {number} {word}" for number in range(3000)
              for word in ("kato rime", "tomo")][:5000]
    titles += ["Katowice trip", "kitchen timer", "Kato", "Ünïcode café"]
    index = FuzzyIndex(titles)
    for query in ["kato", "kt", "ki ti", "note 2999 tomo", "unicode", "zz", "CAFE"]:
        slow = fuzzy_rank(query, titles)
        fast = index.rank(query, limit=10)
        assert all(match is not None for _, match in fast)
        if len(slow) <= 10:
            assert fast == slow, query
        else:
            assert len(fast) == 10
    assert titles[index.rank("kato", 1)[0][0]] == "Kato"
    assert [titles[i] for i, _ in index.rank("ki ti")][:1] == ["kitchen timer"]
