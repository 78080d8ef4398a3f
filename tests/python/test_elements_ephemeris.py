"""The Ephemeris handle: construction, ordered insertion, grid upkeep, copies and lookups."""
import copy
import math

import pytest

import _fixture_data

_fixture_data.install()

from tarvelo import elements, enums, time  # noqa: E402

UTC = enums.TimeSystem.UTC
DAY = 57753  # inside the fixture Earth-orientation tables


def state(seconds, frame=enums.ReferenceFrame.TEME, system=UTC, velocity=True, radius=7000.0):
    epoch = time.ModifiedJulianDate(DAY, int(seconds * 1e9), system)
    angle = seconds * 7.5 / 7000.0
    position = elements.CartesianVector(radius * math.cos(angle), radius * math.sin(angle), 0.0)
    v = elements.CartesianVector(-7.5 * math.sin(angle), 7.5 * math.cos(angle), 0.0) if velocity else None
    return elements.CartesianState(epoch, frame, position, v)


def test_construction_and_conversion():
    eph = elements.Ephemeris("SAT", state(0))
    assert eph.norad_id == 99999 and eph.number_of_states == 1
    assert eph.radius_bounds() == pytest.approx((7000.0, 7000.0))
    ric = elements.Ephemeris("SAT", state(0, enums.ReferenceFrame.RIC))
    assert ric.get_states()[0].reference_frame == enums.ReferenceFrame.RIC
    itrf = elements.Ephemeris("SAT", state(0, enums.ReferenceFrame.ITRF), norad_id=25544)
    assert itrf.get_states()[0].reference_frame == enums.ReferenceFrame.TEME
    assert itrf.norad_id == 25544
    with pytest.raises(OverflowError):
        elements.Ephemeris("SAT", state(0), norad_id=2**31)
    half = elements.Ephemeris("SAT", elements.CartesianState(time.ModifiedJulianDate(60000, 43_200_000_000_000, UTC),
                                                             enums.ReferenceFrame.RIC, elements.CartesianVector(1, 0, 0),
                                                             None))
    assert half.epochs_days == [60000.5]


def test_insertion_replacement_and_grid():
    eph = elements.Ephemeris("SAT", state(0))
    for seconds in (120, 60, 180):
        eph.add_state(state(seconds))
    assert [e.nanoseconds // 10**9 for e in eph.epochs] == [0, 60, 120, 180]
    eph.add_state(state(60, radius=8000.0))
    assert eph.number_of_states == 4
    assert eph.radius_bounds() == pytest.approx((7000.0, 8000.0))
    tai = state(60, system=enums.TimeSystem.TAI)
    eph.add_state(tai)
    assert eph.number_of_states == 5  # ordered by raw fields, not by the instant
    eph2 = elements.Ephemeris.from_teme_states("SAT", [state(0), state(60), state(120)])
    eph2.add_state(state(150))
    eph2.add_state(state(210))
    eph2.finalize_uniform_grid()
    assert eph2.get_state_at_epoch(time.ModifiedJulianDate(DAY + 1, 0, UTC)).epoch.nanoseconds == 210 * 10**9
    with pytest.raises(ValueError, match="^cannot build an ephemeris from an empty state list$"):
        elements.Ephemeris.from_teme_states("SAT", [])
    with pytest.raises(TypeError):
        elements.Ephemeris.from_teme_states("SAT", "not states")


def test_states_out_of_time_order_are_refused():
    # Rows [2, 0, 3, 1] of a one-minute grid: accepted, they interpolated hundreds of km off.
    rows = [state(60 * k) for k in (2, 0, 3, 1)]
    with pytest.raises(ValueError, match=r"^Ephemeris states must be in strictly increasing time order: state 1 at "
                                         r"2016-12-31T00:00:00\.000000000Z is not after state 0 at "
                                         r"2016-12-31T00:02:00\.000000000Z$"):
        elements.Ephemeris.from_teme_states("SAT", rows)
    with pytest.raises(ValueError, match="state 1 at .* is not after state 0"):
        elements.Ephemeris.from_teme_states("SAT", [state(0), state(0)])


def test_push_coverage_and_velocities():
    eph = elements.Ephemeris("SAT", state(0))
    eph.push_teme_state(state(60, velocity=False))
    eph.push_teme_state(state(120))
    assert eph.radius_bounds() == pytest.approx((7000.0, 7000.0))
    v = eph.velocities
    assert all(math.isnan(x) for x in v[3:6]) and not math.isnan(v[6])
    first = time.ModifiedJulianDate(DAY, 0, UTC)
    last = time.ModifiedJulianDate(DAY, 120 * 10**9, UTC)
    assert eph.covers_epoch(last) and not eph.covers_epoch(time.ModifiedJulianDate(DAY, 121 * 10**9, UTC))
    assert eph.covers_range(last, first)
    assert eph.get_epoch_range()[1].nanoseconds == last.nanoseconds


def test_copies_share_until_changed_and_stitching():
    eph = elements.Ephemeris.from_teme_states("SAT", [state(s) for s in range(0, 300, 60)])
    shallow = copy.copy(eph)
    deep = copy.deepcopy(eph)
    shallow.add_state(state(600))
    assert eph.number_of_states == 5 and shallow.number_of_states == 6 and deep.number_of_states == 5
    later = elements.Ephemeris.from_teme_states("SAT", [state(s) for s in range(120, 600, 60)])
    a, b = eph.stitch(later), later.stitch(eph)
    assert a.number_of_states == b.number_of_states
    assert a.epochs_days == b.epochs_days
    apart = elements.Ephemeris.from_teme_states("SAT", [state(s) for s in range(900, 1200, 60)])
    with pytest.raises(ValueError, match="^Cannot stitch ephemerides: arcs are empty or do not overlap in time$"):
        eph.stitch(apart)


def test_stitching_arcs_in_two_time_systems_overlaps_their_instants():
    utc = elements.Ephemeris.from_teme_states("SAT", [state(s) for s in range(3600, 3841, 60)])

    def tdb(seconds):  # TDB runs about 69 s ahead of UTC here
        return elements.Ephemeris.from_teme_states("SAT", [state(s, system=enums.TimeSystem.TDB) for s in seconds])

    with pytest.raises(ValueError, match="do not overlap in time"):  # the fields overlap, the instants do not
        utc.stitch(tdb(range(3540, 3661, 60)))
    later = tdb(range(3900, 4141, 60))  # the fields do not overlap, the last 9 s of instants do
    start, end = utc.get_epoch_range()[0], later.get_epoch_range()[1]
    assert utc.stitch(later).get_epoch_range() == (start, end.to_system(UTC))  # in the first arc's time system
    assert later.stitch(utc).get_epoch_range() == (start.to_system(enums.TimeSystem.TDB), end)
