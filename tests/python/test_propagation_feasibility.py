"""Plan feasibility: the limit-violation table, durations by the rocket equation, and the verdict texts."""
import math

import pytest

from tarvelo.bodies import ManeuverLimits, Thruster
from tarvelo.elements import CartesianVector
from tarvelo.enums import TimeSystem
from tarvelo.propagation import ManeuverPlan, ManeuverPlanFeasibility
from tarvelo.time import ModifiedJulianDate, TimeSpan

T0 = ModifiedJulianDate(60310, 0, TimeSystem.UTC)
INF = math.inf


def at(seconds):
    return T0 + TimeSpan(0, round(seconds * 1e9))


def plan(burns):
    """burns: (seconds after T0, |dv| km/s along radial)."""
    return ManeuverPlan([at(t) for t, _ in burns], [CartesianVector(dv, 0, 0) for _, dv in burns], "x", False)


# (burns, limits, expected violations as (kind, index or (earlier, later), quantity, overage))
CASES = [
    ([], (0.1, 10, 100), []),
    ([(0, 0.01)], (0.1, 10, 1e9), []),
    ([(0, 0.5)], (0.25, INF, 0), [("DeltaVPerBurn", 0, 0.5, 0.25)]),
    ([(0, 0.01), (100, 0.01)], (INF, INF, 150), [("BurnSpacing", (0, 1), 100.0, 50.0)]),
    ([(100, 0.01), (0, 0.3)], (0.2, INF, 150), [("DeltaVPerBurn", 1, 0.3, 0.1), ("BurnSpacing", (1, 0), 100.0, 50.0)]),
    ([(0, 0.01), (50, 0.01)], (math.nan, INF, 0), [("DeltaVPerBurn", 0, 0.01, math.nan),
                                                   ("DeltaVPerBurn", 1, 0.01, math.nan)]),
    ([(0, 0.01), (50, 0.01)], (INF, INF, math.nan), [("BurnSpacing", (0, 1), 50.0, math.nan)]),
]


@pytest.mark.parametrize("burns,limits,expected", CASES)
def test_limit_violation_table(burns, limits, expected):
    verdict = ManeuverPlanFeasibility.evaluate(plan(burns), ManeuverLimits(*limits))
    assert verdict.burn_durations == [0.0] * len(burns)
    assert verdict.is_feasible == (not expected)
    assert len(verdict.violations) == len(expected)
    for violation, (kind, index, quantity, overage) in zip(verdict.violations, expected):
        assert violation.kind == kind
        if kind == "BurnSpacing":
            assert (violation.earlier_index, violation.later_index, violation.index) == (*index, None)
            assert violation.spacing == pytest.approx(quantity) and violation.delta_v is None
        else:
            assert violation.index == index and violation.earlier_index is None
            assert (violation.delta_v if kind == "DeltaVPerBurn" else violation.duration) == pytest.approx(quantity)
        assert violation.overage == pytest.approx(overage, nan_ok=True)


def test_finite_burn_durations_follow_the_rocket_equation_in_time_order():
    thruster = Thruster("main", 22.0, 220.0)
    burns = [(600, 0.004), (0, 0.01)]
    verdict = ManeuverPlanFeasibility.evaluate(plan(burns), ManeuverLimits(INF, INF, 0), thruster, 500.0)
    exhaust, flow = 220.0 * 9.80665e-3, 22.0 / (220.0 * 9.80665)
    first = 500.0 * (1 - math.exp(-0.01 / exhaust))
    second = (500.0 - first) * (1 - math.exp(-0.004 / exhaust))
    assert verdict.burn_durations == pytest.approx([second / flow, first / flow], rel=1e-12)
    # The duration limit binds and spacing is measured end to start.
    tight = ManeuverPlanFeasibility.evaluate(plan(burns), ManeuverLimits(INF, 150.0, 590.0), thruster, 500.0)
    kinds = [v.kind for v in tight.violations]
    assert kinds == ["BurnDuration", "BurnSpacing"] and tight.violations[0].index == 1
    assert tight.violations[1].spacing == pytest.approx(600 - (first + second) / flow / 2, rel=1e-12)
    for mass in (0.0, math.nan):
        empty = ManeuverPlanFeasibility.evaluate(plan(burns), ManeuverLimits(INF, 100.0, 0), thruster, mass)
        assert empty.burn_durations == [INF, INF]
        assert [v.kind for v in empty.violations] == ["BurnDuration", "BurnDuration", "BurnSpacing"]
        assert empty.violations[2].spacing == -INF


def test_verdict_texts_and_values():
    verdict = ManeuverPlanFeasibility.evaluate(plan([(0, 0.5), (100, 0.01)]), ManeuverLimits(0.25, INF, 150))
    assert str(verdict.violations[0]) == ("burn 0 commands 500.000 m/s, 250.000 m/s over the 250.000 m/s per-burn "
                                          "limit; add a burn so the solve can spread the Δv")
    assert repr(verdict.violations[0]) == "ManeuverLimitViolation('DeltaVPerBurn', overage=0.25)"
    assert str(verdict) == ("infeasible: " + str(verdict.violations[0]) + "; burns 0 and 1 are 100.0 s apart "
                            "end-to-start, 50.0 s short of the 150.0 s minimum; move one of them")
    assert repr(verdict) == "ManeuverPlanFeasibility(is_feasible=False, violations=2)"
    assert verdict.delta_v_overage == pytest.approx(0.25)
    empty = ManeuverPlanFeasibility.evaluate(plan([]), ManeuverLimits(1, 1, 1))
    assert str(empty) == "feasible" and math.copysign(1, empty.delta_v_overage) == -1
    nan = ManeuverPlanFeasibility.evaluate(plan([(0, 0.1)]), ManeuverLimits(math.nan, INF, 0))
    assert repr(nan.violations[0]) == "ManeuverLimitViolation('DeltaVPerBurn', overage=NaN)"
    assert nan.violations[0] != nan.violations[0]
    again = ManeuverPlanFeasibility.evaluate(plan([(0, 0.5), (100, 0.01)]), ManeuverLimits(0.25, INF, 150))
    assert again == verdict and hash(again) == hash(verdict)
    with pytest.raises(ValueError, match="^initial_mass is required when thruster is given"):
        ManeuverPlanFeasibility.evaluate(plan([(0, 0.1)]), ManeuverLimits(1, 1, 1), Thruster("t", 1.0, 200.0))
    with pytest.raises(TypeError, match="initial_mass"):
        ManeuverPlanFeasibility.evaluate(plan([(0, 0.1)]), ManeuverLimits(1, 1, 1), None, "heavy")
    carried = plan([(0, 0.1)]).with_feasibility(verdict)
    assert carried.feasibility == verdict and carried != plan([(0, 0.1)])
    assert hash(carried) == hash(plan([(0, 0.1)]))
