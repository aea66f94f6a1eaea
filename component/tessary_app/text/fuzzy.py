# SPDX-License-Identifier: GPL-3.0-or-later
"""Fuzzy matching, for the quick switcher (note titles) and the command
palette (the names of actions).

1. A candidate matches when every character of the query, blanks aside,
   appears in it in the same order.  Case and accents do not count.
2. Of all the ways the query's characters can be found in a candidate, the
   best one counts: each matched character scores, more at the start of a
   word (the candidate's start, after a blank or punctuation, where a lower
   case letter is followed by a capital, where letters and digits meet),
   more when it directly follows the character matched before; each
   character skipped between two matched ones costs a little.
3. Ties go to the shorter candidate, then to the one given first.
4. Among many candidates (FuzzyIndex), those that begin with the query are
   taken first, then those in which each word of the query begins a word,
   then the others; within each group they are taken in the order given,
   a few for each one shown, and those taken are ordered by rule 2.
"""

import bisect
import collections
import re
import unicodedata

MATCH = 1.0
WORD_START = 8.0
CANDIDATE_START = 10.0
CONSECUTIVE = 6.0
GAP = 0.2

# The score of a match and the positions of the matched characters in the
# candidate (to highlight them).
Match = collections.namedtuple("Match", "score positions")


def _fold_character(character):
    decomposed = unicodedata.normalize("NFKD", character.lower())
    return "".join(c for c in decomposed if not unicodedata.combining(c))


def fold(text):
    """`text` as it is compared, and for each of its characters the
    position of the character of `text` it comes from."""
    folded, origin = [], []
    for at, character in enumerate(text):
        for piece in _fold_character(character) if not character.isascii() else character.lower():
            folded.append(piece)
            origin.append(at)
    return "".join(folded), origin


def _word_starts(text):
    """For each position of `text`, the bonus a match there earns."""
    bonuses = []
    previous = " "
    for at, character in enumerate(text):
        if at == 0:
            bonus = CANDIDATE_START
        elif not previous.isalnum() and character.isalnum():
            bonus = WORD_START
        elif previous.islower() and character.isupper():
            bonus = WORD_START - 1
        elif previous.isalpha() != character.isalpha() and character.isalnum() \
                and previous.isalnum():
            bonus = WORD_START - 2
        else:
            bonus = 0.0
        bonuses.append(bonus)
        previous = character
    return bonuses


def fuzzy_match(query, candidate):
    """The best Match of `query` in `candidate` (rules 1 and 2), or None."""
    wanted = fold("".join(query.split()))[0]
    if not wanted:
        return Match(0.0, [])
    text, origin = fold(candidate)
    if len(wanted) > len(text):
        return None
    # Original characters give the word starts; each folded piece takes the
    # bonus of the character it comes from.
    bonus_of = _word_starts(candidate)
    bonuses = [bonus_of[origin[i]] if i == 0 or origin[i - 1] != origin[i] else 0.0
               for i in range(len(text))]
    none = float("-inf")
    # best[j]: the best score of the query's characters so far with the
    # last of them at j; came[i][j]: where the one before it was.
    best = [MATCH + bonuses[j] if text[j] == wanted[0] else none for j in range(len(text))]
    came = [[None] * len(text)]
    for i in range(1, len(wanted)):
        row, links = [none] * len(text), [None] * len(text)
        # The best of best[k] + GAP * k over k < j - 1, with its k.
        reach, reach_at = none, None
        for j in range(i, len(text)):
            k = j - 2
            if k >= 0 and best[k] != none and best[k] + GAP * k > reach:
                reach, reach_at = best[k] + GAP * k, k
            if text[j] != wanted[i]:
                continue
            score, link = none, None
            if best[j - 1] != none:
                score, link = best[j - 1] + CONSECUTIVE, j - 1
            if reach_at is not None and reach - GAP * (j - 1) > score:
                score, link = reach - GAP * (j - 1), reach_at
            if link is not None:
                row[j], links[j] = score + MATCH + bonuses[j], link
        best = row
        came.append(links)
    end = max(range(len(text)), key=lambda j: best[j])
    if best[end] == none:
        return None
    positions = [end]
    for i in range(len(wanted) - 1, 0, -1):
        positions.append(came[i][positions[-1]])
    return Match(best[end], sorted({origin[at] for at in positions}))


def fuzzy_rank(query, candidates, limit=None):
    """[(index, Match)] of the `candidates` (texts) that `query` matches,
    best first (rules 1-3)."""
    found = []
    for index, candidate in enumerate(candidates):
        match = fuzzy_match(query, candidate)
        if match is not None:
            found.append((index, match))
    found.sort(key=lambda item: (-item[1].score, len(candidates[item[0]]), item[0]))
    return found if limit is None else found[:limit]


class FuzzyIndex:
    """Many candidates (the titles of every note), made ready once so that
    each query reads them with a regular-expression pass or two instead of
    a Python loop over all of them (rule 4).  Give them in the order in
    which they should win ties of length, recent ones first, say: a query
    that many candidates match stops reading once it has enough."""

    # Candidates read per group for each one shown, to choose from by rule 2.
    CHOICE = 4

    def __init__(self, candidates):
        self.candidates = list(candidates)
        folded = [text.lower() if text.isascii() else fold(text)[0] for text in self.candidates]
        # Each candidate on a line of its own, a line break before the first.
        self.text = "\n" + "\n".join(line.replace("\n", " ") for line in folded)
        self.starts = []
        at = 1
        for line in folded:
            self.starts.append(at)
            at += len(line) + 1

    def _lines(self, pattern, wanted, skip, also=()):
        """Up to `wanted` candidates (indices, in order) in which `pattern`
        finds a match and each pattern of `also` too, leaving out those in
        `skip`."""
        found = []
        for match in re.finditer(pattern, self.text):
            # A pattern may begin with the line break before a candidate.
            index = bisect.bisect_right(self.starts, match.start() + 1) - 1
            if index in skip or (found and found[-1] == index):
                continue
            if also:
                end = self.starts[index + 1] - 1 if index + 1 < len(self.starts) else None
                line = self.text[self.starts[index]:end]
                if not all(other.search(line) for other in also):
                    continue
            found.append(index)
            if len(found) >= wanted:
                break
        return found

    def rank(self, query, limit=50):
        """[(index, Match)], at most `limit`, best first."""
        words = fold(query)[0].split()
        if not words:
            return [(index, Match(0.0, [])) for index in range(min(limit, len(self.candidates)))]
        # Every word begins a word: found by the longest (a plain search for
        # its letters, then a look at the character before them), the others
        # checked in the lines it finds.
        anchor = max(words, key=len)
        starting = re.escape(anchor) + rf"(?<![^\W_]{'.' * len(anchor)})"
        others = [re.compile(rf"(?<![^\W_]){re.escape(word)}") for word in words]
        characters = "".join(words)
        following = re.escape(characters[0]) + "".join(
            f"[^\\n{re.escape(c)}]*{re.escape(c)}" for c in characters[1:])
        beginning = "\n" + re.escape(" ".join(words))
        chosen, taken = [], set()
        for pattern, also in ((beginning, ()), (starting, others), (following, ())):
            group = self._lines(pattern, limit * self.CHOICE, taken, also)
            taken.update(group)
            matches = [(index, fuzzy_match(query, self.candidates[index])) for index in group]
            matches = [(index, match) for index, match in matches if match is not None]
            matches.sort(key=lambda item: (-item[1].score, len(self.candidates[item[0]]),
                                           item[0]))
            chosen += matches[:limit - len(chosen)]
            if len(chosen) >= limit:
                break
        return chosen
