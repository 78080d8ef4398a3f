"""A NaN duration is refused, not taken as 0 s. TimeSpan.from_seconds(nan) keeps its own rule (the
zero span), but every scheduling, coverage and planning argument that is a duration refuses it,
naming itself: a NaN dwell was once scheduled as a 0 s look."""
import math

import pytest

import _fixture_data
from tarvelo import bodies, elements, propagation
from tarvelo.enums import ManeuverObjective, ReferenceFrame, SDAMissionEffect, SensorTaskType, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)
END = T0 + TimeSpan.from_seconds(3600.0)
NAN = TimeSpan.from_seconds(math.nan)
SECOND = TimeSpan.from_seconds(1.0)
SITE = elements.GeodeticPosition(0.0, 0.0, 0.0)
TLE = ("1 25544U 98067A   17015.07106325  .00000442  00000-0  16218-4 0  9993",
       "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635")


def leo():
    return bodies.Satellite.from_tle(elements.TLE(*TLE))


def circular(in_track):
    r, v = 6900.0, math.sqrt(398600.4418 / 6900.0)
    state = elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(r, in_track, 0.0),
                                    elements.CartesianVector(0.0, v, 0.0))
    return bodies.Satellite().with_cartesian_state(state)


def rpo_planner():
    profile = propagation.RPOProfile(5.0, T0 + TimeSpan.from_seconds(6 * 3600))
    return propagation.RPOPlanner(circular(-3.0), circular(0.0), profile, ManeuverObjective.MINIMUM_DELTA_V)


def set_minimum_duration(gates):
    gates.minimum_duration = NAN


WAYPOINT = propagation.InspectionWaypoint(elements.CartesianVector(0.0, 1.0, 0.0))

CALLS = [
    ("duration", lambda: SensorTaskType.Dwell(NAN)),
    ("revisit_interval", lambda: SensorTaskType.Dwell(SECOND, NAN)),
    ("revisit_interval", lambda: SensorTaskType.Sample.with_revisit_interval(NAN)),
    ("window", lambda: SensorTaskType.TimeSearch(NAN)),
    ("dwell_duration", lambda: SDAMissionEffect.ThreatAssessment(SECOND, NAN)),
    ("required_arc", lambda: SDAMissionEffect.Characterization(NAN)),
    ("minimum_duration", lambda: bodies.SensorConstraints(minimum_duration=NAN)),
    ("value", lambda: setattr(bodies.SensorConstraints(), "minimum_duration", NAN)),
    ("step", lambda: leo().get_coverage_grid(bodies.Sensor(), [SITE], T0, END, NAN)),
    ("step", lambda: leo().optimize_sensor_locations([bodies.Sensor()], [SITE], T0, END, NAN)),
    ("min_duration", lambda: leo().get_horizon_access_report([SITE], T0, END, 0.0, NAN)),
    ("min_duration", lambda: SITE.get_horizon_access_report(leo(), T0, END, 0.0, NAN)),
    ("dwell", lambda: WAYPOINT.with_dwell(NAN)),
    ("scan_step", lambda: rpo_planner().with_scan_step(NAN)),
    ("arc_step", lambda: rpo_planner().with_arc_step(NAN)),
    ("value", lambda: set_minimum_duration(propagation.RPOConstraints())),
    ("hold_duration", lambda: propagation.PerchParameters(2.0, NAN)),
    ("offset", lambda: propagation.BurnScheduleTemplate.node_to_node(NAN)),
]


@pytest.mark.parametrize("name, call", CALLS, ids=[f"{k}-{name}" for k, (name, _) in enumerate(CALLS)])
def test_a_nan_duration_is_refused_naming_it(name, call):
    with pytest.raises(ValueError, match=f"^{name} must be a number of seconds, got NaN$"):
        call()


def test_the_span_of_nan_seconds_stays_zero_and_a_true_zero_is_not_refused():
    assert repr(NAN) == "TimeSpan(days=0, nanoseconds=0)" and NAN.in_seconds() == 0.0
    for unit in (TimeSpan.from_days, TimeSpan.from_hours, TimeSpan.from_minutes):
        assert unit(math.nan).in_seconds() == 0.0
    zero = TimeSpan(0, 0)
    assert SensorTaskType.Dwell(zero).get_duration().in_seconds() == 0.0
    assert WAYPOINT.with_dwell(zero).dwell.in_seconds() == 300.0  # not positive: ignored, as documented
