"""Satellite from Python: builders, element sets, state queries, caches, pair analysis, manoeuvres."""
import math
from pathlib import Path

import pytest

import _fixture_data
from tarvelo import bodies, elements, events, propagation
from tarvelo.enums import ReferenceFrame, RelativeFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
STARLINKS = (Path(__file__).resolve().parents[1] / "data" / "satellite" / "starlink_pair.tle").read_text().splitlines()


def tle(index):
    name, line1, line2 = STARLINKS[3 * index:3 * index + 3]
    return elements.TLE(line1, line2)


def xyz(v):
    return (v.x, v.y, v.z)


def later(epoch, seconds):
    return epoch + TimeSpan.from_seconds(seconds)


def test_defaults_and_properties():
    s = bodies.Satellite()
    assert (s.id, s.name, s.norad_id, s.mass, s.dry_mass, s.wet_mass) == ("", None, None, 1000.0, 0.0, 1000.0)
    assert (s.drag_area, s.drag_coefficient, s.srp_area, s.srp_coefficient) == (10.0, 2.2, 10.0, 1.2)
    assert (s.tanks, s.thrusters, s.tle, s.cartesian_state, s.ephemeris, s.period) == ([], [], None, None, None, None)
    with pytest.raises(ValueError, match="^Satellite  has neither a TLE nor a Cartesian state$"):
        s.get_state_at_epoch(ModifiedJulianDate(60000, 0, TimeSystem.UTC))
    s.dry_mass = 200
    s.add_tank(bodies.Tank("fuel", 50.0))
    assert s.wet_mass == 250.0
    copy = s.with_dry_mass(5)
    assert (copy.dry_mass, copy.mass, s.dry_mass) == (5.0, 1000.0, 200.0)
    s.tanks.append(bodies.Tank("x", 1.0))
    assert len(s.tanks) == 1
    s.mass = -3.0
    assert s.mass == -3.0
    with pytest.raises(TypeError, match="mass"):
        s.mass = "heavy"
    with pytest.raises(OverflowError):
        s.norad_id = -1
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del s.mass
    assert repr(bodies.Thruster("main", 400.0, 0.5)) == "Thruster(id='main', thrust=400, isp=0.5, connections=0)"
    assert repr(bodies.ManeuverLimits.unlimited()) == (
        "ManeuverLimits(max_delta_v_per_burn=inf, max_burn_duration=inf, minimum_burn_spacing=0)")


def test_element_sets():
    s = bodies.Satellite.from_tle(tle(0))
    assert s.id == "48485" and s.norad_id == 48485
    epoch = tle(0).epoch
    direct = propagation.SGP4(tle(0)).get_state_at_epoch(later(epoch, 600.0))
    state = s.get_state_at_epoch(later(epoch, 600.0), reference_frame=None)
    assert xyz(state.position) == xyz(direct.position) and state.reference_frame == ReferenceFrame.TEME
    s.norad_id = 7
    assert s.norad_id == 7
    s.norad_id = None
    assert s.norad_id == 48485
    assert math.isclose(s.period, 86400.0 / 15.70332444, rel_tol=1e-3)
    s.tle = None
    assert s.tle is None and s.norad_id is None
    with pytest.raises(ValueError, match="There is insufficient data for propagation"):
        bodies.Satellite.from_tles("x", [], epoch, later(epoch, 60.0), TimeSpan.from_seconds(60.0))
    with pytest.raises(TypeError):
        bodies.Satellite.from_tles("x", "tles", epoch, later(epoch, 60.0), TimeSpan.from_seconds(60.0))
    history = bodies.Satellite.from_tles("h", [tle(0)], epoch, later(epoch, 600.0), TimeSpan.from_seconds(60.0))
    assert history.id == "h" and history.ephemeris.number_of_states == 11


def norva(**changes):
    record = {"id": "r", "satellite_id": "sat", "epoch": "2017-01-15T00:00:00Z", "type": "SGP4 with Kozai mean motion",
              "semi_major_axis": 6800.0, "inclination": 51.6, "raan": 160.0, "eccentricity": 0.001,
              "argument_of_perigee": 85.0, "mean_anomaly": 52.0, "mean_motion_dot": 0.0, "mean_motion_dot_dot": 0.0,
              "b_star": 0.0001, "ballistic_coefficient": 0.02, "srp_coefficient": 0.01}
    record.update(changes)
    return record


