"""Observations from Python: geometry against skyfield and the sgp4 package, light time, residuals,
signal payloads, the value classes and their argument errors."""
import math
from datetime import timedelta
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec, jday
from sgp4.conveniences import sat_epoch_datetime
from skyfield.api import load, wgs84
from skyfield.sgp4lib import TEME

import _fixture_data
from tarvelo import bodies, elements, estimation
from tarvelo.enums import AssociationConfidence, CovarianceType, ReferenceFrame
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
DATA = Path(__file__).resolve().parents[1] / "data"
C = 299792.458
STARLINK = (DATA / "satellite" / "starlink_pair.tle").read_text().splitlines()[1:3]
SGP4_VER = (DATA / "sgp4" / "SGP4-VER.TLE").read_text().splitlines()
GEO = [line[:69] for line in SGP4_VER if line.startswith(("1 28626", "2 28626"))]
TS = load.timescale(builtin=True)


def vec(xyz):
    return elements.CartesianVector(*map(float, xyz))


def line_pair(name):
    return {"leo": STARLINK, "geo": GEO}[name]


class Geometry:
    """Observer TEME state from skyfield, satellite TEME states from the sgp4 package, at one UTC instant."""

    def __init__(self, lines, minutes_after_epoch, lat, lon):
        self.lines = lines
        self.oracle = Satrec.twoline2rv(*lines)
        when = sat_epoch_datetime(self.oracle) + timedelta(minutes=minutes_after_epoch)
        when = when.replace(microsecond=0)  # a whole second, that both libraries read alike
        self.epoch = ModifiedJulianDate.from_iso(when.strftime("%Y-%m-%dT%H:%M:%SZ"))
        cal = self.epoch.to_calendar_components()
        self.t = TS.utc(cal.year, cal.month, cal.day, cal.hour, cal.minute, cal.second)
        self.jday = jday(cal.year, cal.month, cal.day, cal.hour, cal.minute, cal.second)
        r, v = wgs84.latlon(lat, lon, 100.0).at(self.t).frame_xyz_and_velocity(TEME)
        self.r_obs, self.v_obs = np.array(r.km), np.array(v.km_per_s)
        self.r_sat, self.v_sat = self.sat_at(0.0)

    def sat_at(self, seconds_before):
        jd, fr = self.jday
        e, r, v = self.oracle.sgp4(jd, fr - seconds_before / 86400.0)
        assert e == 0
        return np.array(r), np.array(v)

    def origin(self):
        return elements.CartesianState(self.epoch, ReferenceFrame.TEME, vec(self.r_obs), vec(self.v_obs))

    def observation(self, d, w, light_time):
        el = elements.TopocentricElements(math.atan2(d[1], d[0]), math.atan2(d[2], math.hypot(d[0], d[1])))
        rho = np.linalg.norm(d)
        el = el.with_range(rho).with_range_rate(float(d @ w) / rho)
        h2 = d[0] ** 2 + d[1] ** 2
        el = el.with_right_ascension_rate((d[0] * w[1] - d[1] * w[0]) / h2)
        el = el.with_declination_rate((math.sqrt(h2) * w[2] - d[2] * (d[0] * w[0] + d[1] * w[1]) / math.sqrt(h2))
                                      / rho ** 2)
        state = elements.TopocentricState(self.epoch, el, ReferenceFrame.TEME, self.origin())
        return estimation.Observation(bodies.Sensor(), state).with_light_time_correction(light_time)

    def satellite(self):
        return bodies.Satellite.from_tle(elements.TLE(*self.lines))


def elements_time_system():
    from tarvelo.enums import TimeSystem
    return TimeSystem.UTC


GEOMETRIES = [
    pytest.param("leo", 10.0, 30.0, -100.0, id="leo"),
    pytest.param("geo", 60.0, 5.0, -70.0, id="geo"),
]


