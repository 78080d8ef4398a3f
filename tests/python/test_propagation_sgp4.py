"""SGP4 and PPT3 propagators: agreement with the `sgp4` package, sweeps, errors and arguments."""
import math
import pathlib

import pytest
from sgp4.api import WGS72, Satrec

import _fixture_data
import _interrupts as interrupts
from tarvelo import bodies, elements, enums, propagation, time

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "sgp4"
ISS = ("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537")


@pytest.fixture(autouse=True, scope="module")
def tables():
    _fixture_data.install()


def verification_cases():
    line1 = None
    for line in (DATA / "SGP4-VER.TLE").read_text().splitlines():
        if line.startswith("1 "):
            line1 = line
        elif line.startswith("2 "):
            start, stop, step = (float(x) for x in line[69:].split()[:3])
            yield line1, line[:69], start, stop, step


def first_failures():
    out = {}
    for line in (DATA / "expected_errors.txt").read_text().splitlines():
        if not line.startswith("#"):
            satnum, minutes, code = line.split()
            out[int(satnum)] = (float(minutes), int(code))
    return out


def oracle(line1, line2):
    """The sgp4 package in operation mode 'a' (WGS-72), at the element epoch as written (whole days first:
    one double holding the Julian date would move deep-space object 23333 by 4e-6 km)."""
    parsed = Satrec.twoline2rv(line1, line2, WGS72)
    sat = Satrec()
    sat.sgp4init(WGS72, "a", parsed.satnum, (parsed.jdsatepoch - 2433281.5) + parsed.jdsatepochF, parsed.bstar,
                 parsed.ndot, parsed.nddot, parsed.ecco, parsed.argpo, parsed.inclo, parsed.mo, parsed.no_kozai,
                 parsed.nodeo)
    return sat


def driver_minutes(start, stop, step):
    out = [0.0] if start != 0.0 else []
    t = start
    while (step > 0 and t < stop) or (step < 0 and t > stop):
        out.append(t)
        t += step
    return out + [stop]


def at_minutes(epoch, minutes):
    return epoch + time.TimeSpan.from_minutes(minutes)


def with_type(lines, digit):
    line1, line2 = lines
    if digit == 6:  # osculating sets carry B* in columns 34-43 and AGOM in 54-61
        line1 = line1[:33] + "  -11606-4" + "  0.00000" + "  10000-1" + line1[61:]
    return elements.TLE(line1[:62] + str(digit) + line1[63:], line2)


# The published model's error codes and the texts this library gives them.
MODEL_ERRORS = {1: "produced an invalid eccentricity",
                3: "produced a perturbed eccentricity outside the valid range",
                4: "produced a negative semilatus rectum",
                6: "produced a decayed state with radius below one Earth radius"}


def test_verification_set_agrees_with_the_sgp4_package():
    failures = first_failures()
    checked = 0
    for line1, line2, start, stop, step in verification_cases():
        sat = oracle(line1, line2)
        tle = elements.TLE(line1, line2)
        minutes = sorted(set(driver_minutes(start, stop, step)))
        failing = failures.get(tle.satellite_number)
        if failing and failing[0] == 0.0:  # the evaluation at the epoch, part of the start, fails
            with pytest.raises(ValueError, match=f"^{MODEL_ERRORS[failing[1]]}$"):
                propagation.SGP4(tle)
            continue
        propagator = propagation.SGP4(tle)
        if failing:
            minutes = [m for m in minutes if m < failing[0]]
            with pytest.raises(RuntimeError, match=f"^{MODEL_ERRORS[failing[1]]}$"):
                propagator.get_state_at_epoch(at_minutes(tle.epoch, failing[0]))
        ephemeris = propagator.get_states_at_epochs([at_minutes(tle.epoch, m) for m in minutes])
        positions, velocities = ephemeris.positions, ephemeris.velocities
        assert ephemeris.number_of_states == len(minutes)
        for k, m in enumerate(minutes):
            # Minutes as the nanosecond grid of the epochs gives them.
            tsince = (ephemeris.epochs[k] - tle.epoch).in_minutes()
            error, r, v = sat.sgp4_tsince(tsince)
            assert error == 0
            assert positions[3 * k:3 * k + 3] == pytest.approx(r, abs=1e-6), (tle.satellite_number, m)
            assert velocities[3 * k:3 * k + 3] == pytest.approx(v, abs=5e-9), (tle.satellite_number, m)
        checked += 1
    assert checked == 32


