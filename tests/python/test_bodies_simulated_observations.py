"""Seeded simulated observations from a ground station and from an observing satellite: the
visibility gate recomputed in numpy, the noise statistics against the noiseless truth, and the
refusals with their texts."""
import math

import numpy as np
import pytest

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

# A real element set (catalogue of 2021-05-29) with its epoch moved into the fixture tables.
ISS = ("1 25544U 98067A   17015.07106325  .00000442  00000-0  16218-4 0  9993",
       "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635")
T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)
MASK = math.radians(10.0)


def at(seconds):
    return T0 + TimeSpan.from_seconds(seconds)


def sensor(sensor_id, **noise):
    s = bodies.Sensor().with_id(sensor_id)
    s.angular_noise = None
    for name, value in noise.items():
        setattr(s, name, value)
    return s


def station_with(*sensors):
    station = bodies.GroundStation(elements.GeodeticPosition(math.radians(40.0), math.radians(-105.3), 1.6))
    for s in sensors:
        station.add_sensor(s)
    return station


def cached_iss(seconds):
    target = bodies.Satellite.from_tle(elements.TLE(*ISS))
    target.cache_ephemeris(T0, at(seconds), TimeSpan.from_seconds(60))
    return target


def test_station_observations_pass_the_gate_and_carry_unit_normal_noise():
    sigma_angle, sigma_range = 1e-4, 0.05
    station = station_with(sensor("noisy", angular_noise=sigma_angle, range_noise=sigma_range),
                           sensor("truth", angular_noise=0.0, range_noise=0.0))
    target = cached_iss(86400)
    epochs = [at(s) for s in range(0, 86400, 5)]
    gate = bodies.SensorConstraints(minimum_earth_angle=math.pi / 2 + MASK)
    noisy = station.get_simulated_observations("noisy", target, epochs, gate, 7)
    truth = station.get_simulated_observations("truth", target, epochs, gate, 7)
    assert len(noisy) == len(truth) > 150
    z = []
    for n, t in zip(noisy, truth):
        ns, ts = n.topocentric_state, t.topocentric_state
        assert ns.epoch == ts.epoch and ns.reference_frame == ReferenceFrame.TEME
        e = ts.elements
        # The visibility gate recomputed: the line of sight at least 10 degrees above the
        # geocentric horizon of the site.
        o = np.array(ts.origin_state.position.as_tuple())
        los = np.array([math.cos(e.declination) * math.cos(e.right_ascension),
                        math.cos(e.declination) * math.sin(e.right_ascension), math.sin(e.declination)])
        assert math.acos(float(np.dot(los, -o)) / np.linalg.norm(o)) >= math.pi / 2 + MASK - 1e-9
        assert ns.elements.range_rate is None and ns.elements.right_ascension_rate is None
        d_ra = math.remainder(ns.elements.right_ascension - e.right_ascension, 2 * math.pi)
        z.append([d_ra * math.cos(e.declination) / sigma_angle,
                  (ns.elements.declination - e.declination) / sigma_angle,
                  (ns.elements.range - e.range) / sigma_range])
    z = np.array(z)
    n = len(z)
    assert np.all(np.abs(z.mean(axis=0)) < 4.0 / math.sqrt(n))
    assert np.all(np.abs(z.std(axis=0) - 1.0) < 4.0 * math.sqrt(0.5 / n))
    # Identical inputs repeat the noise; another seed changes it.
    again = station.get_simulated_observation_at_epoch("noisy", target, noisy[0].epoch, ReferenceFrame.TEME, 7)
    assert again.topocentric_state.elements.right_ascension == noisy[0].topocentric_state.elements.right_ascension
    other = station.get_simulated_observation_at_epoch("noisy", target, noisy[0].epoch, ReferenceFrame.TEME, 8)
    assert other.topocentric_state.elements.right_ascension != noisy[0].topocentric_state.elements.right_ascension


