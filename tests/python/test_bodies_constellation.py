"""Constellation from Python: the mapping of members, the cache window, state queries, pair screening."""
import logging
import threading
import time
from itertools import combinations
from pathlib import Path

import pytest

import _fixture_data
from tarvelo import bodies, catalogs, elements, events
from tarvelo.enums import DevicePreference, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
SUBSET = (Path(__file__).resolve().parents[1] / "data" / "constellation" / "screening_subset.txt").read_text().splitlines()


def tle(index):
    return elements.TLE(SUBSET[3 * index + 1], SUBSET[3 * index + 2])


def later(epoch, seconds):
    return epoch + TimeSpan.from_seconds(seconds)


def starlinks(n):
    catalog = catalogs.TLECatalog("train")
    for i in range(n):
        catalog.add_tle(tle(i))
    return bodies.Constellation.from_tle_catalog(catalog)


def test_mapping_of_members_is_keyed_by_exact_text_and_copies_values():
    c = bodies.Constellation()
    assert (len(c), c.count, c.keys(), c.name, c.ephemeris_cache_start) == (0, 0, [], None, None)
    assert bodies.Constellation("").name == "" and bodies.Constellation(name="x").name == "x"
    with pytest.raises(TypeError, match="argument 'name'"):
        bodies.Constellation(3)
    s = bodies.Satellite.from_tle(tle(0)).with_id("B")
    c["b"] = s
    c.add_satellite("a", s)
    c.add_satellite(satellite_id="ab", satellite=s)
    c["b"] = s
    assert c.keys() == list(c) == ["a", "ab", "b"] and len(c) == c.count == 3
    assert "a" in c and "A" not in c
    s.id = "changed"
    got = c["a"]
    assert got.id == "B" and got is not c["a"]
    got.id = "also changed"
    assert c.get_satellite("a").id == "B"
    for key in c:  # removal while iterating leaves the loop's ids alone
        c.remove_satellite("b")
    assert c.keys() == ["a", "ab"]
    with pytest.raises(KeyError) as missing:
        c["zz"]
    assert missing.value.args == ("zz",)
    with pytest.raises(KeyError):
        del c["zz"]
    assert c.get_satellite("zz") is None and c.remove_satellite("zz") is None
    assert c.remove_satellite("ab").id == "B" and "ab" not in c
    del c["a"]
    assert len(c) == 0
    for call, name in [(lambda: 1 in c, "satellite_id"), (lambda: c[1], "satellite_id"),
                       (lambda: c.add_satellite("a", "sat"), "satellite"), (lambda: c.__setitem__("a", 5), "satellite"),
                       (lambda: c.get_satellite(None), "satellite_id"),
                       (lambda: bodies.Constellation.from_tle_catalog({}), "catalog")]:
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            call()
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del c.name


def test_from_tle_catalog_keys_members_by_catalogue_key():
    catalog = catalogs.TLECatalog("train")
    for i in range(3):
        catalog.add_tle(tle(i))
    c = bodies.Constellation.from_tle_catalog(catalog)
    assert c.name == "train" and c.keys() == catalog.keys() == ["48428", "48429", "48430"]
    assert [c[k].id for k in c] == c.keys() and len(catalog) == 3
    assert len(bodies.Constellation.from_tle_catalog(catalogs.TLECatalog())) == 0


def test_cache_window_follows_caching_setters_and_membership():
    c = starlinks(3)
    start = tle(0).epoch
    end = later(start, 600.0)
    assert c.get_ephemeris_positions("48428") is None and c.get_ephemeris_positions("nope") is None
    c.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0))
    assert (c.ephemeris_cache_start, c.ephemeris_cache_end) == (start, end)
    positions = c.get_ephemeris_positions("48428")
    assert len(positions) == 33 and positions == c["48428"].ephemeris.positions
    assert len(c.get_ephemeris_velocities("48428")) == 33 and c.get_ephemeris_epochs("48428")[-1] == end
    copy = c.with_ephemeris_cache_range(start, later(start, 60.0))
    assert (copy.ephemeris_cache_end, c.ephemeris_cache_end, copy.keys()) == (later(start, 60.0), end, c.keys())
    c.name = "renamed"
    c.remove_satellite("nope")
    assert c.ephemeris_cache_end == end
    c.remove_satellite("48430")
    assert c.ephemeris_cache_start is None and c.get_ephemeris_positions("48428") == positions
    c.set_ephemeris_cache_grid(start, end, TimeSpan.from_seconds(60.0))
    assert c.ephemeris_cache_end == end
    c.clear_ephemeris_cache()
    assert c.ephemeris_cache_start is None and c.get_ephemeris_positions("48428") is None
    with pytest.raises(TypeError, match="argument 'device'"):
        c.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0), device=None)
    with pytest.raises(TypeError, match="argument 'step'"):
        c.cache_ephemeris(start, end, 60.0)
    empty = bodies.Constellation()
    assert empty.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0), device=DevicePreference.CPU) is None
    assert empty.ephemeris_cache_end == end