@pytest.mark.parametrize("name,minutes,lat,lon", GEOMETRIES)
def test_predictions_match_skyfield_and_sgp4(name, minutes, lat, lon):
    g = Geometry(line_pair(name), minutes, lat, lon)
    sat = g.satellite()
    ours = sat.get_state_at_epoch(g.epoch, ReferenceFrame.TEME)
    delta = np.linalg.norm(np.array([ours.position.x, ours.position.y, ours.position.z]) - g.r_sat)
    delta_v = np.linalg.norm(np.array([ours.velocity.x, ours.velocity.y, ours.velocity.z]) - g.v_sat)
    d, w = g.r_sat - g.r_obs, g.v_sat - g.v_obs
    rho = np.linalg.norm(d)
    residual = g.observation(d, w, light_time=False).get_residual(sat)
    assert abs(residual.right_ascension) <= 1e-10 + delta / rho
    assert abs(residual.declination) <= 1e-10 + delta / rho
    assert abs(residual.range) <= 1e-7 + delta
    assert abs(residual.range_rate) <= 1e-9 + delta_v + delta * np.linalg.norm(w) / rho
    rate_tolerance = 1e-12 + (delta_v + 2 * delta * np.linalg.norm(w) / rho) / rho
    assert abs(residual.right_ascension_rate) * math.cos(math.atan2(d[2], math.hypot(d[0], d[1]))) <= rate_tolerance
    assert abs(residual.declination_rate) <= rate_tolerance


@pytest.mark.parametrize("name,minutes,lat,lon", GEOMETRIES)
def test_light_time_matches_fixed_point_iteration(name, minutes, lat, lon):
    g = Geometry(line_pair(name), minutes, lat, lon)
    sat = g.satellite()
    ours = sat.get_state_at_epoch(g.epoch, ReferenceFrame.TEME)
    delta = np.linalg.norm(np.array([ours.position.x, ours.position.y, ours.position.z]) - g.r_sat)
    tau = 0.0
    for _ in range(10):
        r, _v = g.sat_at(tau)
        tau = np.linalg.norm(r - g.r_obs) / C
    r_ret, v_ret = g.sat_at(tau)
    d = r_ret - g.r_obs
    rho = np.linalg.norm(d)
    observation = g.observation(d, v_ret - g.v_obs, light_time=True)
    residual = observation.get_residual(sat)
    # The closed form holds the target velocity constant over tau: about a tau^2 / 2 of position.
    accel = 398600.4418 / np.linalg.norm(g.r_sat) ** 2
    allowance = (accel * tau ** 2 / 2 + delta) / rho + 1e-10
    assert abs(residual.right_ascension) * math.cos(observation.topocentric_state.elements.declination) <= allowance
    assert abs(residual.declination) <= allowance
    # Ignoring light time misses by about |v| tau / rho: some 1e-5 rad in LEO.
    missed = observation.with_light_time_correction(False).get_residual(sat).angle
    expected_shift = np.linalg.norm(np.cross(g.v_sat, d / rho)) * tau / rho
    assert missed == pytest.approx(expected_shift, rel=0.01, abs=delta / rho)
    assert missed > 100 * allowance


