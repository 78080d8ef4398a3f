"""Small observation scenes of real element sets, independent of tarvelo's own propagation: each
object's TEME state from the sgp4 package, each site's TEME state from skyfield, noise drawn
here. The element sets are flown from their own epochs but the sightings are dated from the
corpus's START (2017-01-15), inside the fixture Earth-orientation tables. The sites' TEME states
are skyfield's for 2017-01-19 at the same time of day, about 4 degrees of Earth turn on, and
every observation carries its site's state, so the scene is consistent: one of a like orbit seen
from sites about 4 degrees east of the latitudes and longitudes named."""
import math

import numpy as np
from sgp4.api import Satrec
from skyfield.api import load, wgs84
from skyfield.sgp4lib import TEME

import _uct_corpus as uc
from tarvelo import bodies, elements, estimation
from tarvelo.enums import ReferenceFrame
from tarvelo.time import TimeSpan

TIMESCALE = load.timescale(builtin=True)
START_UTC = (2017, 1, 19)  # the sites' Earth turn (see above); the sightings are dated from uc.START
MU = 398600.4418  # km^3/s^2, WGS-72 as the sgp4 package flies


class Orbit:
    """An element set flown by the sgp4 package: START stands for its own epoch, or for the epoch
    `zero` (Julian date) shared by the members of one scene; `lag` seconds later yet (a member of
    a train following another)."""

    def __init__(self, line1, line2, lag=0.0, zero=None):
        self.satrec = Satrec.twoline2rv(line1, line2)
        own = self.satrec.jdsatepoch + self.satrec.jdsatepochF
        self.offset = 0.0 if zero is None else (zero - own) * 86400.0
        self.lag = lag

    def teme(self, seconds):
        """TEME position and velocity [km, km/s] `seconds` after START."""
        error, r, v = self.satrec.sgp4_tsince((seconds + self.offset - self.lag) / 60.0)
        assert error == 0, error
        return np.array(r), np.array(v)

    def semi_major_axis(self, seconds):
        """The osculating two-body semi-major axis of the sgp4 state [km]."""
        r, v = self.teme(seconds)
        return 1.0 / (2.0 / np.linalg.norm(r) - v @ v / MU)


def site_teme(lat, lon, seconds):
    t = TIMESCALE.utc(*START_UTC, 0, 0, seconds)
    r, v = wgs84.latlon(lat, lon, 100.0).at(t).frame_xyz_and_velocity(TEME)
    return np.array(r.km), np.array(v.km_per_s)


def elevation(orbit, lat, lon, seconds):
    r, _ = orbit.teme(seconds)
    site, _ = site_teme(lat, lon, seconds)
    d = r - site
    return math.degrees(math.asin(d @ site / (np.linalg.norm(d) * np.linalg.norm(site))))


def sensor(sensor_id, angular_noise, range_noise=None, range_rate_noise=None):
    s = bodies.Sensor(angular_noise).with_id(sensor_id)
    s.range_noise = range_noise
    s.range_rate_noise = range_rate_noise
    return s


def sighting(orbit, lat, lon, seconds, sensor_, rng, observation_id):
    """One observation of `orbit` from the site at `seconds` after START, with the sensor's noise on
    each channel it states (range and range rate only where it states them)."""
    r, v = orbit.teme(seconds)
    site, site_v = site_teme(lat, lon, seconds)
    d, w = r - site, v - site_v
    rho = np.linalg.norm(d)
    u = d / rho
    sigma = sensor_.angular_noise
    dec = math.asin(u[2]) + rng.normal(0.0, sigma)
    ra = math.atan2(u[1], u[0]) + rng.normal(0.0, sigma) / math.cos(dec)
    measured = elements.TopocentricElements(ra, dec)
    if sensor_.range_noise is not None:
        measured = measured.with_range(rho + rng.normal(0.0, sensor_.range_noise))
    if sensor_.range_rate_noise is not None:
        measured = measured.with_range_rate(float(u @ w) + rng.normal(0.0, sensor_.range_rate_noise))
    epoch = uc.START + TimeSpan.from_seconds(seconds)
    origin = elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(*map(float, site)),
                                     elements.CartesianVector(*map(float, site_v)))
    o = estimation.Observation(sensor_, elements.TopocentricState(epoch, measured, ReferenceFrame.TEME, origin))
    o.id = observation_id
    return o


def tracklets(orbit, sites, sensor_, start, end, every, per, step, rng, min_elevation=15.0):
    """Tracklets of `per` sightings `step` s apart, one every `every` s from each site (staggered
    over the sites), between `start` and `end` s after START, where the object stands above
    `min_elevation` degrees."""
    out = []
    for k, (lat, lon) in enumerate(sites):
        t0 = start + k * every / len(sites)
        while t0 < end:
            for j in range(per):
                s = t0 + j * step
                if elevation(orbit, lat, lon, s) >= min_elevation:
                    out.append(sighting(orbit, lat, lon, s, sensor_, rng, f"{k}-{len(out):04d}"))
            t0 += every
    return out