def test_failing_member_is_skipped_or_purged(caplog):
    c = starlinks(2)
    c["empty"] = bodies.Satellite()
    start = tle(0).epoch
    end = later(start, 300.0)
    states = c.get_states_at_epoch(start)
    assert sorted(states) == ["48428", "48429"]
    assert sorted(c.get_ephemeris(start, end, TimeSpan.from_seconds(60.0))) == ["48428", "48429"]
    c.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0))
    assert "empty" in c
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        c.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0), True)
    assert "empty" not in c
    # The removed members are named, the first five of them.
    for i in range(6):
        c[f"empty{i}"] = bodies.Satellite()
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        c.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0), True)
    removed = [r.getMessage() for r in caplog.records if r.getMessage().startswith("Removed")]
    assert removed == ["Removed 1 satellites whose propagation failed: empty",
                       "Removed 6 satellites whose propagation failed: empty0, empty1, empty2, empty3, empty4, ..."]


def test_states_at_epoch_as_mapping_and_columns():
    c = starlinks(4)
    epoch = later(tle(0).epoch, 120.0)
    states = c.get_states_at_epoch(epoch)
    member = c["48429"].get_state_at_epoch(epoch)
    assert states["48429"].position.distance(member.position) < 1e-6
    teme = c.get_states_at_epoch(epoch, ReferenceFrame.TEME)
    assert all(teme[k].position.distance(states[k].position) < 1e-9 for k in states)
    ids, flat = c.get_states_at_epoch_columns(epoch=epoch)
    assert ids == sorted(states) and len(flat) == 6 * len(ids)
    for i, key in enumerate(ids):
        s = states[key]
        assert flat[6 * i:6 * i + 6] == [s.position.x, s.position.y, s.position.z,
                                         s.velocity.x, s.velocity.y, s.velocity.z]
    with pytest.raises(ValueError, match="^TEMEFrameTransform missing EOP data: Stale or limited finals data"):
        c.get_states_at_epoch_columns(epoch, ReferenceFrame.ITRF)
    with pytest.raises(ValueError, match="TEMEFrameTransform does not support target frame"):
        c.get_states_at_epoch(epoch, ReferenceFrame.RIC)
    with pytest.raises(TypeError, match="argument 'epoch'"):
        c.get_states_at_epoch(60000.0)


def test_get_ephemeris_serves_a_covering_cache_whole():
    c = starlinks(2)
    start = tle(0).epoch
    c.cache_ephemeris(start, later(start, 900.0), TimeSpan.from_seconds(60.0))
    served = c.get_ephemeris(later(start, 120.0), later(start, 300.0), TimeSpan.from_seconds(30.0))
    assert sorted(served) == c.keys() and served["48428"].positions == c.get_ephemeris_positions("48428")
    assert bodies.Constellation().get_ephemeris(start, later(start, 60.0), TimeSpan.from_seconds(30.0)) == {}


def test_plot_rows_stay_inside_the_window_of_a_wider_cache():
    line1 = SUBSET[1][:18] + "16350.50000000" + SUBSET[1][32:]  # within the fixture's Earth-orientation table
    member = bodies.Satellite.from_tle(elements.TLE(line1, SUBSET[2]))
    epoch = member.tle.epoch
    c = bodies.Constellation()
    c["leo"] = member
    c.cache_ephemeris(epoch, later(epoch, 900.0), TimeSpan.from_seconds(60.0))
    plots = c.get_plot_data(later(epoch, 120.0), later(epoch, 300.0), TimeSpan.from_seconds(60.0))
    assert list(plots) == ["leo"]
    assert plots["leo"].epochs == [later(epoch, t).to_iso() for t in (120, 180, 240, 300)]


