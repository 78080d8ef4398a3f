"""A decayed element set among healthy ones: caching, screening, ephemerides, correlation and association
leave it out and name it, and the healthy members keep the states the `sgp4` package gives them; a set
that decays inside the window is kept, and screened, up to its decay."""
import logging
import math
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from scipy.optimize import minimize_scalar
from sgp4.api import Satrec

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.elements import Tracklet
from tarvelo.enums import DevicePreference, ReferenceFrame, TimeSystem, TrackletModality
from tarvelo.estimation import Observation, ObservationCollection
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

# From the 2021-05-29 catalogue. COSMOS 1275 DEB (13455) is below one Earth radius from 1.4 days after its
# epoch on: the `sgp4` package gives error 6 at every epoch of the window.
SETS = {
    "13455": ("1 13455U 81053FB  21144.36896043  .24390215 -12843-5  44631-2 0  9996",
              "2 13455  82.8155 214.3512 0014830 284.3339  75.6310 16.32073157 48318"),
    "25544": ("1 25544U 98067A   21149.07106325  .00000442  00000-0  16218-4 0  9993",
              "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635"),
    "20580": ("1 20580U 90037B   21149.82056888  .00000463  00000-0  17026-4 0  9999",
              "2 20580  28.4688 188.3685 0002475 217.8059 305.2833 15.09649346508444"),
    "43226": ("1 43226U 18022A   21149.45480073  .00000090  00000-0  00000-0 0  9997",
              "2 43226   0.0425 251.2541 0000724 199.9090 182.5606  1.00271815 11915"),
}
DECAYED = "13455"
START = ModifiedJulianDate(59363, 43_200_000_000_000, TimeSystem.UTC)  # 2021-05-29T12:00
END = START + TimeSpan.from_seconds(3 * 3600.0)
STEP = TimeSpan.from_seconds(60.0)


def constellation():
    c = bodies.Constellation()
    for key, lines in SETS.items():
        c[key] = bodies.Satellite.from_tle(elements.TLE(*lines))
    return c


def oracle(key):
    """The `sgp4` package's TEME positions (km) on the window's grid, and whether any epoch failed."""
    satrec = Satrec.twoline2rv(*SETS[key])
    minutes = np.arange(0.0, 180.0 + 1e-9, 1.0)
    errors, positions, _ = satrec.sgp4_array(np.full(minutes.size, 2459363.5), 0.5 + minutes / 1440.0)
    return positions, bool(errors.any())


def test_the_oracle_sees_the_decay():
    assert [oracle(key)[1] for key in SETS] == [key == DECAYED for key in SETS]


def cached(c):
    c.cache_ephemeris(START, END, STEP, True, device=DevicePreference.CPU)
    return {key: np.reshape(c.get_ephemeris_positions(key), (-1, 3)) for key in c.keys()}


def screened(c):
    report = c.get_ca_report_vs_many(START, END, 3000.0, device=DevicePreference.CPU)
    assert report.close_approaches  # the healthy members still meet
    assert all(DECAYED not in (row.primary_id, row.secondary_id) for row in report.close_approaches)
    return {key: np.reshape(c.get_ephemeris_positions(key), (-1, 3)) for key in c.keys()}


def served(c):
    ephemerides = c.get_ephemeris(START, END, STEP)
    return {key: np.array([[s.position.x, s.position.y, s.position.z] for s in e.get_states()])
            for key, e in ephemerides.items()}


@pytest.mark.parametrize("call, purged", [(cached, True), (screened, True), (served, False)])
def test_a_decayed_member_is_left_out_and_named(caplog, call, purged):
    c = constellation()
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        states = call(c)
    assert sorted(states) == sorted(key for key in SETS if key != DECAYED)
    assert (DECAYED in c) is not purged
    removed = [r.getMessage() for r in caplog.records if r.getMessage().startswith("Removed")]
    assert removed == ([f"Removed 1 satellites whose propagation failed: {DECAYED}"] if purged else [])
    minutes = 5 if call is screened else 1  # the screening cache steps five minutes
    for key, positions in states.items():
        np.testing.assert_allclose(positions, oracle(key)[0][::minutes], rtol=0, atol=1e-4)