def test_refusals_name_their_cause():
    target = cached_iss(600)
    gate = bodies.SensorConstraints()
    for kind, noise in (("tdoa", {"tdoa_noise": 1e-8}), ("fdoa", {"fdoa_noise": 1.0})):
        station = station_with(sensor("rf", angular_noise=1e-4, **noise))
        with pytest.raises(ValueError, match=f"sensor 'rf' declares {kind}_noise, but {kind.upper()} synthesis is out "
                                             "of scope for simulated observations"):
            station.get_simulated_observations("rf", target, [at(0)], gate, 1)
    station = station_with(sensor("eo", angular_noise=1e-4))
    with pytest.raises(ValueError, match="no sensor with id 'x' is hosted on this ground station"):
        station.get_simulated_observations("x", target, [], gate, 1)
    assert station.get_simulated_observations("eo", bodies.Satellite.from_tle(elements.TLE(*ISS)), [], gate, 1) == []
    with pytest.raises(ValueError, match=r"target '25544' has no stored state at ModifiedJulianDate \{ days: 57768"):
        station.get_simulated_observations("eo", bodies.Satellite.from_tle(elements.TLE(*ISS)), [at(0)], gate, 1)
    with pytest.raises(ValueError, match="has no stored state"):
        station.get_simulated_observations("eo", target, [at(0), at(3600)], gate, 1)
    with pytest.raises(OverflowError):
        station.get_simulated_observations("eo", target, [at(0)], gate, -1)
    with pytest.raises(TypeError, match="epochs"):
        station.get_simulated_observations("eo", target, "abc", gate, 1)
    assert [s.id for s in station.sensors] == ["eo"] and station.sensors[0] is not station.sensors[0]


def test_satellite_host_observes_another_satellite_but_not_itself():
    host = bodies.Satellite.from_tle(elements.TLE(
        "1 28057U 03049A   17015.76556818 -.00000016  00000-0  95336-5 0  9990",
        "2 28057  98.5127  93.3993 0000576 106.8261 253.2997 14.35646303922492")).with_id("host")
    host.add_sensor(sensor("eo", angular_noise=0.0, range_rate_noise=0.0))
    target = cached_iss(600)
    observation = host.get_simulated_observation_at_epoch("eo", target, at(60), ReferenceFrame.TEME, 3)
    assert observation.sensor.id == "eo" and observation.topocentric_state.elements.range_rate is not None
    with pytest.raises(ValueError, match="observer satellite 'host' cannot observe itself: observer.id == target.id"):
        host.get_simulated_observations("eo", host.with_id("host"), [at(0)], bodies.SensorConstraints(), 3)
    with pytest.raises(ValueError, match="no sensor with id 'radar' is hosted on this observer satellite"):
        host.get_simulated_observation_at_epoch("radar", target, at(60), ReferenceFrame.TEME, 3)
    seen = host.get_simulated_observations("eo", target, [at(s) for s in range(0, 600, 60)],
                                           bodies.SensorConstraints(), 3)
    assert all(o.sensor.id == "eo" for o in seen)


def test_residual_summaries_of_simulated_observations_are_in_sigmas():
    station = station_with(sensor("noisy", angular_noise=1e-4, range_noise=0.05),
                           sensor("rr", range_rate_noise=1e-3))
    target = cached_iss(86400)
    epochs = [at(s) for s in range(0, 86400, 5)]
    gate = bodies.SensorConstraints(minimum_earth_angle=math.pi / 2 + MASK)
    noisy = station.get_simulated_observations("noisy", target, epochs, gate, 11)
    # Each channel's residual is its noise, so the 1/sigma^2-weighted RMS is one.
    assert target.get_weighted_rms(noisy) == pytest.approx(1.0, abs=4.0 * math.sqrt(0.5 / (3 * len(noisy))))
    assert len(target.get_residuals(noisy)) == len(noisy)
    assert 0.0 < target.get_rms(noisy) < 1.0
    range_rate_only = station.get_simulated_observations("rr", target, epochs, gate, 11)
    assert range_rate_only
    with pytest.raises(ValueError, match=r"no observation constrained position \(no cross-line-of-sight closure\)"):
        target.get_rms(range_rate_only)
    with pytest.raises(ValueError, match="no observations provided"):
        target.get_weighted_rms([])
    truth = target.get_observation_at_epoch(bodies.Sensor(), at(60))
    origin = truth.topocentric_state.origin_state.position
    assert (origin.x, origin.y, origin.z) == (0.0, 0.0, 0.0)
    assert truth.topocentric_state.elements.range == pytest.approx(target.get_state_at_epoch(at(60)).position.magnitude)


def test_plot_data_samples_the_cached_span():
    s = bodies.Satellite.from_tle(elements.TLE(*ISS))
    plot = s.get_plot_data(T0, at(3600), TimeSpan.from_seconds(600))
    assert len(plot.epochs) == 7 and s.ephemeris is not None
    assert all(6600.0 < r < 6900.0 for r in plot.radii)