def test_report_grids_a_caller_cannot_mean_are_refused_before_any_member_is_touched():
    # An end at the last representable epoch: the grids never finished and the process aborted.
    line1 = SUBSET[1][:18] + "16350.50000000" + SUBSET[1][32:]  # within the fixture's Earth-orientation table
    member = bodies.Satellite.from_tle(elements.TLE(line1, SUBSET[2]))
    start = member.tle.epoch
    c = bodies.Constellation()
    c["leo"] = member
    c["numerical"] = member.with_cartesian_state(member.get_state_at_epoch(start))
    last = ModifiedJulianDate(10**15, 0, TimeSystem.UTC)
    minute = TimeSpan.from_seconds(60.0)
    for call in (c.get_ephemeris, c.get_plot_data):
        with pytest.raises(ValueError, match=r"^step 60 s from .* makes more than 4194304 epochs$"):
            call(start, last, minute)
    # Plot rows a nanosecond apart over a cached window are refused too. (The numerical member reads the Sun
    # table, which this process lacks for the date: caching it would raise that table's error.)
    c.remove_satellite("numerical")
    c.cache_ephemeris(start, later(start, 600.0), minute)
    with pytest.raises(ValueError, match=r"^step 0\.000000001 s from "):
        c.get_plot_data(start, later(start, 600.0), TimeSpan(0, 1))
    assert c.ephemeris_cache_end == later(start, 600.0)


def test_close_approach_screen_agrees_with_the_satellite_pairs():
    c = starlinks(6)
    start = later(tle(0).epoch, 3600.0)
    end = later(start, 3 * 3600.0)
    threshold = 150.0
    report = c.get_ca_report_vs_many(start, end, threshold)
    assert isinstance(report, events.CloseApproachReport)
    screened = {(p, s): d for p, s, d in zip(report.primary_ids, report.secondary_ids, report.distances)}
    expected = {}
    for a, b in combinations(c.keys(), 2):
        approach = c[a].get_close_approach(c[b], start, end, threshold)
        if approach is not None:
            expected[(a, b)] = approach.distance
    assert expected and screened.keys() == expected.keys()
    for pair, distance in expected.items():
        assert screened[pair] == pytest.approx(distance, abs=0.05)
    assert c.ephemeris_cache_start == start  # the screen cached the window for reuse
    alone = bodies.Constellation()
    alone["x"] = c["48428"]
    across = c.get_ca_report_vs_many(start, end, threshold, other=alone, device=DevicePreference.CPU)
    assert all(s == "x" for s in across.secondary_ids) and "x" not in c
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        c.get_ca_report_vs_many(start, end, threshold, c)
    with pytest.raises(TypeError, match="argument 'distance_threshold'"):
        c.get_ca_report_vs_many(start, end, "far")
    with pytest.raises(TypeError, match="argument 'other'"):
        c.get_ca_report_vs_many(start, end, threshold, other=c["48428"])
    near = c.get_proximity_report_vs_many(start, end, 10000.0)
    assert len(near) == 15


def test_single_target_screens_match_the_pair_and_keep_the_built_arc():
    c = starlinks(4)
    start = later(tle(0).epoch, 3600.0)
    end = later(start, 3 * 3600.0)
    target = bodies.Satellite.from_tle(tle(5))
    expected = {k: c[k].get_close_approach(target, start, end, 150.0) for k in c}
    report = c.get_ca_report_vs_one(target, start, end, 150.0)
    assert target.ephemeris is not None  # the arc the screen built is kept for reuse
    got = dict(zip(report.primary_ids, report.distances))
    assert got.keys() == {k for k, a in expected.items() if a is not None}
    for key, distance in got.items():
        assert distance == pytest.approx(expected[key].distance, abs=0.05)
    near = c.get_proximity_report_vs_one(other=target, start=start, end=end, distance_threshold=10000.0)
    assert len(near) == 4
    with pytest.raises(TypeError, match="argument 'other'"):
        c.get_ca_report_vs_one("48428", start, end, 150.0)
    with pytest.raises(TypeError, match="argument 'device'"):
        c.get_ca_report_vs_one(target, start, end, 150.0, None)


