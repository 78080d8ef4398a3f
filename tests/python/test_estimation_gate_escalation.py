"""InnovationGateEscalation from Python: stored values, the short-arc preset and the text form."""
import pytest

from tarvelo import estimation

E = estimation.InnovationGateEscalation


def test_defaults_and_unchecked_values():
    e = E()
    assert (e.window, e.trigger_fraction, e.inflation_factor, e.maximum_rungs) == (40, 0.8, 16.0, 4)
    assert repr(e) == str(e) == "InnovationGateEscalation(window=40, trigger_fraction=0.8, inflation_factor=16, maximum_rungs=4)"
    odd = E(window=0, trigger_fraction=-1.0, inflation_factor=0.5, maximum_rungs=0)
    assert (odd.window, odd.trigger_fraction, odd.inflation_factor, odd.maximum_rungs) == (0, -1.0, 0.5, 0)
    assert "trigger_fraction=NaN" in repr(E(trigger_fraction=float("nan")))
    with pytest.raises(AttributeError):
        e.window = 3
    assert E.__text_signature__ == "(window=40, trigger_fraction=0.8, inflation_factor=16.0, maximum_rungs=4)"


def test_for_short_arc():
    for n, window in [(0, 4), (19, 4), (20, 5), (100, 25), (160, 40), (10000, 40)]:
        e = E.for_short_arc(n)
        assert type(e) is E
        assert (e.window, e.trigger_fraction, e.inflation_factor, e.maximum_rungs) == (window, 0.8, 16.0, 4)
    assert E.MIN_USEFUL_WINDOW == 4 and E().MIN_USEFUL_WINDOW == 4


def test_argument_errors():
    with pytest.raises(OverflowError):
        E.for_short_arc(-1)
    with pytest.raises(OverflowError):
        E(window=-1)
    with pytest.raises(TypeError, match="window"):
        E(window="a")
