"""Where time systems meet: the 2016 leap second, epoch lists written in several systems, UT1 epochs and
states given in one inertial frame or another. Every result must be the same for the same instant."""
import math
import os
import socket
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import _fixture_data
from _two_body import fly
from test_propagation_integrator import sun_and_moon  # noqa: F401 (a fixture)
from tarvelo import bodies, elements, propagation
from tarvelo.enums import (DevicePreference, IntegratorType, KeplerianType, PerformancePriority, ReferenceFrame,
                           TimeSystem)
from tarvelo.propagation import (ClohessyWiltshireModel, RPODispersion, RPONavigationSigmas, RPOSuccessModel,
                                 next_relative_node_epoch, propagate_two_body)
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()  # its tables hold 2016-11-09 .. 2017-02-16, and the leap second at 2017-01-01

MU = 398600.4415  # the integrators' point mass
LEAP_DAY = 57753  # 2016-12-31, 86401 s long in UTC


def utc(day, seconds):
    return ModifiedJulianDate(day, round(seconds * 1e9), TimeSystem.UTC)


def tai(day, seconds):
    return ModifiedJulianDate(day, round(seconds * 1e9), TimeSystem.TAI)


# A GEO set and the ISS set of 2008 (the sgp4 verification case) with their epochs moved into the leap day.
GEO = elements.TLE(_fixture_data.with_checksum("1 28884U 05041A   16366.50000000 -.00000088  00000-0  00000+0 0  9990"),
                   _fixture_data.with_checksum("2 28884   0.0500 270.0000 0002500  90.0000 180.0000  1.00271000 41000"))
ISS = elements.TLE(_fixture_data.with_checksum("1 25544U 98067A   16366.51782528 -.00002182  00000-0 -11606-4 0  2920"),
                   _fixture_data.with_checksum("2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563530"))


def distance_m(a, b):
    return 1e3 * math.dist((a.position.x, a.position.y, a.position.z), (b.position.x, b.position.y, b.position.z))


def vector(state):
    return np.array([state.position.x, state.position.y, state.position.z]), \
        np.array([state.velocity.x, state.velocity.y, state.velocity.z])


@pytest.mark.parametrize("tle", [GEO, ISS], ids=["geo", "iss"])
def test_an_itrf_cache_across_the_leap_second_reads_as_the_direct_conversion(tle):
    cache = bodies.Satellite.from_tle(tle)
    ephemeris = cache.cache_ephemeris(utc(LEAP_DAY, 82800), utc(LEAP_DAY + 1, 3600), TimeSpan.from_seconds(60),
                                      ReferenceFrame.ITRF)
    direct = bodies.Satellite.from_tle(tle)
    for seconds in (86340.0, 86370.0, 86385.0, 86399.5):  # inside the leap minute and its neighbour
        t = utc(LEAP_DAY, seconds)
        assert distance_m(ephemeris.get_state_at_epoch(t), direct.get_state_at_epoch(t, ReferenceFrame.ITRF)) < 1.0


def point_mass(integrator_type, priority=PerformancePriority.Speed):
    settings = propagation.IntegratorSettings(priority)
    force = settings.force_model
    force.gravity_order, force.use_adaptive_gravity = 0, False
    force.include_drag = force.use_srp = force.include_tides = False
    force.third_bodies = []
    force.frame_transform_priority = priority
    settings.force_model = force
    settings.integrator_type = integrator_type
    return settings


def geo_state(epoch):
    a = 42164.0
    return elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(a, 0.0, 0.0),
                                   elements.CartesianVector(0.0, math.sqrt(MU / a), 0.0))


# Noon of the leap day to noon of the next: 86401 s elapse; the target written in every time system names
# the same instant. TDB - TT changes fastest in early January (3.3e-10 s/s): read as SI seconds, a TDB span
# would be 28 us off here, 9 cm at GEO speed.
START = utc(LEAP_DAY, 43200)
SYSTEMS = {"utc": TimeSystem.UTC, "tai": TimeSystem.TAI, "tt": TimeSystem.TT, "gps": TimeSystem.GPS,
           "ut1": TimeSystem.UT1, "tdb": TimeSystem.TDB}
TARGETS = {name: utc(LEAP_DAY + 1, 43200).to_system(system) for name, system in SYSTEMS.items()}
assert TARGETS["tai"] == tai(LEAP_DAY + 1, 43237)