# Evidence against a catalogue holding the decayed set: the member without a cache costs only itself.
OBSERVER = np.zeros(3)  # km, TEME: sightings from the Earth's centre
SIGHTED = "25544"


def sightings(seconds, lines=SETS[SIGHTED], start=START):
    """Noiseless angles-only sightings of an element set (the ISS) from the Earth's centre, its positions
    from the `sgp4` package, at `seconds` after `start` (a UTC epoch)."""
    satrec = Satrec.twoline2rv(*lines)
    fractions = (start.nanoseconds * 1e-9 + np.array(seconds, dtype=float)) / 86400.0
    errors, positions, _ = satrec.sgp4_array(np.full(len(seconds), 2400000.5 + start.days), fractions)
    assert not errors.any()
    sensor = bodies.Sensor(1e-5).with_id("cam")
    observations = []
    for t, p in zip(seconds, positions):
        epoch = start + TimeSpan.from_seconds(float(t))
        origin = elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(*OBSERVER),
                                         elements.CartesianVector(0.0, 0.0, 0.0))
        los = p - OBSERVER
        angles = elements.TopocentricElements(float(np.arctan2(los[1], los[0])),
                                              float(np.arcsin(los[2] / np.linalg.norm(los))))
        topocentric = elements.TopocentricState(epoch, angles, ReferenceFrame.TEME, origin)
        observations.append(Observation(sensor, topocentric).with_light_time_correction(False))
    return observations


def correlated(c):
    arc = Tracklet("cam", sightings([3600.0, 3660.0, 3720.0]), TrackletModality.OpticalAngles)
    report = c.get_tracklet_correlation_report([arc])
    return [report.correlations[0].best.satellite_id], report.uncorrelated_tracklet_ids


def associated(c):
    collections = [ObservationCollection(sightings([t])) for t in (1800.0, 5400.0)]
    return [r.associations[0].satellite_id for r in c.get_association_reports(collections)], []


@pytest.mark.parametrize("call", [correlated, associated])
def test_evidence_leaves_out_a_decayed_member_and_names_it(caplog, call):
    """Cached without purging, the decayed set keeps no arc: correlation and association read the
    others and name it, instead of refusing every arc or collection."""
    c = constellation()
    c.cache_ephemeris(START, END, STEP, device=DevicePreference.CPU)
    assert DECAYED in c
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        best, uncorrelated = call(c)
    assert set(best) == {SIGHTED} and uncorrelated == []
    left_out = [r.getMessage() for r in caplog.records if r.getMessage().startswith("Left out")]
    assert len(left_out) == 1 and left_out[0].startswith("Left out 1 satellites whose cached ephemeris does not span")
    assert left_out[0].endswith(f": {DECAYED}")


# A member decaying inside a batch of arcs: FREGAT DEB (46261, from the 2021-05-29 catalogue) decays at
# 2021-06-03T10:26Z by the `sgp4` package. Its three arcs before the decay are its own; the batch runs on
# past the decay with an arc of the ISS.
FREGAT = "46261"
FREGAT_SET = ("1 46261U 11037KX  21141.10870840  .02273622  00000-0  70982-1 0  9999",
              "2 46261  51.2001 110.3816 0413494  48.9815 314.6124 14.75229575 40855")
BATCH_START = ModifiedJulianDate(59368, 21_600_000_000_000, TimeSystem.UTC)  # 2021-06-03T06:00Z


