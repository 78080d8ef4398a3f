"""UCTRefinementConfig: defaults, conversion and validation texts, and the repr."""
import math

import pytest

from tarvelo.estimation import InnovationGateEscalation, UCTRefinementConfig

DEFAULT_REPR = ("UCTRefinementConfig(reject_bad_observations=False, max_iterations=50, "
                "innovation_gate_chi_squared=None, innovation_gate_escalation=None, estimate_drag=False, "
                "estimate_srp=False)")


def test_defaults_and_repr():
    c = UCTRefinementConfig()
    assert repr(c) == DEFAULT_REPR
    assert (c.reject_bad_observations, c.max_iterations, c.innovation_gate_chi_squared,
            c.innovation_gate_escalation, c.estimate_drag, c.estimate_srp) == (False, 50, None, None, False, False)
    gated = UCTRefinementConfig(True, 7, 9.0, InnovationGateEscalation.for_short_arc(20), estimate_srp=True)
    assert repr(gated) == (
        "UCTRefinementConfig(reject_bad_observations=True, max_iterations=7, innovation_gate_chi_squared=9, "
        "innovation_gate_escalation=InnovationGateEscalation(window=5, trigger_fraction=0.8, inflation_factor=16, "
        "maximum_rungs=4), estimate_drag=False, estimate_srp=True)")
    assert gated.innovation_gate_escalation.window == 5
    ungated = UCTRefinementConfig(innovation_gate_escalation=InnovationGateEscalation())  # accepted without a gate
    assert ungated.innovation_gate_escalation.window == 40 and ungated.innovation_gate_chi_squared is None


@pytest.mark.parametrize("kwargs, error, text", [
    ({"innovation_gate_chi_squared": 0.0}, ValueError, "finite and positive; got 0"),
    ({"innovation_gate_chi_squared": -0.0}, ValueError, "finite and positive; got -0"),
    ({"innovation_gate_chi_squared": -1.0}, ValueError, "finite and positive; got -1"),
    ({"innovation_gate_chi_squared": math.inf}, ValueError, "finite and positive; got inf"),
    ({"innovation_gate_chi_squared": math.nan}, ValueError, "finite and positive; got NaN"),
    ({"max_iterations": 0, "innovation_gate_chi_squared": -1.0}, ValueError, "max_iterations must be at least 1"),
    ({"max_iterations": -1}, OverflowError, None),
    ({"max_iterations": 2.0}, TypeError, "argument 'max_iterations'"),
    ({"reject_bad_observations": 1}, TypeError, "argument 'reject_bad_observations'"),
    ({"innovation_gate_escalation": 3}, TypeError, "argument 'innovation_gate_escalation'"),
])
def test_refused_arguments(kwargs, error, text):
    with pytest.raises(error, match=text):
        UCTRefinementConfig(**kwargs)
    if error is ValueError and "got" in (text or ""):
        with pytest.raises(ValueError, match="^innovation_gate_chi_squared must be finite and positive; got "):
            UCTRefinementConfig(**kwargs)
