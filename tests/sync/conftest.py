# SPDX-License-Identifier: GPL-3.0-or-later
"""The fixtures of the sync's black boxes (see sides.py): the module's
transport, started once, and a pair of machines for each scenario."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from sides import pair, transport  # noqa: E402,F401