def test_correlation_keeps_a_member_decaying_inside_the_batch_for_the_arcs_before_its_decay(caplog):
    errors, _ = sgp4_positions(FREGAT_SET, [4.4 * 3600.0, 4.5 * 3600.0], BATCH_START)
    assert list(errors) == [0, 6]  # alive at 10:24, decayed by 10:30
    c = constellation()
    del c[DECAYED]
    c[FREGAT] = bodies.Satellite.from_tle(elements.TLE(*FREGAT_SET))
    c.cache_ephemeris(BATCH_START, BATCH_START + TimeSpan.from_seconds(6 * 3600.0), STEP,
                      device=DevicePreference.CPU)
    arcs = [Tracklet(f"fregat-{k}", sightings([t, t + 60.0, t + 120.0], FREGAT_SET, BATCH_START),
                     TrackletModality.OpticalAngles) for k, t in enumerate((3600.0, 9000.0, 15000.0))]
    arcs.append(Tracklet("iss", sightings([19800.0, 19860.0, 19920.0], start=BATCH_START),
                         TrackletModality.OpticalAngles))
    caplog.clear()
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        report = c.get_tracklet_correlation_report(arcs)
    assert [r.best.satellite_id if r.best else None for r in report.correlations] == [FREGAT] * 3 + [SIGHTED]
    assert report.uncorrelated_tracklet_ids == []
    after = report.correlations[-1]  # past its decay the member is not scored at all
    assert FREGAT not in [a.satellite_id for a in after.alternates] + after.covered_satellite_ids
    last = c.get_ephemeris_epochs(FREGAT)[-1].to_iso()
    assert last == "2021-06-03T10:26:00.000000000Z"
    named = [r.getMessage() for r in caplog.records if FREGAT in r.getMessage()]
    assert len(named) == 1 and named[0].endswith(f": {FREGAT} (last state {last})"), named


def test_a_catalogue_without_any_spanning_cache_is_still_refused():
    c = constellation()
    with pytest.raises(ValueError, match=r"^4 satellites missing valid ephemeris cache bounds"):
        correlated(c)


# A member that re-enters inside the window: COSMOS 1275 DEB from 2021-05-24T12:00 decays 31.09 h later by
# the `sgp4` package, two days being screened. Seven neighbours from the 2021 catalogue sample come within
# 199-236 km of it before then, the eighth no closer than 252 km.
DECAY_START = ModifiedJulianDate(59358, 43_200_000_000_000, TimeSystem.UTC)
DECAY_END = DECAY_START + TimeSpan.from_seconds(2 * 86400.0)
NEIGHBOURS = ["48400", "48491", "48407", "48379", "44431", "48477", "48358", "46926"]
THRESHOLD = 243.0  # km, between the seventh and the eighth neighbour's closest approach


def catalogue_sets(keys):
    lines = (Path(__file__).resolve().parents[1] / "data" / "constellation" / "every_seventh_2021.txt").read_text()
    lines = lines.splitlines()
    sets = {lines[i + 1][2:7].strip(): (lines[i + 1], lines[i + 2]) for i in range(0, len(lines), 3)}
    return {key: sets[key] for key in keys}


def sgp4_positions(lines, seconds, start=DECAY_START):
    """The `sgp4` package's error codes and TEME positions (km) at `seconds` after `start` (UTC)."""
    seconds = np.atleast_1d(np.asarray(seconds, dtype=float))
    errors, positions, _ = Satrec.twoline2rv(*lines).sgp4_array(
        np.full(seconds.size, 2400000.5 + start.days), (start.nanoseconds * 1e-9 + seconds) / 86400.0)
    return errors, positions


def closest_before_decay(decayed, other):
    """The `sgp4` package's closest approach before the decay: a 10 s scan refined by bounded search."""
    seconds = np.arange(0.0, 2 * 86400.0, 10.0)
    errors, a = sgp4_positions(decayed, seconds)
    decay = seconds[np.argmax(errors != 0)]
    _, b = sgp4_positions(other, seconds)
    alive = seconds < decay
    k = int(np.argmin(np.linalg.norm(a[alive] - b[alive], axis=1)))

    def distance(t):
        _, pa = sgp4_positions(decayed, np.array([t]))
        _, pb = sgp4_positions(other, np.array([t]))
        return float(np.linalg.norm(pa[0] - pb[0]))

    best = minimize_scalar(distance, bounds=(seconds[max(k - 1, 0)], seconds[k + 1]), method="bounded",
                           options={"xatol": 1e-3})
    return best.x, best.fun, decay