def test_sweep_equals_single_queries_and_carries_the_identifiers():
    tle = elements.TLE(*ISS).with_id("station")
    start = tle.epoch
    epochs = [at_minutes(start, 7.5 * k).to_system(enums.TimeSystem.TAI) for k in range(400)]
    for cls in (propagation.SGP4, propagation.PPT3):
        ephemeris = cls(tle).get_states_at_epochs(tuple(epochs))
        assert isinstance(ephemeris, elements.Ephemeris)
        assert (ephemeris.satellite_id, ephemeris.norad_id, ephemeris.number_of_states) == ("station", 25544, 400)
        single = cls(tle)
        for state, epoch in zip(ephemeris.get_states(), epochs):
            expected = single.get_state_at_epoch(epoch)
            assert state.epoch == epoch and state.epoch.time_system == epoch.time_system
            assert state.reference_frame == enums.ReferenceFrame.TEME and state.acceleration is None
            assert (state.position.x, state.position.y, state.position.z) == (
                expected.position.x, expected.position.y, expected.position.z)
            assert state.velocity.x == expected.velocity.x and state.velocity.z == expected.velocity.z
    one = propagation.SGP4(tle).get_states_at_epochs([start])
    assert one.number_of_states == 1 and one.epochs == [start]


def test_sweep_lets_the_interpreter_lock_go():
    from test_frames_transforms import _runs_while_inside

    tle = elements.TLE(*ISS)
    epochs = [at_minutes(tle.epoch, 0.25 * k) for k in range(20000)]
    sgp4 = propagation.SGP4(tle)
    assert _runs_while_inside(lambda: sgp4.get_states_at_epochs(epochs))


def test_tle_property_and_cartesian_state():
    tle = elements.TLE(*ISS, name="ISS")
    sgp4 = propagation.SGP4(tle)
    copy = sgp4.tle
    assert copy is not sgp4.tle and (copy.line1, copy.line2, copy.name, copy.id) == (tle.line1, tle.line2, "ISS", tle.id)
    copy.id = "changed"
    assert sgp4.tle.id == tle.id

    state = tle.cartesian_state
    expected = sgp4.get_state_at_epoch(tle.epoch)
    assert state.epoch == tle.epoch and state.reference_frame == enums.ReferenceFrame.TEME
    assert (state.position.x, state.velocity.y) == (expected.position.x, expected.velocity.y)
    r = oracle(*ISS).sgp4_tsince(0.0)[1]
    assert (state.position.x, state.position.y, state.position.z) == pytest.approx(r, abs=2e-5)

    ppt3_set = with_type(ISS, 3)
    ppt3 = propagation.PPT3(ppt3_set).get_state_at_epoch(ppt3_set.epoch)
    assert ppt3_set.cartesian_state.position.x == ppt3.position.x
    assert math.dist((ppt3.position.x, ppt3.position.y, ppt3.position.z), r) < 5.0  # another theory, same orbit
    xp_set = with_type(ISS, 4)
    xp_state = xp_set.cartesian_state
    assert xp_state.position.x == propagation.SGP4(xp_set).get_state_at_epoch(xp_set.epoch).position.x
    assert math.dist((xp_state.position.x, xp_state.position.y, xp_state.position.z), r) < 100.0  # SGP4-XP, same orbit


