"""A simulated tracking scenario for the filter tests: a LEO truth flown by the library's own
propagation, and range, right ascension and declination of it from two equatorial sites, computed
here from the geometry (light-time correction off), optionally with seeded Gaussian noise."""
import math
import shutil

import numpy as np
import pytest

import _fixture_data

from tarvelo import bodies, elements, estimation
from tarvelo.enums import CovarianceType, ReferenceFrame
from tarvelo.time import ModifiedJulianDate, TimeSpan

MU = 398600.4415


@pytest.fixture(autouse=True)
def sun_and_moon(tmp_path_factory, monkeypatch):
    """The fixture tables plus the Sun and Moon tables over the scenario's days, which the default
    force model of a Cartesian satellite reads."""
    directory = tmp_path_factory.getbasetemp() / "filter-data"
    if not directory.exists():
        shutil.copytree(_fixture_data.install(), directory)
        for name in ("sun.441", "moon.441"):
            shutil.copy(_fixture_data.SUN_MOON / name, directory / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(directory))
    yield

OMEGA_EARTH = 7.2921158553e-5
T0 = ModifiedJulianDate.from_iso("2017-01-15T00:00:00Z")
ANGULAR_NOISE = 1e-5  # rad
RANGE_NOISE = 0.01  # km


def kepler_state(a, e, i, raan, argp, m, epoch=T0):
    ea = m
    for _ in range(40):
        ea -= (ea - e * math.sin(ea) - m) / (1 - e * math.cos(ea))
    nu = 2 * math.atan2(math.sqrt(1 + e) * math.sin(ea / 2), math.sqrt(1 - e) * math.cos(ea / 2))
    p = a * (1 - e * e)
    r = p / (1 + e * math.cos(nu))
    pf = np.array([r * math.cos(nu), r * math.sin(nu), 0.0])
    vf = np.array([-math.sqrt(MU / p) * math.sin(nu), math.sqrt(MU / p) * (e + math.cos(nu)), 0.0])
    co, so, ci, si, cw, sw = math.cos(raan), math.sin(raan), math.cos(i), math.sin(i), math.cos(argp), math.sin(argp)
    rot = np.array([[co * cw - so * sw * ci, -co * sw - so * cw * ci, so * si],
                    [so * cw + co * sw * ci, -so * sw + co * cw * ci, -co * si],
                    [sw * si, cw * si, ci]])
    return state_of(rot @ pf, rot @ vf, epoch)


def state_of(position, velocity, epoch):
    return elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(*map(float, position)),
                                   elements.CartesianVector(*map(float, velocity)))


def site(longitude, epoch, latitude=0.0):
    theta = longitude + OMEGA_EARTH * (epoch - T0).in_seconds()
    r = 6378.137
    c = math.cos(latitude)
    return state_of((r * c * math.cos(theta), r * c * math.sin(theta), r * math.sin(latitude)),
                    (-OMEGA_EARTH * r * c * math.sin(theta), OMEGA_EARTH * r * c * math.cos(theta), 0.0), epoch)


TRUTH_STATE = kepler_state(6878.0, 0.001, math.radians(51.6), 0.7, 0.2, 0.17)


def truth_satellite():
    return bodies.Satellite().with_cartesian_state(TRUTH_STATE)


def a_priori(offset_km=0.1, offset_kms=1e-4, sigmas=(1.0, 1.0, 1.0, 1e-3, 1e-3, 1e-3)):
    p, v = TRUTH_STATE.position, TRUTH_STATE.velocity
    state = state_of((p.x + offset_km, p.y, p.z), (v.x, v.y + offset_kms, v.z), T0)
    cov = estimation.CovarianceMatrix(list(sigmas), CovarianceType.Inertial(ReferenceFrame.TEME))
    return bodies.Satellite().with_cartesian_state(state).with_covariance(cov)


