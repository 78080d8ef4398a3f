"""Screen, burn, rescreen: a burn (impulsive, finite, in a trial flight) or a separation on a member that a
screen or its own cache_ephemeris cached at 300 s starts from the satellite's own propagator at the burn epoch,
so every state, and the rescreen of the fleet, equals what the same burn on an uncached copy gives."""
import math
from pathlib import Path

import pytest

import _fixture_data
from _launch_fixture import sun_and_moon  # noqa: F401 (the integrated burned copies read them)
from tarvelo import bodies, elements, propagation
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

SUBSET = Path(__file__).resolve().parents[1] / "data" / "constellation" / "screening_subset.txt"


def catalogue():
    """The 50 real element sets of the screening subset (catalogue of 2021-05-29), their epochs moved back by the
    same 134 days and four years (day 149 of 2021 to day 15 of 2017) into the fixture tables, which the burned,
    integrated members read: the sets keep their geometry relative to each other."""
    lines = SUBSET.read_text().splitlines()
    sets = {}
    for name, one, two in zip(lines[0::3], lines[1::3], lines[2::3]):
        day = int(one[20:23]) - 134
        assert one[18:20] == "21" and day > 0
        sets[one[2:7].strip()] = (_fixture_data.with_checksum(f"{one[:18]}17{day:03d}{one[23:]}"), two, name[2:].strip())
    return sets


SETS = catalogue()
T0 = ModifiedJulianDate(57768, 21_600_000_000_000, TimeSystem.UTC)  # 2017-01-15T06:00, the sets' day
END = T0 + TimeSpan.from_seconds(6 * 3600.0)
BURN = T0 + TimeSpan.from_seconds(1234.5)  # between two 300 s knots
BURNED = "48440"  # a Starlink of 2021-040 still in its launch train: its neighbours pass within tens of km
THRESHOLD = 60.0  # km


def satellite(key):
    return bodies.Satellite.from_tle(elements.TLE(*SETS[key]))


def with_thruster(s):
    s.dry_mass = 250.0
    s.add_tank(bodies.Tank("xenon", 10.0))
    s.add_thruster(bodies.Thruster("hall", 0.5, 1500.0).with_connection(bodies.TankConnection("xenon", 1.0)))
    return s


def along(seconds=0.0):
    return propagation.Maneuver(BURN + TimeSpan.from_seconds(seconds), elements.CartesianVector(0.0, 1.0, 0.0),
                                ReferenceFrame.RIC, 0.0003)


# Each way an operator flies a satellite off its element set; each returns the states it produced.
FLIGHTS = {
    "impulsive": lambda s: [s.execute_maneuver(along()).state],
    "finite": lambda s: list(with_thruster(s).execute_maneuver(along(), "hall").burn_states),
    "trial flight": lambda s: [s.trial_flight(
        [propagation.TrialBurn.impulsive(BURN, elements.CartesianVector(0.0001, -0.0002, 0.0001))],
        BURN + TimeSpan.from_seconds(120.0), ReferenceFrame.TEME).arrival_state],
    "separation": lambda s: [s.separate(BURN, elements.CartesianVector(0.0, 0.0005, 0.0), 100.0, "child")
                             .parent_state_at_separation],
}


def vectors(state):
    return [state.position.x, state.position.y, state.position.z,
            state.velocity.x, state.velocity.y, state.velocity.z]


@pytest.mark.parametrize("cached_by", ["screen", "cache_ephemeris"])
@pytest.mark.parametrize("flight", FLIGHTS)
def test_a_flight_from_a_cached_member_starts_from_its_propagator(flight, cached_by):
    if cached_by == "screen":
        fleet = bodies.Constellation()
        for key in (BURNED, "48441", "48442"):
            fleet[key] = satellite(key)
        fleet.get_ca_report_vs_many(T0, END, THRESHOLD)
        flown = fleet[BURNED]
    else:
        flown = satellite(BURNED)
        flown.cache_ephemeris(T0, END, TimeSpan.from_seconds(300.0))
    assert flown.ephemeris is not None
    cached = FLIGHTS[flight](flown)
    uncached = FLIGHTS[flight](satellite(BURNED))
    assert [vectors(s) for s in cached] == [vectors(s) for s in uncached]


def rows(report):
    return {(a, b): (round(d, 9), e) for a, b, d, e in
            zip(report.primary_ids, report.secondary_ids, report.distances, report.epochs)}


def screened_fleet():
    fleet = bodies.Constellation()
    for key in SETS:
        fleet[key] = satellite(key)
    return fleet, rows(fleet.get_ca_report_vs_many(T0, END, THRESHOLD))


def test_screen_burn_rescreen_gives_the_uncached_answer():
    fleet, before = screened_fleet()
    assert any(BURNED in pair for pair in before), "the burned member has neighbours to miss"
    burned = fleet[BURNED]
    assert burned.ephemeris is not None  # the screen's cache
    burned.execute_maneuver(along())
    fleet[BURNED] = burned
    # The same burn on a copy that was never cached, put in a fleet screened the same way.
    oracle, _ = screened_fleet()
    alone = satellite(BURNED)
    alone.execute_maneuver(along())
    oracle[BURNED] = alone

    after = rows(fleet.get_ca_report_vs_many(T0, END, THRESHOLD))
    assert after == rows(oracle.get_ca_report_vs_many(T0, END, THRESHOLD))
    moved = {pair for pair in after if BURNED in pair}
    assert moved and all(after[pair] != before.get(pair) for pair in moved)