def test_construction_failures():
    cases = [
        (propagation.SGP4, 3, "TLE ephemeris type 3 is not supported by internal SGP4, which requires type 0 or 2"),
        (propagation.SGP4, 6, "ephemeris type 6 (osculating) is not propagated by SGP4; use the numerical integrator"),
    ]
    for cls, digit, message in cases:
        with pytest.raises(ValueError) as raised:
            cls(with_type(ISS, digit))
        assert str(raised.value) == message
    propagation.PPT3(with_type(ISS, 0))  # PPT3 takes any ephemeris type
    propagation.SGP4(with_type(ISS, 2))


def test_sweep_errors():
    tle = elements.TLE(*ISS)
    sgp4 = propagation.SGP4(tle)
    start = tle.epoch
    same_fields_tai = time.ModifiedJulianDate(start.days, start.nanoseconds, enums.TimeSystem.TAI)
    for epochs, message in [
        ([], "get_states_at_epochs requires at least one epoch"),
        ([start, start], "get_states_at_epochs requires strictly increasing epochs"),
        # The TAI epoch is the earlier instant although its fields are not: two systems are refused.
        ([start, same_fields_tai], "get_states_at_epochs requires epochs in one time system: epoch 1 is in TAI, "
                                   "epoch 0 in UTC"),
        ([start, at_minutes(start, 2), at_minutes(start, 1)], "get_states_at_epochs requires strictly increasing epochs"),
    ]:
        with pytest.raises(ValueError) as raised:
            sgp4.get_states_at_epochs(epochs)
        assert str(raised.value) == message

    # Case 28872 decays 55 minutes after its epoch: a sweep that reaches it fails as a whole.
    line1, line2, *_ = next(c for c in verification_cases() if c[0].startswith("1 28872"))
    decaying = elements.TLE(line1, line2)
    propagator = propagation.SGP4(decaying)
    epochs = [at_minutes(decaying.epoch, m) for m in (0, 10, 20, 30, 60, 70)]
    with pytest.raises(RuntimeError, match="^produced a decayed state with radius below one Earth radius$"):
        propagator.get_states_at_epochs(epochs)
    assert propagator.get_states_at_epochs(epochs[:4]).number_of_states == 4  # still usable


def test_argument_rules():
    tle = elements.TLE(*ISS)
    sgp4 = propagation.SGP4(tle)
    assert sgp4.extend_xp_cache(time.TimeSpan.from_days(-3.0)) is None
    assert sgp4.extend_xp_cache(offset=time.TimeSpan.from_days(3.0)) is None
    assert sgp4.get_state_at_epoch(target_epoch=tle.epoch).epoch == tle.epoch
    assert sgp4.get_states_at_epochs(epochs=[tle.epoch]).number_of_states == 1
    calls = [
        (lambda: propagation.SGP4("line"), "tle"),
        (lambda: propagation.PPT3(tle=1), "tle"),
        (lambda: sgp4.get_state_at_epoch(60000.0), "target_epoch"),
        (lambda: sgp4.get_states_at_epochs("2024-01-01"), "epochs"),
        (lambda: sgp4.get_states_at_epochs(iter([tle.epoch])), "epochs"),
        (lambda: sgp4.get_states_at_epochs([tle.epoch, 1.0]), "epochs"),
        (lambda: sgp4.extend_xp_cache(1.0), "offset"),
    ]
    for call, name in calls:
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            call()
    assert not hasattr(propagation.PPT3(tle), "extend_xp_cache")
    with pytest.raises(AttributeError):
        sgp4.tle = tle
    assert propagation.SGP4.__module__ == propagation.PPT3.__module__ == "tarvelo.propagation"
    assert propagation.SGP4.__text_signature__ == "(tle)"
    assert propagation.SGP4.get_states_at_epochs.__text_signature__ == "($self, epochs)"
    assert hash(sgp4) == hash(sgp4) and sgp4 != propagation.SGP4(tle)


