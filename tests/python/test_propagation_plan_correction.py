"""Chief arcs and the plan corrector from Python: copies, lookups, texts and refusals. Correction against
truth is checked where the force model can be set (tests/cpp/targeting/plan_corrector_test.cpp)."""
import math
from pathlib import Path

import pytest

from tarvelo import bodies
from tarvelo.elements import TLE, CartesianState, CartesianVector, RelativeWaypointTarget
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.propagation import ChiefArc, ClohessyWiltshireModel, ManeuverPlanAssembler, ManeuverPlanCorrector
from tarvelo.time import ModifiedJulianDate, TimeSpan

LINES = (Path(__file__).resolve().parents[1] / "data" / "satellite" / "starlink_pair.tle").read_text().splitlines()
ELEMENT_SET = TLE(LINES[1], LINES[2])
T0 = ELEMENT_SET.epoch


def later(seconds, start=T0):
    return start + TimeSpan.from_seconds(seconds)


def chief():
    return bodies.Satellite.from_tle(ELEMENT_SET)


def test_chief_arc_propagates_each_distinct_epoch_once():
    t1, t2 = later(60.0), later(600.0)
    arc = ChiefArc.build(chief(), [t2, t1, t2, t1])
    assert arc.epochs == [t1, t2] and arc.propagation_count == 2
    assert repr(arc) == "ChiefArc(epochs=2, propagation_count=2)"
    state = chief().get_state_at_epoch(t2)
    assert arc.get_state_at_epoch(t2).position.as_tuple() == state.position.as_tuple()
    radial = arc.to_inertial(t2, CartesianVector(1, 0, 0))
    r = state.position
    assert radial.as_tuple() == pytest.approx((r.x / r.magnitude, r.y / r.magnitude, r.z / r.magnitude), abs=1e-15)
    assert arc.to_inertial(later(300.0), CartesianVector(1, 0, 0)) is None
    assert arc.get_state_at_epoch(ModifiedJulianDate(t1.days, t1.nanoseconds, TimeSystem.TAI)) is None
    empty = ChiefArc.build(chief(), [])
    assert empty.epochs == [] and empty.propagation_count == 0 and empty.to_inertial(t1, radial) is None
    with pytest.raises(TypeError):
        ChiefArc()
    with pytest.raises(TypeError, match="epochs"):
        ChiefArc.build(chief(), "t1")


def assembler(burns):
    n = ClohessyWiltshireModel.from_semi_major_axis(6928.0, 398600.4418)
    state = CartesianState(T0, ReferenceFrame.RIC, CartesianVector(0.3, -2.0, 0.1), CartesianVector(0, 0, 0))
    return ManeuverPlanAssembler(n, state, burns, RelativeWaypointTarget(CartesianVector(0, -0.5, 0)), later(2000.0))


def test_corrector_construction_and_refusals():
    corrector = ManeuverPlanCorrector(assembler([T0, later(700.0)]), chief(), chief())
    assert repr(corrector) == "ManeuverPlanCorrector(burn_count=2, chief_propagations=3)"
    assert corrector.chief_arc.propagation_count == 3 and corrector.assembler.burn_epochs == [T0, later(700.0)]
    with pytest.raises(ValueError, match="^the satellite carries no thruster named main; name one it carries$"):
        corrector.with_thruster("main")
    with pytest.raises(RuntimeError, match=r"^the corrector was still converging at inf× the target's tolerance when "
                                           r"it reached its 0-iteration limit; raise the limit$"):
        corrector.with_maximum_iterations(0).correct()
    with pytest.raises(OverflowError):
        corrector.with_maximum_iterations(-1)
    with pytest.raises(ValueError, match="^the burn schedule is empty"):
        ManeuverPlanCorrector(assembler([]), chief(), chief())
    with pytest.raises(ValueError, match="^burn 0 falls 1.000000 s outside"):
        ManeuverPlanCorrector(assembler([later(-1.0)]), chief(), chief()).correct()
    with pytest.raises(TypeError, match="chaser"):
        ManeuverPlanCorrector(assembler([T0]), None, chief())
    assert corrector.chief_arc.propagation_count == 3