def test_tdoa_and_fdoa_against_closed_forms():
    g = Geometry(STARLINK, 10.0, 30.0, -100.0)
    sat = g.satellite()
    ours = sat.get_state_at_epoch(g.epoch, ReferenceFrame.TEME)
    r = np.array([ours.position.x, ours.position.y, ours.position.z])
    v = np.array([ours.velocity.x, ours.velocity.y, ours.velocity.z])
    r2, v2 = wgs84.latlon(35.0, -95.0, 0.0).at(g.t).frame_xyz_and_velocity(TEME)
    r2, v2 = np.array(r2.km), np.array(v2.km_per_s)
    d1, d2 = r - g.r_obs, r - r2
    rate1 = d1 @ (v - g.v_obs) / np.linalg.norm(d1)
    rate2 = d2 @ (v - v2) / np.linalg.norm(d2)
    f = 2.2e9
    tdoa = (np.linalg.norm(d2) - np.linalg.norm(d1)) / C  # path 2 minus path 1
    fdoa = f / C * (rate2 - rate1)
    second = elements.CartesianState(g.epoch, ReferenceFrame.TEME, vec(r2), vec(v2))
    state = elements.TopocentricState(g.epoch, elements.TopocentricElements(None, None), ReferenceFrame.TEME,
                                      g.origin())
    payload = estimation.SignalMeasurement(second, tdoa=tdoa, fdoa=fdoa, transmission_frequency=f)
    observation = estimation.Observation(bodies.Sensor(), state).with_signal_measurement(payload)
    residual = observation.get_residual(sat)
    assert abs(residual.tdoa) <= 1e-12
    assert abs(residual.fdoa) <= 1e-9
    assert observation.tdoa == tdoa and observation.fdoa == fdoa
    # No position channel: the closure is the TDOA miss distance, here all but zero.
    assert residual.cross_line_of_sight == pytest.approx(0.0, abs=1e-3)
    assert residual.radial == 0.0


def test_observation_values_and_copies():
    g = Geometry(STARLINK, 10.0, 30.0, -100.0)
    sensor = bodies.Sensor(1e-5)
    state = elements.TopocentricState(g.epoch, elements.TopocentricElements(0.5, 0.1), ReferenceFrame.TEME,
                                      g.origin())
    a, b = estimation.Observation(sensor, state), estimation.Observation(sensor, state)
    assert a.id != b.id and len(a.id) == 36
    assert a.light_time_correction is True
    assert a.signal_measurement is None and a.tdoa is None and a.fdoa is None
    assert a.sensor.id == sensor.id and a.epoch == g.epoch
    copy = a.with_visual_magnitude(12.5)
    assert copy.id == a.id and copy.visual_magnitude == 12.5 and a.visual_magnitude is None
    a.id = "not-a-uuid"
    assert a.id == "not-a-uuid"
    a.observed_satellite_id = "48485"
    assert a.observed_satellite_id == "48485"
    a.observed_satellite_id = None
    assert a.observed_satellite_id is None
    geometry_only = a.with_signal_measurement(estimation.SignalMeasurement(g.origin()))
    assert geometry_only.tdoa is None and geometry_only.signal_measurement.transmission_frequency is None
    assert isinstance(a.phase_angle, float)
    assert estimation.Observation(sensor, elements.TopocentricState(
        g.epoch, elements.TopocentricElements(None, 0.1), ReferenceFrame.TEME, g.origin())).phase_angle is None
    with pytest.raises(TypeError, match="sensor"):
        estimation.Observation(None, state)
    with pytest.raises(TypeError, match="topocentric_state"):
        estimation.Observation(sensor, None)
    with pytest.raises(TypeError):
        a.id = None
    with pytest.raises(TypeError):
        a.light_time_correction = 1
    with pytest.raises(TypeError, match="enabled"):
        a.with_light_time_correction(1)
    with pytest.raises(TypeError, match="vismag"):
        a.with_visual_magnitude("bright")
    with pytest.raises(TypeError, match="signal_measurement"):
        a.with_signal_measurement(3)
    with pytest.raises(TypeError, match="sat"):
        a.get_residual(None)
    with pytest.raises(TypeError, match="sats"):
        a.get_associations(None)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del a.visual_magnitude


def test_residual_errors_reach_python_as_value_error():
    g = Geometry(STARLINK, 10.0, 30.0, -100.0)
    state = elements.TopocentricState(g.epoch, elements.TopocentricElements(0.5, 0.1), ReferenceFrame.TEME,
                                      g.origin())
    observation = estimation.Observation(bodies.Sensor(), state)
    with pytest.raises(ValueError):
        observation.get_residual(bodies.Satellite())  # no state source