def test_norva_records():
    s = bodies.Satellite.from_norva_elset(norva())
    assert (s.id, s.name, s.norad_id, s.mass) == ("sat", None, 99999, 1.0)
    assert s.drag_coefficient == 0.0001 * 12.741621
    other = bodies.Satellite.from_norva_elset(norva(type="osculating", eccentricity=0.1))
    assert other.tle is None and other.cartesian_state is not None and other.norad_id is None
    record = norva()
    del record["id"]
    with pytest.raises(KeyError) as missing:
        bodies.Satellite.from_norva_elset(record)
    assert missing.value.args == ("id",)
    with pytest.raises(ValueError, match=r"eccentricity must be in \[0,1\)"):
        bodies.Satellite.from_norva_elset(norva(type="other", eccentricity=1.2))


def test_cache_is_shared_by_copies_and_copied_out():
    s = bodies.Satellite.from_tle(tle(0))
    epoch = tle(0).epoch
    out = s.cache_ephemeris(epoch, later(epoch, 600.0), TimeSpan.from_seconds(60.0))
    assert out.number_of_states == 11 and s.ephemeris.number_of_states == 11
    copy = s.with_id("copy")
    assert copy.ephemeris.positions == s.ephemeris.positions
    assert s.clear_ephemeris_cache().ephemeris is None and s.ephemeris is not None
    assert s.with_cartesian_state(out.get_states()[0]).tle is None


def test_grids_a_caller_cannot_mean_are_refused_before_allocation():
    # A 1 ns step over an hour (3.6e12 epochs) once grew to gigabytes and aborted the process.
    epoch = tle(0).epoch
    nanosecond = TimeSpan(0, 1)
    s = bodies.Satellite.from_tle(tle(0))
    with pytest.raises(ValueError, match=r"^Integrator step size 0\.000000001 is not valid$"):
        s.cache_ephemeris(epoch, later(epoch, 3600.0), nanosecond)
    assert s.ephemeris is None
    with pytest.raises(ValueError, match=r"^Integrator step size 0\.000000001 is not valid$"):
        bodies.Satellite.from_tles("h", [tle(0), tle(0)], epoch, later(epoch, 3600.0), nanosecond)
    # An end at the last representable epoch, on the grid path and on the integrator's own knots.
    last = ModifiedJulianDate(10**15, 0, TimeSystem.UTC)
    day = TimeSpan(1, 0)
    with pytest.raises(ValueError, match=r"^Integrator step size 86400 is not valid$"):
        s.cache_ephemeris(epoch, last, day)
    numerical = s.with_cartesian_state(s.get_state_at_epoch(epoch))
    with pytest.raises(ValueError, match=r"^Integrator step size [0-9.]+ is not valid$"):
        numerical.cache_ephemeris(epoch, last, day)


def test_pair_analysis_of_two_catalogue_objects():
    a, b = bodies.Satellite.from_tle(tle(0)), bodies.Satellite.from_tle(tle(1))
    start = later(tle(0).epoch, 15380.0)
    end = later(start, 300.0)
    approach = a.get_close_approach(b, start, end, 5.0)
    assert isinstance(approach, events.CloseApproach)
    assert (approach.primary_id, approach.secondary_id) == ("48485", "48486")
    assert approach.distance < 1.0 and start <= approach.epoch <= end
    assert a.get_close_approach(b, start, end, 0.1) is None
    with pytest.raises(ValueError, match="^end .* is before start "):
        a.get_close_approach(b, end, start, 5.0)
    report = a.get_proximity_report(b, start, end, 100.0)
    assert len(report) == 1 and report.events[0].minimum_distance <= approach.distance + 1e-9
    assert a.get_proximity_report(b, start, end, 0.1) is None
    assert a.get_maneuver_event(a, start, end, 1.0, 0.0).delta_v.x == 0.0
    rel = a.relative_to(a, start, RelativeFrame.Inertial)
    assert rel.position.x == 0.0
    assert a.get_relative_state_at_epoch(b, start).reference_frame == ReferenceFrame.RIC
    perigee = a.get_next_perigee_epoch()
    assert tle(0).epoch < perigee < later(tle(0).epoch, 6000.0)


