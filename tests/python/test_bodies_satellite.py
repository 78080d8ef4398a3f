"""Satellite from Python: builders, element sets, state queries, caches, pair analysis, manoeuvres."""
import math
from pathlib import Path

import pytest

from tarvelo import bodies, elements, events, propagation
from tarvelo.enums import ReferenceFrame, RelativeFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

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


def test_pair_analysis_of_two_catalogue_objects():
    a, b = bodies.Satellite.from_tle(tle(0)), bodies.Satellite.from_tle(tle(1))
    start = later(tle(0).epoch, 15380.0)
    end = later(start, 300.0)
    approach = a.get_close_approach(b, start, end, 5.0)
    assert isinstance(approach, events.CloseApproach)
    assert (approach.primary_id, approach.secondary_id) == ("48485", "48486")
    assert approach.distance < 1.0 and start <= approach.epoch <= end
    assert a.get_close_approach(b, start, end, 0.1) is None
    with pytest.raises(ValueError, match="Integrator step size -1 is not valid"):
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