def test_maneuver_screen_pairs_members_by_key():
    c = starlinks(3)
    start = later(tle(0).epoch, 3600.0)
    end = later(start, 1800.0)
    future = bodies.Constellation()
    future["48428"] = c["48428"]
    report = c.get_maneuver_events(future, start, end, 10.0, 0.1)
    assert (report.maneuvers, report.start, report.end, report.distance_threshold) == ([], start, end, 10.0)
    assert future.ephemeris_cache_start is None  # screened on a copy
    with pytest.raises(TypeError, match="argument 'future_sats'"):
        c.get_maneuver_events(c["48428"], start, end, 10.0, 0.1)
    # The constellation as its own future: every member against itself, which never moved.
    assert c.get_maneuver_events(c, start, end, 10.0, 0.1).maneuvers == []
    assert c.get_maneuver_events(future_sats=c, start=start, end=end, distance_threshold=10.0,
                                 velocity_threshold=0.1).maneuvers == []


# The end, written in TDB, is 69 s before the UTC start although its day and nanosecond fields
# are later: each call compares the instants and refuses the window.
INVERTED_ACROSS_TIME_SYSTEMS = [
    pytest.param(lambda c, s, start, end: c.get_ca_report_vs_many(start, end, 1.0), "is before start", id="vs-many"),
    pytest.param(lambda c, s, start, end: c.get_ca_report_vs_one(s, start, end, 1.0), "is before start", id="vs-one"),
    pytest.param(lambda c, s, start, end: c.get_proximity_report_vs_many(start, end, 1.0), "is before start",
                 id="proximity-vs-many"),
    pytest.param(lambda c, s, start, end: s.get_close_approach(c["48429"], start, end, 1.0), "is before start",
                 id="satellite-close-approach"),
    pytest.param(lambda c, s, start, end: s.get_proximity_report(c["48429"], start, end, 1.0), "is before start",
                 id="satellite-proximity"),
    pytest.param(lambda c, s, start, end: c.get_ephemeris(start, end, TimeSpan.from_seconds(60.0)),
                 "is before start", id="ephemeris"),
    pytest.param(lambda c, s, start, end: c.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0)),
                 "is before start", id="cache"),
    pytest.param(lambda c, s, start, end: s.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0)),
                 "^Integrator step size .* is not valid$", id="satellite-cache"),
]


@pytest.mark.parametrize("call, message", INVERTED_ACROSS_TIME_SYSTEMS)
def test_a_window_ending_before_its_start_in_another_time_system_is_refused(call, message):
    c = starlinks(3)
    start = later(tle(0).epoch, 3600.0)
    end = start.to_system(TimeSystem.TDB) - TimeSpan.from_seconds(69.0)
    assert (end.days, end.nanoseconds) > (start.days, start.nanoseconds)
    with pytest.raises(ValueError, match=message):
        call(c, c["48428"], start, end)


# A TDB start and a UTC end 30 s later, whose fields are 39 s earlier: the grid walks the instants
# and ends on the end written in TDB.
@pytest.mark.parametrize("call", [
    pytest.param(lambda c, start, end, step: c.get_ephemeris(start, end, step)["48428"], id="constellation"),
    pytest.param(lambda c, start, end, step: c["48428"].cache_ephemeris(start, end, step), id="satellite"),
])
def test_a_grid_walks_to_an_end_in_another_time_system(call):
    start = later(tle(0).epoch, 3600.0).to_system(TimeSystem.TDB)
    end = later(tle(0).epoch, 3630.0)
    assert (end.days, end.nanoseconds) < (start.days, start.nanoseconds)
    arc = call(starlinks(2), start, end, TimeSpan.from_seconds(10.0))
    assert arc.number_of_states == 4
    assert arc.get_epoch_range() == (start, end.to_system(TimeSystem.TDB))


def attempts_during(call, attempt, seconds=1.0):
    """Runs `call` over and over on another thread while this one runs `attempt`: the texts of
    the RuntimeErrors `attempt` raised, and how many attempts succeeded."""
    stop, failures = threading.Event(), []

    def worker():
        try:
            while not stop.is_set():
                call()
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    thread = threading.Thread(target=worker)
    thread.start()
    refused, succeeded = [], 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and len(refused) < 20:
        try:
            attempt()
            succeeded += 1
        except RuntimeError as error:
            refused.append(str(error))
    stop.set()
    thread.join()
    assert not failures
    return refused, succeeded