def test_impulsive_manoeuvre_and_separation():
    s = bodies.Satellite.from_tle(tle(0))
    epoch = later(tle(0).epoch, 60.0)
    before = s.get_state_at_epoch(epoch)
    with pytest.raises(ValueError, match="Maneuver is invalid because magnitude must be positive"):
        s.execute_maneuver(propagation.Maneuver(epoch, elements.CartesianVector(1.0, 0.0, 0.0), ReferenceFrame.TEME, 0.0))
    maneuver = propagation.Maneuver(epoch, elements.CartesianVector(2.0, 0.0, 0.0), ReferenceFrame.TEME, 0.01)
    assert repr(maneuver) == "Maneuver(magnitude=0.01, direction=[2, 0, 0])"
    result = s.execute_maneuver(maneuver)
    assert result.state.velocity.x == before.velocity.x + 0.01 and len(result.burn_states) == 1
    assert repr(result) == "ManeuverResult(fuel_consumed=0, duration=0)"
    assert s.tle is None and s.cartesian_state.epoch == epoch

    parent = bodies.Satellite.from_tle(tle(0))
    parent.id = "parent"
    event = parent.separate(epoch, elements.CartesianVector(0.0, 0.009, 0.0), 100.0, "child")
    assert isinstance(event, events.SeparationEvent)
    assert (event.parent_id, event.child_id, event.child.mass, parent.mass) == ("parent", "child", 100.0, 900.0)
    dv = event.parent_state_at_separation.velocity.y - before.velocity.y
    assert math.isclose(dv, -0.001, abs_tol=1e-12)
    with pytest.raises(ValueError, match="child mass must be finite and in"):
        parent.separate(epoch, elements.CartesianVector(0.0, 0.0, 0.0), 900.0, "c2")


def test_covariance_travels_with_copies_but_not_to_a_child():
    from tarvelo import estimation
    from tarvelo.enums import CovarianceType

    plain = bodies.Satellite.from_tle(tle(0))
    assert plain.covariance is None
    cov = estimation.CovarianceMatrix([1.0, 2.0, 3.0, 0.1, 0.2, 0.3], CovarianceType.Relative)
    s = plain.with_covariance(cov)
    assert plain.covariance is None
    assert s.covariance.matrix == cov.matrix and s.covariance.covariance_type == CovarianceType.Relative
    assert s.covariance is not s.covariance
    assert s.with_id("copy").covariance.matrix == cov.matrix
    with pytest.raises(TypeError, match="covariance"):
        s.with_covariance(None)
    epoch = later(tle(0).epoch, 60.0)
    event = s.separate(epoch, elements.CartesianVector(0.0, 0.009, 0.0), 100.0, "child")
    assert event.child.covariance is None and s.covariance.sigmas == cov.sigmas
    s.execute_maneuver(propagation.Maneuver(epoch, elements.CartesianVector(1.0, 0.0, 0.0), ReferenceFrame.TEME, 0.01))
    assert s.covariance.matrix == cov.matrix


def _dispersed(dv, epoch, label, magnitude_sigma, pointing_sigma, timing_sigma, seed):
    """The dispersion draw written out independently: FNV-1a stream seed, SplitMix64, Box-Muller."""
    mask, prime = 2**64 - 1, 0x100000001b3
    label_hash = 0xcbf29ce484222325
    for c in label.encode():
        label_hash = ((label_hash ^ c) * prime) & mask
    state = 0x2fe01518e5bb5eba
    for word in (seed, epoch.days & mask, epoch.nanoseconds, label_hash):
        for c in word.to_bytes(8, "little"):
            state = ((state ^ c) * prime) & mask

    def uniform():
        nonlocal state
        state = (state + 0x9e3779b97f4a7c15) & mask
        z = ((state ^ (state >> 30)) * 0xbf58476d1ce4e5b9) & mask
        z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & mask
        return ((z ^ (z >> 31)) >> 11) * 2.0**-53

    def normal():
        u, w = uniform(), uniform()
        while u <= 1e-300:
            u, w = uniform(), uniform()
        return math.sqrt(-2 * math.log(u)) * math.cos(2 * math.pi * w)

    z1, z2, z3, z4 = normal(), normal(), normal(), normal()
    m = math.hypot(*dv)
    u = [c / m for c in dv]
    axis = (1.0, 0.0, 0.0) if abs(u[0]) < 0.9 else (0.0, 1.0, 0.0)

    def cross(a, b):
        return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])

    def unit(a):
        n = math.hypot(*a)
        return [c / n for c in a]

    e1 = unit(cross(u, axis))
    e2 = unit(cross(u, e1))
    d = unit([u[i] + pointing_sigma * z2 * e1[i] + pointing_sigma * z3 * e2[i] for i in range(3)])
    magnitude = max(1 + magnitude_sigma * z1, 1e-12) * m
    return [c * magnitude for c in d], timing_sigma * z4