def test_residual_and_association_classes():
    epoch = ModifiedJulianDate.from_float(57750.0, elements_time_system())
    r = estimation.ObservationResidual(epoch, None, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)
    assert r.cross_line_of_sight is None and r.time == 1.0 and r.height == 10.0
    for name in ["right_ascension", "declination", "range", "range_rate", "right_ascension_rate",
                 "declination_rate", "tdoa", "fdoa", "angle", "angular_rate"]:
        assert getattr(r, name) is None
    with pytest.raises(TypeError, match="time"):
        estimation.ObservationResidual(epoch, None, "x", 2, 3, 4, 5, 6, 7, 8, 9, 10)
    a = estimation.ObservationAssociation("o", "s", r, AssociationConfidence.Medium)
    assert a.residual is not a.residual and a.residual.radial == 2.0
    assert a.confidence == AssociationConfidence.Medium
    with pytest.raises(TypeError, match="residual"):
        estimation.ObservationAssociation("o", "s", None, AssociationConfidence.Medium)


def test_covariance_signal_measurement_and_association_config():
    c = estimation.Covariance()
    assert c.sigmas == [] and c.covariance_type == CovarianceType.Relative
    c = estimation.Covariance((1, 2.5))
    assert c.sigmas == [1.0, 2.5]
    c.sigmas.append(3.0)
    assert c.sigmas == [1.0, 2.5]
    with pytest.raises(TypeError, match="sigmas"):
        estimation.Covariance("12")
    with pytest.raises(TypeError, match="covariance_type"):
        estimation.Covariance([1.0], 3)
    epoch = ModifiedJulianDate.from_float(57750.0, elements_time_system())
    s = estimation.SignalMeasurement(elements.CartesianState(epoch, ReferenceFrame.TEME, vec((1.0, 2.0, 3.0)),
                                                             None), tdoa=1e-6, fdoa=-3.0)
    assert s.tdoa == 1e-6 and s.fdoa == -3.0 and s.transmission_frequency is None
    with pytest.raises(TypeError, match="second_origin_state"):
        estimation.SignalMeasurement(None)
    default = estimation.AssociationConfig.default()
    built = estimation.AssociationConfig((5, 50, 500), (1e-4, 1e-3, 1e-2), (1e-8, 1e-7, 1e-6), (0.5, 5, 50))
    names = ["high_range", "medium_range", "low_range", "high_range_rate", "medium_range_rate", "low_range_rate",
             "high_angle_rate", "medium_angle_rate", "low_angle_rate", "high_fdoa", "medium_fdoa", "low_fdoa"]
    assert [getattr(built, n) for n in names] == [getattr(default, n) for n in names]
    assert default.low_range == 500.0 and default.high_fdoa == 0.5
    built.low_range = 1.0
    assert built.low_range == 1.0
    with pytest.raises(TypeError, match="range"):
        estimation.AssociationConfig([5, 50, 500], (1, 2, 3), (1, 2, 3), (1, 2, 3))
    with pytest.raises(ValueError, match="length 3"):
        estimation.AssociationConfig((5, 50), (1, 2, 3), (1, 2, 3), (1, 2, 3))


def test_associations_against_a_constellation():
    g = Geometry(STARLINK, 10.0, 30.0, -100.0)
    catalogue = bodies.Constellation()
    for index, lines in enumerate([STARLINK, (DATA / "satellite" / "starlink_pair.tle").read_text().splitlines()[4:6]]):
        catalogue.add_satellite(f"sat{index}", bodies.Satellite.from_tle(elements.TLE(*lines)))
    catalogue.add_satellite("no-orbit", bodies.Satellite())  # skipped, not fatal
    d, w = g.r_sat - g.r_obs, g.v_sat - g.v_obs
    observation = g.observation(d, w, light_time=False)
    rows = observation.get_associations(catalogue)
    assert [r.satellite_id for r in rows][:1] == ["sat0"]
    assert rows[0].observation_id == observation.id
    assert rows[0].confidence == AssociationConfidence.High
    assert abs(rows[0].residual.range) < 1e-6
    assert estimation.Observation(bodies.Sensor(), observation.topocentric_state).get_associations(
        bodies.Constellation()) == []