def test_a_screen_in_progress_holds_the_constellation_against_other_threads():
    c = starlinks(20)
    start = later(tle(0).epoch, 3600.0)
    end = later(start, 3 * 3600.0)
    target = bodies.Satellite.from_tle(tle(25))
    member = c["48428"]

    # All-pairs screening borrows exclusively (it may re-cache): even a read is refused.
    refused, _ = attempts_during(lambda: c.get_ca_report_vs_many(start, end, 150.0), c.keys)
    assert refused and set(refused) == {"Already mutably borrowed"}
    # Single-target screening only reads: other reads go on, changes are refused.
    refused, succeeded = attempts_during(lambda: c.get_ca_report_vs_one(target, start, end, 150.0), c.keys)
    assert not refused and succeeded
    refused, _ = attempts_during(
        lambda: c.get_ca_report_vs_one(target, start, end, 150.0), lambda: c.add_satellite("extra", member)
    )
    assert refused and set(refused) == {"Already borrowed"}
    c["extra"] = member  # nothing stays borrowed
    assert "extra" in c


def test_every_device_screens_on_the_cpu_without_a_gpu_screen():
    start = later(tle(0).epoch, 3600.0)
    end = later(start, 3 * 3600.0)
    target = bodies.Satellite.from_tle(tle(5))

    def rows(report):
        return list(zip(report.primary_ids, report.secondary_ids, report.distances))

    c = starlinks(6)
    on_cpu = rows(c.get_ca_report_vs_many(start, end, 150.0))
    vs_one_on_cpu = rows(c.get_ca_report_vs_one(target, start, end, 150.0))
    assert on_cpu and vs_one_on_cpu
    for device in (DevicePreference.GPU, DevicePreference.Auto):
        # The cache already serves the window, so only the screen itself sees the device.
        assert rows(c.get_ca_report_vs_many(start, end, 150.0, device=device)) == on_cpu
        assert rows(c.get_ca_report_vs_one(target, start, end, 150.0, device)) == vs_one_on_cpu
        assert len(c) == 6
    # Without a cache covering the window, Auto and GPU re-cache where they can (here on the CPU):
    # no member is lost for want of a GPU, and the approaches are the same.
    for device in (DevicePreference.Auto, DevicePreference.GPU):
        fresh = starlinks(6)
        assert rows(fresh.get_ca_report_vs_many(start, end, 150.0, device=device)) == on_cpu
        assert len(fresh) == 6


def test_explicit_gpu_cache_fill_without_a_gpu_raises_the_reason_and_caches_nothing():
    # The Python tests allow no software adapter, so only a machine with a real GPU caches here.
    c = starlinks(2)
    start = tle(0).epoch
    end, step = later(start, 600.0), TimeSpan.from_seconds(60.0)
    try:
        c.cache_ephemeris(start, end, step, device=DevicePreference.GPU)
        pytest.skip("a GPU serves this process")
    except RuntimeError as error:
        assert str(error).startswith("No GPU is available for propagation: ")
    assert all(c[key].ephemeris is None for key in c.keys()) and len(c) == 2
    c.cache_ephemeris(start, end, step, device=DevicePreference.Auto)
    assert all(c[key].ephemeris is not None for key in c.keys())


def test_refused_cache_fill_raises_and_keeps_the_recorded_window():
    c = bodies.Constellation()
    for k in range(2000):
        c[str(k)] = bodies.Satellite.from_tle(tle(0))
    start = tle(0).epoch
    c.cache_ephemeris(start, later(start, 600.0), TimeSpan.from_seconds(60.0))
    # A day at 25 ms: 3.5 million epochs for each of 2000 members, over 300 GB of states.
    with pytest.raises(ValueError, match="GiB"):
        c.cache_ephemeris(start, later(start, 86400.0), TimeSpan.from_seconds(0.025), True)
    with pytest.raises(ValueError, match=r"^step 0\.000000001 s from .* makes more than 4194304 epochs$"):
        c.cache_ephemeris(start, later(start, 86400.0), TimeSpan(0, 1), True)
    assert c.ephemeris_cache_end == later(start, 600.0) and len(c.keys()) == 2000