def test_dispersed_separation():
    with pytest.raises(ValueError, match="^magnitude_sigma must be finite and non-negative$"):
        events.BurnDispersion(math.nan, 0.0, -1.0, 0)
    with pytest.raises(ValueError, match="^timing_sigma must be finite and non-negative$"):
        events.BurnDispersion(0.0, 0.0, math.inf, 0)
    with pytest.raises(OverflowError):
        events.BurnDispersion(0.0, 0.0, 0.0, -1)
    with pytest.raises(TypeError, match="pointing_sigma"):
        events.BurnDispersion(0.0, "wide", 0.0, 1)
    top = events.BurnDispersion(-0.0, 0.0, 0.0, 2**64 - 1)
    assert (top.magnitude_sigma, top.seed) == (0.0, 2**64 - 1)

    epoch = later(tle(0).epoch, 60.0)
    dv = (0.0, 0.009, 0.004)

    def parent(name="p"):
        s = bodies.Satellite.from_tle(tle(0))
        s.id = name
        return s

    plain = parent().separate_with_dispersion(epoch, elements.CartesianVector(*dv), 100.0, "c", None)
    assert plain.epoch == epoch and xyz(plain.delta_v) == pytest.approx(dv, rel=1e-15)
    assert parent().separate_with_dispersion(epoch, elements.CartesianVector(0, 0, 0), 100.0, "c",
                                             events.BurnDispersion(0.0, 0.0, 5.0, 3)).epoch == epoch
    dispersion = events.BurnDispersion(0.05, 0.01, 2.0, 42)
    first = parent().separate_with_dispersion(epoch, elements.CartesianVector(*dv), 100.0, "c1", dispersion)
    again = parent().separate_with_dispersion(epoch, elements.CartesianVector(*dv), 100.0, "c2", dispersion)
    other = parent().separate_with_dispersion(epoch, elements.CartesianVector(*dv), 100.0, "c1",
                                              events.BurnDispersion(0.05, 0.01, 2.0, 43))
    assert xyz(first.delta_v) == xyz(again.delta_v) and first.epoch == again.epoch
    assert xyz(first.delta_v) != xyz(other.delta_v)
    expected_dv, offset = _dispersed(dv, epoch, "p", 0.05, 0.01, 2.0, 42)
    assert xyz(first.delta_v) == pytest.approx(expected_dv, rel=1e-14)
    assert first.epoch == later(epoch, offset) and first.epoch != epoch


def test_trial_flight_leaves_the_satellite_alone():
    s = bodies.Satellite.from_tle(tle(0))
    t1 = later(tle(0).epoch, 60.0)
    zero = propagation.TrialBurn.impulsive(later(t1, 60.0), elements.CartesianVector(0.0, 0.0, 0.0))
    kick = propagation.TrialBurn.finite(t1, elements.CartesianVector(0.0, 0.003, 0.004), 'a"b')
    assert kick.magnitude == 0.005
    assert repr(kick).endswith("magnitude=0.005, thruster=Some(\"a\\\"b\"))")
    with pytest.raises(ValueError, match='Thruster a"b was not found'):
        s.trial_flight([kick], t1, ReferenceFrame.TEME)
    burn = propagation.TrialBurn.impulsive(t1, elements.CartesianVector(0.0, 0.003, 0.004))
    flight = s.trial_flight([zero, burn], t1, ReferenceFrame.TEME)
    assert flight.burn_results[0] is None and flight.burn_durations == [0.0, 0.0]
    assert repr(flight) == "TrialFlight(burns=2, fuel_consumed=0)" and flight.longest_burn_duration == 0.0
    before = s.get_state_at_epoch(t1)
    assert math.isclose(flight.arrival_state.velocity.z, before.velocity.z + 0.004, abs_tol=1e-15)
    assert s.tle is not None