@pytest.mark.parametrize("integrator_type", [IntegratorType.RungeKutta4, IntegratorType.DormandPrince54,
                                             IntegratorType.GaussJackson8])
def test_the_integrator_counts_the_leap_second(integrator_type):
    r0, v0 = vector(geo_state(START))
    expected, _ = fly(r0, v0, 86401.0, MU)
    found = {}
    for name, target in TARGETS.items():
        state = propagation.Integrator(point_mass(integrator_type)).get_state_at_epoch(
            target, geo_state(START), bodies.Satellite())
        assert state.epoch == target
        found[name] = vector(state)[0]
        assert 1e3 * np.linalg.norm(found[name] - expected) < 1.0, name
    for name in TARGETS:
        assert 1e3 * np.linalg.norm(found[name] - found["utc"]) < 1e-3, name


def test_the_batch_integrator_counts_the_leap_second(sun_and_moon):
    satellite = bodies.Satellite().with_id("geo").with_cartesian_state(geo_state(START))
    batch = propagation.BatchIntegrator(PerformancePriority.Speed, drag=False)
    batch.add_satellite(satellite)
    last = {}
    for name in ("utc", "tai", "tdb"):
        start = START.to_system(SYSTEMS[name])
        arc = batch.propagate_ephemeris(start, TARGETS[name], TimeSpan.from_seconds(3 * 3600), ReferenceFrame.TEME,
                                        DevicePreference.CPU)["geo"]
        assert arc.epochs[-1] == TARGETS[name]
        last[name] = arc.get_state_at_epoch(TARGETS[name])
    assert distance_m(last["utc"], last["tai"]) < 1e-3
    assert distance_m(last["utc"], last["tdb"]) < 1e-3


# 12:00:10 TAI is 11:59:34 UTC on the leap day: later by its fields, earlier as an instant.
MIXED = [utc(LEAP_DAY, 43200), tai(LEAP_DAY, 43210)]


@pytest.mark.parametrize("query", [
    lambda epochs: propagation.SGP4(ISS).get_states_at_epochs(epochs),
    lambda epochs: propagation.PPT3(ISS).get_states_at_epochs(epochs),
    lambda epochs: propagation.Integrator(point_mass(IntegratorType.RungeKutta4)).get_states_at_epochs(
        epochs, geo_state(START), bodies.Satellite()),
], ids=["sgp4", "ppt3", "integrator"])
def test_an_epoch_list_in_two_time_systems_is_refused(query):
    with pytest.raises(ValueError, match="^get_states_at_epochs requires epochs in one time system: epoch 1 is in "
                                         "TAI, epoch 0 in UTC$"):
        query(MIXED)


def test_add_state_places_a_state_of_another_time_system_by_its_instant():
    sgp4 = propagation.SGP4(ISS)
    instants = [utc(LEAP_DAY, 43140), utc(LEAP_DAY, 43174), utc(LEAP_DAY, 43200)]
    one_system = elements.Ephemeris("iss", sgp4.get_state_at_epoch(instants[0]))
    for t in instants[1:]:
        one_system.add_state(sgp4.get_state_at_epoch(t))
    mixed = elements.Ephemeris("iss", sgp4.get_state_at_epoch(instants[2]))
    for t in (MIXED[1], instants[0]):  # 11:59:34 UTC written in TAI, then 11:59:00 UTC
        mixed.add_state(sgp4.get_state_at_epoch(t))
    assert mixed.epochs == instants
    query = utc(LEAP_DAY, 43190)
    assert distance_m(mixed.get_state_at_epoch(query), one_system.get_state_at_epoch(query)) < 1e-3
    assert distance_m(mixed.get_state_at_epoch(query), sgp4.get_state_at_epoch(query)) < 1.0