def test_pool_workers_logging_during_a_sweep_do_not_deadlock(run_fresh):
    # The first conversion of a TAI epoch loads the leap-second table and logs a debug record
    # from the pool thread that gets there (often a worker, not the caller); forwarding it needs
    # the interpreter lock, which the sweep must have released. A regression hangs until
    # run_fresh's timeout.
    code = f"""
        import logging, sys, threading
        sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})
        import _fixture_data
        _fixture_data.install()
        import tarvelo
        from tarvelo import elements, enums, propagation, time
        tarvelo.set_thread_count(4)
        tarvelo.set_native_log_level("debug")
        records = []
        class Keep(logging.Handler):
            def emit(self, record):
                records.append(record.thread)
        logger = logging.getLogger("tarvelo.eop")
        logger.setLevel(logging.DEBUG)
        logger.addHandler(Keep())
        tle = elements.TLE({ISS[0]!r}, {ISS[1]!r})
        sgp4 = propagation.SGP4(tle)
        epochs = [tle.epoch + time.TimeSpan.from_seconds(k) for k in range(20000)]
        sgp4.get_states_at_epochs(epochs)  # starts the workers; UTC needs no table
        assert not records
        epochs = [time.ModifiedJulianDate(e.days, e.nanoseconds, enums.TimeSystem.TAI) for e in epochs]
        print(sgp4.get_states_at_epochs(epochs).number_of_states, len(records) > 0,
              any(thread != threading.main_thread().ident for thread in records))
    """
    for _ in range(5):
        count, logged, from_worker = run_fresh(code).split()
        assert (count, logged) == ("20000", "True")
        if from_worker == "True":
            return
    # On a heavily loaded machine the caller may run every block itself; that proves nothing
    # either way about workers, so it is not counted as a failure.
    pytest.skip("the caller thread ran the table load in five runs")


# A geostationary set of the 2021-05-29 catalogue sample: 24-hour resonant, so SGP4 integrates
# its resonance half a day at a time from the epoch.
GEO = ("1 40746U 15036A   21149.46699383  .00000010  00000-0  00000-0 0  9992",
       "2 40746   0.0087 320.7886 0000022 153.4291 116.0960  1.00272140 21385")


@pytest.mark.parametrize("days", [36526, -36526, 1_000_000])
def test_a_far_epoch_is_refused_naming_the_limit(days):
    geo = bodies.Satellite.from_tle(elements.TLE(*GEO))
    epoch = geo.tle.epoch
    far = time.ModifiedJulianDate(epoch.days + days, epoch.nanoseconds, enums.TimeSystem.UTC)
    with pytest.raises(ValueError, match=r"SGP4 propagation is limited to 36525 days \(100 years\) from the "
                                         r"element-set epoch"):
        geo.get_state_at_epoch(far)
    # The bare propagator names the element set by its catalogue number, in both queries.
    for query in (lambda p: p.get_state_at_epoch(far), lambda p: p.get_states_at_epochs([far])):
        with pytest.raises(RuntimeError, match=r"^Element set 40746 SGP4 propagation is limited to 36525 days"):
            query(propagation.SGP4(geo.tle))
    # In a constellation the far member is left out.
    c = bodies.Constellation()
    c["geo"] = geo
    assert list(c.get_states_at_epoch(time.ModifiedJulianDate(epoch.days + 1000, 0, enums.TimeSystem.UTC))) == ["geo"]
    assert c.get_states_at_epoch(far) == {}


def test_an_interrupt_stops_the_resonance_integration_of_many_members():
    # 4,000 resonant members 99 years from their epoch: about 3 s of work on eight idle cores, so the
    # interrupt 0.3 s in lands inside the call whatever the machine (500 finished in 0.37 s there).
    c = bodies.Constellation()
    for k in range(4000):
        c[str(k)] = bodies.Satellite.from_tle(elements.TLE(*GEO))
    epoch = c["0"].tle.epoch
    far = time.ModifiedJulianDate(epoch.days + 36160, 0, enums.TimeSystem.UTC)
    assert interrupts.seconds_to_stop(lambda: c.get_states_at_epoch(far)) < 1.0