def test_trial_burn_equality_hash_and_zero_manoeuvre(run_fresh, monkeypatch):
    t = tle(0).epoch
    burn = propagation.TrialBurn.finite(t, elements.CartesianVector(-0.0, 0.003, 0.0), 'a"b')
    same = propagation.TrialBurn.finite(t, elements.CartesianVector(0.0, 0.003, -0.0), 'a"b')
    assert burn == same and not (burn != same) and hash(burn) == hash(same)
    impulsive = propagation.TrialBurn.impulsive(t, elements.CartesianVector(0.0, 0.003, 0.0))
    tai = ModifiedJulianDate(t.days, t.nanoseconds, TimeSystem.TAI)
    assert burn != impulsive and impulsive != propagation.TrialBurn.impulsive(tai, impulsive.delta_v)
    nan = propagation.TrialBurn.impulsive(t, elements.CartesianVector(math.nan, 0.0, 0.0))
    assert nan != nan and burn != "burn"
    with pytest.raises(TypeError):
        burn < same
    # SipHash-1-3 of the words, as CPython hashes the same bytes under seed 0.
    monkeypatch.setenv("PYTHONHASHSEED", "0")
    code = ("import struct; print(hash(struct.pack('<qqdddQ', {}, {}, 0.0, 0.003, 0.0, 1) + b'a\"b\\xff'), "
            "hash(struct.pack('<qqdddQ', {}, {}, 0.0, 0.003, 0.0, 0)))").format(t.days, t.nanoseconds, t.days,
                                                                               t.nanoseconds)
    assert run_fresh(code).split() == [str(hash(burn)), str(hash(impulsive))]

    zero = propagation.TrialBurn.impulsive(t, elements.CartesianVector(0.0, 0.0, 0.0)).get_maneuver()
    assert (xyz(zero.direction), zero.magnitude) == ((0.0, 0.0, 0.0), 0.0)
    with pytest.raises(ValueError, match="magnitude must be positive"):
        bodies.Satellite.from_tle(tle(0)).execute_maneuver(zero)


def test_node_and_apsis_searches():
    s = bodies.Satellite.from_tle(tle(0))
    epoch = tle(0).epoch
    ascending = s.get_next_ascending_node_epoch()
    assert abs(propagation.SGP4(tle(0)).get_state_at_epoch(ascending).position.z) < 1e-3
    first = min(ascending, s.get_next_descending_node_epoch())
    assert s.get_next_node_epoch() == first and epoch < first
    assert epoch < s.get_next_apogee_epoch() < later(epoch, 6000.0)
    with pytest.raises(ValueError, match="^Satellite  has neither a TLE nor a Cartesian state$"):
        bodies.Satellite().get_next_node_epoch()


def test_cache_columns_and_derived_orbit_values():
    s = bodies.Satellite.from_tle(tle(0))
    assert s.ephemeris_epochs is None and s.ephemeris_positions is None
    epoch = tle(0).epoch
    out = s.cache_ephemeris(epoch, later(epoch, 120.0), TimeSpan.from_seconds(60.0))
    assert s.ephemeris_epochs == out.epochs and len(s.ephemeris_positions) == 9 and len(s.ephemeris_velocities) == 9
    assert s.clear_ephemeris_cache().ephemeris_velocities is None
    assert s.apoapsis > s.periapsis and s.keplerian_state is not None
    fixed = elements.CartesianState(epoch, ReferenceFrame.ITRF, elements.CartesianVector(7000.0, 0.0, 0.0), None)
    a, b = s.with_cartesian_state(fixed).geodetic_position, s.with_cartesian_state(fixed).geodetic_position
    assert a.latitude == b.latitude == 0.0 and a.longitude == 0.0 and a.id != b.id
    assert bodies.Satellite().geodetic_position is None


def test_report_classes():
    start = tle(0).epoch
    end = later(start, 60.0)
    for report in (events.CloseApproachReport(start, end, -1.0), events.ProximityReport(end, start, math.nan),
                   events.ManeuverReport(start, end, 1.0, 2.0)):
        assert len(report) == 0
    assert events.CloseApproachReport(start, end, 5).distances == []
    assert math.isnan(events.ProximityReport(end, start, math.nan).distance_threshold)
    maneuvers = events.ManeuverReport(start, end, 1.0, 2.0)
    assert (maneuvers.delta_vs, maneuvers.velocity_threshold) == ([], 2.0)
    with pytest.raises(TypeError, match="start"):
        events.ProximityReport(1.0, end, 1.0)
    a, b = bodies.Satellite.from_tle(tle(0)), bodies.Satellite.from_tle(tle(1))
    window = later(start, 15380.0)
    report = a.get_proximity_report(b, window, later(window, 300.0), 100.0)
    assert report.minimum_distances == [report.events[0].minimum_distance] and report.primary_ids == ["48485"]
    for cls in (events.CloseApproach, events.ManeuverEvent, events.ProximityEvent, events.SeparationEvent):
        with pytest.raises(TypeError):
            cls()