@pytest.mark.parametrize("reference, answer", [
    (utc(57768, 0), "converted"),  # inside the Earth-orientation tables
    (utc(60310, 0), "refused"),    # 2024: UT1 cannot be had from the fixture tables
])
def test_a_covariance_at_a_ut1_epoch(reference, answer):
    chief = elements.Ephemeris("chief", elements.CartesianState(reference, ReferenceFrame.TEME,
                                                                elements.CartesianVector(7000, 0, 0),
                                                                elements.CartesianVector(0, 7.5, 0)))
    model = RPOSuccessModel(ClohessyWiltshireModel(math.sqrt(MU / 7000.0 ** 3)), chief,
                            RPODispersion(RPONavigationSigmas.isotropic(0.02), 0.01), reference,
                            TimeSpan.from_seconds(30))
    instant = reference + TimeSpan.from_seconds(1200)
    in_utc = np.array(model.get_covariance_at(instant))
    assert np.isfinite(in_utc).all()
    if answer == "converted":
        in_ut1 = np.array(model.get_covariance_at(instant.to_system(TimeSystem.UT1)))
        assert in_ut1 == pytest.approx(in_utc, rel=1e-9, abs=1e-15)
    else:
        ut1 = ModifiedJulianDate(instant.days, instant.nanoseconds, TimeSystem.UT1)
        with pytest.raises(ValueError, match=r"^epoch .* in UT1 cannot be related to "):
            model.get_covariance_at(ut1)


def test_one_state_given_in_gcrs_j2000_or_teme_flies_one_trajectory():
    t0 = utc(57760, 0)
    teme = geo_state(t0)
    priority = PerformancePriority.Precision
    three_days = t0 + TimeSpan.from_seconds(3 * 86400.0)
    r0, v0 = vector(teme)
    expected, _ = fly(r0, v0, 3 * 86400.0, MU)  # TEME of the start held fixed, as the integrator holds it
    # One physical state: J2000 from TEME, GCRS from J2000 by the constant frame bias alone.
    j2000 = teme.to_reference_frame(ReferenceFrame.J2000, priority)
    given_in = [(ReferenceFrame.TEME, teme), (ReferenceFrame.J2000, j2000),
                (ReferenceFrame.GCRS, j2000.to_reference_frame(ReferenceFrame.GCRS, priority))]
    for frame, given in given_in:
        end = propagation.Integrator(point_mass(IntegratorType.GaussJackson8, priority)).get_state_at_epoch(
            three_days, given, bodies.Satellite())
        assert end.reference_frame == frame
        in_teme = end.to_reference_frame(ReferenceFrame.TEME, priority)
        assert 1e3 * np.linalg.norm(vector(in_teme)[0] - expected) < 3.0, frame


def test_results_made_across_the_2016_leap_second_are_labelled_at_their_instant():
    # 1501 s of flight from 23:50:00 end at 00:15:00: 600 s to midnight, the leap second, then 900 s.
    state = elements.CartesianState(ModifiedJulianDate.from_iso("2016-12-31T23:50:00Z"), ReferenceFrame.TEME,
                                    elements.CartesianVector(7000.0, 0.0, 0.0),
                                    elements.CartesianVector(0.0, math.sqrt(MU / 7000.0), 0.0))
    moved = propagate_two_body(state, 1501.0, MU, 50)
    assert moved.epoch == ModifiedJulianDate.from_iso("2017-01-01T00:15:00Z")
    n = math.sqrt(MU / 7000.0 ** 3)
    assert math.isclose(moved.position.x, 7000.0 * math.cos(n * 1501.0), abs_tol=1e-6)

    # The next relative node of one chaser state written in UTC and in TAI is one instant.
    model = ClohessyWiltshireModel(n)
    relative = []
    for system in (TimeSystem.UTC, TimeSystem.TAI, TimeSystem.TDB):
        epoch = ModifiedJulianDate.from_iso("2016-12-31T23:40:00Z").to_system(system)
        chaser = elements.CartesianState(epoch, ReferenceFrame.RIC, elements.CartesianVector(0.0, 1.0, 0.5),
                                         elements.CartesianVector(0.0, 0.0, 0.0002))
        relative.append((system, next_relative_node_epoch(model, chaser)))
    # Closed form: z = z0 cos(nt) + (vz0 / n) sin(nt) is zero at t = atan(-z0 n / vz0) / n + k pi / n.
    t = math.atan2(-0.5 * n, 0.0002) / n
    while t <= 0:
        t += math.pi / n
    expected = ModifiedJulianDate.from_iso("2016-12-31T23:40:00 TAI") + TimeSpan.from_seconds(36.0 + t)
    for system, epoch in relative:
        assert epoch.time_system == system
        assert abs((epoch.to_system(TimeSystem.TAI) - expected).in_seconds()) < 2e-6, system


