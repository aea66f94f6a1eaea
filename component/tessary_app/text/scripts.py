# SPDX-License-Identifier: GPL-3.0-or-later
"""Scripts that are written without spaces between their words, as
character classes for regular expressions.

UNSPACED: Chinese, Japanese (kanji, kana and the marks between them),
    Korean syllables and letters, Thai, Lao, Khmer and Myanmar.  A search
    treats each of their characters as a word of its own, so that a word is
    found anywhere inside a sentence: nothing says where their words end.
IDEOGRAPHIC: Chinese and Japanese, whose characters word processors count
    as one word each (Korean, which puts spaces between words, is counted
    as other text is).
"""

IDEOGRAPHIC = (
    "\u2e80-\u2fdf"      # CJK radicals, Kangxi radicals
    "\u3005\u3007"       # ideographic iteration mark, ideographic zero
    "\u3021-\u3029"      # Hangzhou numerals
    "\u3031-\u3035"      # kana repeat marks
    "\u303b"             # vertical ideographic iteration mark
    "\u3040-\u30ff"      # hiragana, katakana (with the prolonged sound mark)
    "\u3100-\u312f\u31a0-\u31bf"  # bopomofo
    "\u31f0-\u31ff"      # katakana phonetic extensions
    "\u3400-\u4dbf"      # CJK extension A
    "\u4e00-\u9fff"      # CJK unified ideographs
    "\uf900-\ufaff"      # CJK compatibility ideographs
    "\uff66-\uff9f"      # halfwidth katakana
    "\U00020000-\U0003134f"  # CJK extensions B to G
)

UNSPACED = IDEOGRAPHIC + (
    "\u1100-\u11ff\u3130-\u318f\ua960-\ua97f\uac00-\ud7ff"  # Hangul
    "\u0e00-\u0e7f"      # Thai
    "\u0e80-\u0eff"      # Lao
    "\u1780-\u17ff"      # Khmer
    "\u1000-\u109f"      # Myanmar
)