def test_event_json_round_trips():
    parent = bodies.Satellite.from_tle(tle(0))
    parent.id = "parent"
    epoch = later(tle(0).epoch, 60.0)
    event = parent.separate(epoch, elements.CartesianVector(0.0, 0.009, 0.0), 100.0, "child")
    text = event.to_json()
    assert text.startswith('{"parent_id":"parent","child_id":"child","epoch":{"days":')
    assert '"delta_v":{"inner":[0.0,0.009,0.0]},"delta_v_frame":"TEME"' in text and text.endswith(',"child_mass":100.0}')
    back = events.SeparationEvent.from_json("  " + text + "\n")
    assert (back.parent_id, back.child_id, back.epoch, back.child.mass) == ("parent", "child", event.epoch, 100.0)
    assert (back.child.drag_area, back.child.srp_coefficient) == (0.0, 0.0)
    assert xyz(back.child_state_at_separation.velocity) == xyz(event.child_state_at_separation.velocity)
    with pytest.raises(ValueError, match="missing field `child_mass`"):
        events.SeparationEvent.from_json(text.replace(',"child_mass":100.0', ""))
    with pytest.raises(ValueError, match="trailing characters"):
        events.SeparationEvent.from_json(text + "x")
    with pytest.raises(TypeError, match="payload"):
        events.SeparationEvent.from_json(b"{}")

    a = bodies.Satellite.from_tle(tle(0))
    maneuver = a.get_maneuver_event(a, epoch, later(epoch, 60.0), 1.0, 0.0)
    copy = events.ManeuverEvent.from_json(maneuver.to_json())
    assert (copy.satellite_id, copy.epoch, xyz(copy.delta_v)) == (maneuver.satellite_id, maneuver.epoch,
                                                                   xyz(maneuver.delta_v))
    assert events.ManeuverEvent.from_json(
        '["s", {"days": 60000, "nanoseconds": 0, "time_system": "UTC"}, {"inner": [1.0, 2.0, 3.0]}]').delta_v.y == 2.0
    with pytest.raises(ValueError, match="missing field `epoch`"):
        events.ManeuverEvent.from_json('{"satellite_id": "s", "delta_v": {"inner": [1.0, 2.0, 3.0]}}')


def test_body_angles_need_the_sun_table():
    a = bodies.Satellite.from_tle(tle(0))
    epoch = later(tle(0).epoch, 60.0)
    assert a.get_body_angles_at_epoch(a, epoch) is None  # one position: no line of sight
    with pytest.raises(ValueError, match="^failed to compute sun position$"):
        a.get_body_angles_at_epoch(bodies.Satellite.from_tle(tle(1)), epoch)
    assert a.get_body_angles_at_epoch(bodies.Satellite(), epoch) is None


def test_maneuver_limits_equality_and_hash(run_fresh, monkeypatch):
    a, b = bodies.ManeuverLimits(0.1, 60.0, 0.0), bodies.ManeuverLimits(0.1, 60.0, -0.0)
    assert a == b and not (a != b) and hash(a) == hash(b)
    nan = bodies.ManeuverLimits(math.nan, 1.0, 0.0)
    assert nan != nan and a != "limits"
    assert a.with_max_burn_duration(30.0) == bodies.ManeuverLimits(0.1, 30.0, 0.0)
    # The hash is SipHash-1-3 of the fields' bytes, as CPython hashes those bytes under seed 0.
    monkeypatch.setenv("PYTHONHASHSEED", "0")
    expected = int(run_fresh("import struct; print(hash(struct.pack('<ddd', 0.1, 60.0, 0.0)))"))
    assert hash(a) == expected


def test_identity_semantics():
    a = bodies.Satellite()
    assert a == a and a != bodies.Satellite() and hash(a) == hash(a)
    assert len({events.ProximityReport(tle(0).epoch, tle(0).epoch, 1.0)}) == 1