def test_a_member_decaying_in_the_window_is_screened_up_to_its_decay(caplog):
    sets = {DECAYED: SETS[DECAYED], **catalogue_sets(NEIGHBOURS)}
    c = bodies.Constellation()
    for key, lines in sets.items():
        c[key] = bodies.Satellite.from_tle(elements.TLE(*lines))
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        report = c.get_ca_report_vs_many(DECAY_START, DECAY_END, THRESHOLD, device=DevicePreference.CPU)
    assert DECAYED in c
    rows = {row.secondary_id: row for row in report.close_approaches if row.primary_id == DECAYED}
    expected = {}
    for key in NEIGHBOURS:
        tca, distance, decay = closest_before_decay(sets[DECAYED], sets[key])
        assert decay == pytest.approx(31.09 * 3600.0, abs=60.0)
        if distance <= THRESHOLD:
            expected[key] = (tca, distance)
    assert sorted(rows) == sorted(expected) and len(expected) == 7
    for key, (tca, distance) in expected.items():  # within what five-minute knots resolve (60 m seen)
        assert rows[key].distance == pytest.approx(distance, abs=0.1), key
        assert (rows[key].epoch - DECAY_START).in_seconds() == pytest.approx(tca, abs=0.1), key
    # Named with the end of its arc, the last five-minute knot before the decay.
    last = DECAY_START + TimeSpan.from_seconds(300.0 * (decay // 300.0))
    named = [r.getMessage() for r in caplog.records if r.getMessage().startswith(f"Satellite {DECAYED} decays")]
    assert named == [f"Satellite {DECAYED} decays inside the window: it is cached, and screened, up to its last "
                     f"state before the decay at {last.to_iso()}"]
    # Its arc is the `sgp4` package's up to there.
    cached = np.reshape(c.get_ephemeris_positions(DECAYED), (-1, 3))
    _, truth = sgp4_positions(sets[DECAYED], np.arange(0.0, 300.0 * (decay // 300.0) + 1.0, 300.0))
    np.testing.assert_allclose(cached, truth, rtol=0, atol=1e-4)


# A member whose element set leaves its theory's domain inside the window: FALCON 9 DEB (48416) from
# 2021-05-29T12:00, twelve days screened, fails by the `sgp4` package with code 1 (eccentricity out of
# range) 10.03 days in, as decaying objects often do; four neighbours meet it within 52 km before then
# (the last 3.5 h before), two no closer than 59 km.
FAILING = "48416"
FAILING_START = ModifiedJulianDate(59363, 43_200_000_000_000, TimeSystem.UTC)
FAILING_DAYS = 12.0
FAILING_THRESHOLD = 52.0  # km


def falcon_sets():
    lines = (Path(__file__).resolve().parents[1] / "data" / "constellation" / "decaying_falcon9_deb.txt")
    lines = lines.read_text().splitlines()
    return {lines[i + 1][2:7].strip(): (lines[i + 1], lines[i + 2]) for i in range(0, len(lines), 3)}


def closest_before_failure(failing, other, last):
    """The `sgp4` package's closest approach up to `last` s: every local minimum of a 10 s scan under
    400 km refined by bounded search."""
    seconds = np.arange(0.0, last + 1.0, 10.0)
    _, a = sgp4_positions(failing, seconds, FAILING_START)
    _, b = sgp4_positions(other, seconds, FAILING_START)
    d = np.linalg.norm(a - b, axis=1)

    def distance(t):
        return float(np.linalg.norm(sgp4_positions(failing, t, FAILING_START)[1][0] -
                                    sgp4_positions(other, t, FAILING_START)[1][0]))

    best = (np.inf, 0.0)
    for k in range(1, seconds.size - 1):
        if d[k] <= d[k - 1] and d[k] <= d[k + 1] and d[k] < 400.0:
            found = minimize_scalar(distance, bounds=(seconds[k - 1], seconds[k + 1]), method="bounded",
                                    options={"xatol": 1e-3})
            best = min(best, (found.fun, found.x))
    return best


def test_a_member_failing_with_another_code_in_the_window_is_screened_up_to_its_last_state(caplog):
    sets = falcon_sets()
    seconds = np.arange(0.0, FAILING_DAYS * 86400.0, 10.0)
    errors, _ = sgp4_positions(sets[FAILING], seconds, FAILING_START)
    first = int(np.argmax(errors != 0))
    assert errors[first] == 1 and first * 10.0 == pytest.approx(10.03 * 86400.0, abs=600.0)
    last = 300.0 * (seconds[first] // 300.0)  # the last five-minute knot before the failure
    c = bodies.Constellation()
    for key, lines in sets.items():
        c[key] = bodies.Satellite.from_tle(elements.TLE(*lines))
    end = FAILING_START + TimeSpan.from_seconds(FAILING_DAYS * 86400.0)
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        report = c.get_ca_report_vs_many(FAILING_START, end, FAILING_THRESHOLD, device=DevicePreference.CPU)
    assert FAILING in c
    expected = {}
    for key, lines in sets.items():
        if key != FAILING:
            distance, tca = closest_before_failure(sets[FAILING], lines, last)
            if distance <= FAILING_THRESHOLD:
                expected[key] = (tca, distance)
    assert sorted(expected) == ["25586", "36898", "48414", "48804"]
    rows = {row.secondary_id if row.primary_id == FAILING else row.primary_id: row
            for row in report.close_approaches if FAILING in (row.primary_id, row.secondary_id)}
    assert sorted(rows) == sorted(expected)
    for key, (tca, distance) in expected.items():
        assert rows[key].distance == pytest.approx(distance, abs=0.1), key
        assert (rows[key].epoch - FAILING_START).in_seconds() == pytest.approx(tca, abs=0.1), key
    # Named with its last state and what the theory said next, not a batch's generic failure.
    at = (FAILING_START + TimeSpan.from_seconds(last)).to_iso()
    named = [r.getMessage() for r in caplog.records if FAILING in r.getMessage()]
    assert len(named) == 1 and named[0].startswith(
        f"Satellite {FAILING} fails to propagate inside the window: it is cached, and screened, up to its last "
        f"good state at {at}; then "), named
    assert "eccentricity" in named[0]
    assert c.get_ephemeris_epochs(FAILING)[-1].to_iso() == at


# The memory a screen takes beside the caches it reads, in a child process of its own: one member
# decaying inside the window costs about its own share, not a copy of every member's knots.
SCREEN_MEMORY = r"""
import ctypes, re, sys
from pathlib import Path
from tarvelo import bodies, elements
from tarvelo.enums import DevicePreference, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

def status(field):
    return int(re.search(field + r":\s+(\d+) kB", Path("/proc/self/status").read_text()).group(1)) * 1024

count, decaying, catalogue = int(sys.argv[1]), sys.argv[2:4], sys.argv[4]  # the catalogue holds the set too
lines = Path(catalogue).read_text().splitlines()
sets = [(lines[i + 1], lines[i + 2]) for i in range(0, len(lines), 3)]
c = bodies.Constellation()
for l1, l2 in sets:
    if len(c) < count and float(l2[52:63]) > 11.0 and l1[2:7] != decaying[0][2:7]:
        c[l1[2:7]] = bodies.Satellite.from_tle(elements.TLE(l1, l2))
if sys.argv[5] == "with":
    c[decaying[0][2:7]] = bodies.Satellite.from_tle(elements.TLE(*decaying))
start = ModifiedJulianDate(59358, 43_200_000_000_000, TimeSystem.UTC)
end = start + TimeSpan.from_seconds(2 * 86400.0)
c.cache_ephemeris(start, end, TimeSpan.from_seconds(300.0), True, ReferenceFrame.TEME, device=DevicePreference.CPU)
spanning = sum(c.get_ephemeris_epochs(key)[-1] == end for key in c.keys())
ctypes.CDLL("libc.so.6").malloc_trim(0)  # what caching freed goes back, so the screen's pages are its own
Path("/proc/self/clear_refs").write_text("5")  # the peak starts again from here
before = status("VmRSS")
c.get_ca_report_vs_many(start, end, 10.0, device=DevicePreference.CPU)
print(len(c), spanning, status("VmHWM") - before)
"""
MEMORY_MEMBERS = 2000


def screen_memory(decaying):
    """Members, members spanning the window, and the peak bytes the screen added, in a child process, with
    the decaying element set or without it."""
    catalogue = Path(__file__).resolve().parents[1] / "data" / "constellation" / "every_seventh_2021.txt"
    result = subprocess.run([sys.executable, "-c", SCREEN_MEMORY, str(MEMORY_MEMBERS), *SETS[DECAYED],
                             str(catalogue), "with" if decaying else "without"],
                            capture_output=True, text=True, env=dict(os.environ), timeout=300)
    assert result.returncode == 0, result.stderr
    return [int(x) for x in result.stdout.split()]


@pytest.mark.skipif(not Path("/proc/self/clear_refs").exists(), reason="needs Linux peak-memory accounting")
def test_one_member_decaying_in_the_window_does_not_copy_every_members_knots():
    members, spanning, alone = screen_memory(False)
    assert members == spanning == MEMORY_MEMBERS  # the catalogue's other sets all span the window
    members, spanning, beside = screen_memory(True)
    assert (members, spanning) == (MEMORY_MEMBERS + 1, MEMORY_MEMBERS)  # it decays 31 h in
    # Two five-minute knots a member, each three positions and three velocities in double precision.
    copies = MEMORY_MEMBERS * (2 * 288 + 1) * 48
    assert beside - alone < copies / 4, (alone, beside, copies)


@pytest.fixture
def sun_and_moon(tmp_path, monkeypatch):
    """The fixture tables plus the Sun and Moon files the default force model of a Cartesian satellite reads."""
    shutil.copytree(_fixture_data.install(), tmp_path, dirs_exist_ok=True)
    for name in ("sun.441", "moon.441"):
        shutil.copy(_fixture_data.SUN_MOON / name, tmp_path / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(tmp_path))


def circular(altitude):
    """A Cartesian satellite on a circular orbit of 51.6 degrees at `altitude` km, from 2017-01-15T00:00Z."""
    r = 6378.137 + altitude
    v, i = math.sqrt(398600.4418 / r), math.radians(51.6)
    state = elements.CartesianState(ModifiedJulianDate(57768, 0, TimeSystem.UTC), ReferenceFrame.TEME,
                                    elements.CartesianVector(r, 0.0, 0.0),
                                    elements.CartesianVector(0.0, v * math.cos(i), v * math.sin(i)))
    return bodies.Satellite().with_cartesian_state(state)


def test_an_integrated_member_is_cached_up_to_its_reentry(sun_and_moon, caplog):
    """From 130 km the drag brings the satellite down within the hour: its arc ends where its own propagation
    says it decayed (within a step: the constellation integrates its members at their finest step), and the
    member stays, named, beside one that does not decay."""
    c = bodies.Constellation()
    c["low"], c["high"] = circular(130.0), circular(430.0)
    start = c["low"].cartesian_state.epoch
    end = start + TimeSpan.from_seconds(3 * 3600.0)
    with pytest.raises(Exception, match="decayed state") as decayed:
        circular(130.0).get_state_at_epoch(end)
    reentry = np.datetime64(re.search(r" at (\S+)Z is below", str(decayed.value)).group(1))
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        c.cache_ephemeris(start, end, STEP, device=DevicePreference.CPU)
    assert sorted(c.keys()) == ["high", "low"]
    last = c.get_ephemeris_epochs("low")[-1].to_iso()
    assert abs(np.datetime64(last[:-1]) - reentry) <= np.timedelta64(60, "s"), (last, reentry)
    assert c.get_ephemeris_epochs("high")[-1] == end
    assert [r.getMessage() for r in caplog.records if "decays" in r.getMessage()] == [
        f"Satellite low decays inside the window: it is cached, and screened, up to its last state before the "
        f"decay at {last}"]