def observations(count=40, spacing=120.0, rng=None, truth=None):
    """Observations of `truth` (the scenario's by default); `rng` adds Gaussian noise at the
    sensors' sigmas."""
    truth = truth or truth_satellite()
    sensors = []
    for name in ("site-a", "site-b"):
        s = bodies.Sensor(ANGULAR_NOISE).with_id(name)
        s.range_noise = RANGE_NOISE
        sensors.append(s)
    out = []
    for k in range(count):
        epoch = T0 + TimeSpan.from_seconds(spacing * (k + 1))
        target = truth.get_state_at_epoch(epoch)
        origin = site(0.4 if k % 2 == 0 else 1.2, epoch)
        d = np.array([target.position.x - origin.position.x, target.position.y - origin.position.y,
                      target.position.z - origin.position.z])
        rng_km = float(np.linalg.norm(d))
        ra = math.atan2(d[1], d[0])
        dec = math.asin(d[2] / rng_km)
        if rng is not None:
            ra += rng.normal(0.0, ANGULAR_NOISE / max(abs(math.cos(dec)), 1e-6))
            dec += rng.normal(0.0, ANGULAR_NOISE)
            rng_km += rng.normal(0.0, RANGE_NOISE)
        topo = elements.TopocentricElements(ra, dec).with_range(rng_km)
        state = elements.TopocentricState(epoch, topo, ReferenceFrame.TEME, origin)
        out.append(estimation.Observation(sensors[k % 2], state).with_light_time_correction(False))
    return out


def burned(state, epoch, delta_v_ric):
    """`state` flown to `epoch` and its velocity changed there by `delta_v_ric` (km/s, radial,
    in-track, cross-track): the satellite after an impulsive burn."""
    at = bodies.Satellite().with_cartesian_state(state).get_state_at_epoch(epoch)
    p = np.array([at.position.x, at.position.y, at.position.z])
    v = np.array([at.velocity.x, at.velocity.y, at.velocity.z])
    radial = p / np.linalg.norm(p)
    cross = np.cross(p, v) / np.linalg.norm(np.cross(p, v))
    dv = np.array([radial, np.cross(cross, radial), cross]).T @ np.asarray(delta_v_ric)
    return bodies.Satellite().with_cartesian_state(state_of(p, v + dv, epoch))


def radar_observations(truth, start, end, spacing, rng, sites, angular_noise, range_noise, min_elevation=10.0):
    """Range and angles of `truth` every `spacing` s from `start` to `end` (s after T0) from each
    (latitude, longitude) site that sees it above `min_elevation` degrees, with seeded noise."""
    sensors = []
    for k in range(len(sites)):
        s = bodies.Sensor(angular_noise).with_id(f"radar-{k}")
        s.range_noise = range_noise
        sensors.append(s)
    out = []
    for t in np.arange(start, end + spacing / 2, spacing):
        epoch = T0 + TimeSpan.from_seconds(float(t))
        target = truth.get_state_at_epoch(epoch)
        for sensor, (latitude, longitude) in zip(sensors, sites):
            origin = site(longitude, epoch, latitude)
            o = np.array([origin.position.x, origin.position.y, origin.position.z])
            d = np.array([target.position.x, target.position.y, target.position.z]) - o
            rng_km = float(np.linalg.norm(d))
            if math.degrees(math.asin(np.dot(d, o) / (rng_km * np.linalg.norm(o)))) < min_elevation:
                continue
            dec = math.asin(d[2] / rng_km)
            ra = math.atan2(d[1], d[0]) + rng.normal(0.0, angular_noise / max(abs(math.cos(dec)), 1e-6))
            dec += rng.normal(0.0, angular_noise)
            topo = elements.TopocentricElements(ra, dec).with_range(rng_km + rng.normal(0.0, range_noise))
            state = elements.TopocentricState(epoch, topo, ReferenceFrame.TEME, origin)
            out.append(estimation.Observation(sensor, state).with_light_time_correction(False))
    return out
