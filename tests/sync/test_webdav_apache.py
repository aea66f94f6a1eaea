# SPDX-License-Identifier: GPL-3.0-or-later
"""The sync's scenarios through one folder on Apache's mod_dav that both sides use."""

import pytest

import scenarios

ENGINE = "apache"


@pytest.mark.parametrize("scenario", scenarios.ALL, ids=lambda scenario: scenario.__name__)
def test_scenario(pair, scenario):
    scenario(pair)