def test_a_relative_motion_call_without_a_leap_second_file_asks_the_mirror_once(tmp_path):
    # A mirror that accepts every connection and never answers; it hangs up after a moment so that
    # each download attempt ends quickly, and it counts the attempts.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listener.settimeout(0.2)
    attempts, stop = [], threading.Event()

    def serve():
        while not stop.is_set():
            try:
                connection, _ = listener.accept()
            except OSError:
                continue
            attempts.append(1)
            threading.Timer(0.2, connection.close).start()

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    code = textwrap.dedent("""
        import math
        from tarvelo.elements import CartesianState, CartesianVector
        from tarvelo.enums import ReferenceFrame, TimeSystem
        from tarvelo.propagation import ClohessyWiltshireModel, ClosedFormTrajectory, find_v_bar_crossings
        from tarvelo.time import ModifiedJulianDate, TimeSpan
        n = math.sqrt(398600.4418 / 7000.0 ** 3)
        start = ModifiedJulianDate(60310, 0, TimeSystem.UTC)
        state = CartesianState(start, ReferenceFrame.RIC, CartesianVector(0.3, 0.0, 0.0),
                               CartesianVector(0.0, -2 * n * 0.3, 0.0))
        try:
            trajectory = ClosedFormTrajectory.coast(ClohessyWiltshireModel(n), state,
                                                    start + TimeSpan.from_seconds(9000.0))
            crossings = find_v_bar_crossings(trajectory, TimeSpan.from_seconds(10.0))
            print("answered", len(crossings))
        except Exception as error:
            print("refused", type(error).__name__, error)
    """)
    env = {k: v for k, v in os.environ.items() if k not in ("TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_DIR")}
    env.update(TARVELO_DATA_DIR=str(tmp_path), TARVELO_DATA_URL_BASE=f"http://127.0.0.1:{listener.getsockname()[1]}/",
               TARVELO_DATA_AUTO_UPDATE="0")
    try:
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    finally:
        stop.set()
        server.join()
        listener.close()
    out = result.stdout.strip()
    # The call answers from the built-in table after one attempt, and never asks again at each of
    # its 900 evaluations.
    assert out.startswith("answered"), (out, result.stderr)
    assert len(attempts) == 1, (len(attempts), out)


def flown(t0, elapsed):
    """The TEME state `elapsed` seconds after t0 on a 7000 km orbit, flown independently."""
    r, v = fly([7000.0, 0.0, 0.0], [0.0, math.sqrt(MU / 7000.0), 1.0], elapsed, MU)
    return r, v


def test_an_ephemeris_across_the_leap_second_interpolates_on_elapsed_time():
    # Knots every 60 s of the UTC clock, 23:57 .. 00:02: the 23:59 - 00:00 interval is 61 s long.
    t0 = utc(LEAP_DAY, 86220)
    knots = [utc(LEAP_DAY, 86220 + 60 * k) if k < 3 else utc(LEAP_DAY + 1, 60 * (k - 3)) for k in range(6)]
    states = []
    for t in knots:
        r, v = flown(t0, (t.to_system(TimeSystem.TAI) - t0.to_system(TimeSystem.TAI)).in_seconds())
        states.append(elements.CartesianState(t, ReferenceFrame.TEME, elements.CartesianVector(*r),
                                              elements.CartesianVector(*v)))
    ephemeris = elements.Ephemeris("circular", states[0])
    for state in states[1:]:
        ephemeris.add_state(state)
    # Instants in every interval, and inside the leap second itself (TAI 00:00:36 is UTC 23:59:60).
    queries = [utc(LEAP_DAY, 86220 + 15 * k) for k in range(12)] + [tai(LEAP_DAY + 1, 36 + 0.25 * k) for k in range(4)] \
        + [utc(LEAP_DAY + 1, 10 + 15 * k) for k in range(8)]
    for q in queries:
        r, _ = flown(t0, (q.to_system(TimeSystem.TAI) - t0.to_system(TimeSystem.TAI)).in_seconds())
        got = ephemeris.get_state_at_epoch(q)
        assert 1e3 * math.dist((got.position.x, got.position.y, got.position.z), r) < 0.5, q.to_iso()


LEAP_TAI = [tai(LEAP_DAY + 1, seconds) for seconds in (35.5, 36.0, 36.25, 36.5, 36.75, 37.0, 37.5)]


def ut1_minus_tai_at_midnight():
    """UT1 - TAI at 2017-01-01T00:00Z from the fixture's finals row and ERFA's own leap seconds."""
    erfa = pytest.importorskip("erfa")
    rows = (_fixture_data.DATA / "eop" / "finals.2000").read_text().splitlines()
    dut1 = next(float(line[58:68]) for line in rows if line[7:12] == str(LEAP_DAY + 1))
    return dut1 - float(erfa.dat(2017, 1, 1, 0.0))


def test_ut1_runs_on_through_the_leap_second():
    erfa = pytest.importorskip("erfa")
    dta = ut1_minus_tai_at_midnight()  # -36.409 s; UT1 - TAI drifts by milliseconds a day
    for t in LEAP_TAI:
        ut1 = t.to_system(TimeSystem.UT1)
        expected = erfa.taiut1(2400000.5 + t.days, t.nanoseconds / 8.64e13, dta)
        got = (ut1.days - (expected[0] - 2400000.5) + ut1.nanoseconds / 8.64e13 - expected[1]) * 86400.0
        assert abs(got) < 1e-6, (t.to_iso(), ut1.to_iso())
        assert abs((ut1.to_system(TimeSystem.TAI) - t).in_seconds()) < 2e-9  # and back to the same instant


def test_itrf_inside_the_leap_second_follows_the_earths_rotation():
    erfa = pytest.importorskip("erfa")
    dta = ut1_minus_tai_at_midnight()
    priority = PerformancePriority.Precision

    def gmst(t):
        return erfa.gmst82(*erfa.taiut1(2400000.5 + t.days, t.nanoseconds / 8.64e13, dta))

    def itrf(t):
        state = elements.CartesianState(t, ReferenceFrame.TEME, elements.CartesianVector(7000.0, 0.0, 0.0),
                                        elements.CartesianVector(0.0, 7.5, 0.0))
        p = state.to_reference_frame(ReferenceFrame.ITRF, priority).position
        return np.array([p.x, p.y, p.z])

    # Outside the leap second the ITRF of one TEME vector turns by the change of ERFA's GMST; the
    # polar motion and nutation change by far less than a metre's worth within two seconds.
    reference = tai(LEAP_DAY + 1, 38.0)
    at_reference = itrf(reference)
    for t in LEAP_TAI:
        angle = gmst(t) - gmst(reference)
        c, s = math.cos(angle), math.sin(angle)
        expected = np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]]) @ at_reference
        assert 1e3 * np.linalg.norm(itrf(t) - expected) < 1.0, t.to_iso()


def test_two_body_results_inside_the_leap_second_name_their_instant():
    start = utc(LEAP_DAY, 86340)  # 23:59:00Z, 60 s before the leap second
    state = elements.CartesianState(start, ReferenceFrame.TEME, elements.CartesianVector(7000.0, 0.0, 0.0),
                                    elements.CartesianVector(0.0, math.sqrt(MU / 7000.0), 0.0))
    for dt, label in [(59.5, utc(LEAP_DAY, 86399.5)), (60.0, tai(LEAP_DAY + 1, 36.0)),
                      (60.25, tai(LEAP_DAY + 1, 36.25)), (60.5, tai(LEAP_DAY + 1, 36.5)),
                      (60.75, tai(LEAP_DAY + 1, 36.75)), (61.0, utc(LEAP_DAY + 1, 0.0))]:
        assert propagate_two_body(state, dt, MU, 50).epoch == label, dt


@pytest.mark.parametrize("system", [TimeSystem.UTC, TimeSystem.TAI, TimeSystem.GPS, TimeSystem.TT, TimeSystem.TDB])
def test_an_element_set_written_from_a_state_of_any_time_system_has_its_utc_epoch(system):
    sgp4 = pytest.importorskip("sgp4.api")
    instant = ModifiedJulianDate.from_iso("2021-05-28T13:00:00Z")
    state = elements.CartesianState(instant.to_system(system), ReferenceFrame.TEME,
                                    elements.CartesianVector(-4681.6, 4397.5, 2400.2),
                                    elements.CartesianVector(-3.9126, -5.8012, 3.0164))
    tle = bodies.Satellite().with_cartesian_state(state).to_tle(KeplerianType.Osculating)
    satrec = sgp4.Satrec.twoline2rv(tle.line1, tle.line2)
    # The sgp4 package reads the epoch field as UTC: 2021-05-28T13:00:00 is JD 2459363.041666...
    assert abs((satrec.jdsatepoch - 2459362.5) + satrec.jdsatepochF - 13 / 24) * 86400.0 < 1e-3
