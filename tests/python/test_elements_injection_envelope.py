"""Injection envelope: every sample is the single flight of its grid point, inclinations respect the
launch-latitude bound, and the sweep does not depend on the worker count."""
import math
import os

import numpy as np
import pytest

from _launch_fixture import EPOCH, G0, PAD, SITE, TWO_STAGE, steering, vehicle
from tarvelo import bodies, elements
from tarvelo.enums import PerformancePriority


def sweep(config=None, spec=TWO_STAGE, site=SITE):
    return elements.InjectionEnvelope.sweep(vehicle(spec), site, EPOCH, config or elements.InjectionEnvelopeConfig())


def test_samples_are_single_flights_of_their_grid_points():
    config = elements.InjectionEnvelopeConfig().with_priority(PerformancePriority.Speed).with_energy_range(0.9, 1.0)
    envelope = sweep(config)
    assert envelope.total_grid_points == 27 and len(envelope) + envelope.excluded_count == 27
    depletion = sum(p / (t / (G0 * isp)) for _, p, isp, t in TWO_STAGE[0])
    for sample in envelope.samples:
        program = steering(sample.kick_angle, config.kick_trigger)
        if sample.energy_allocation < 1.0:
            program = program.with_cutoff(sample.energy_allocation * depletion)
        flown = elements.AscentProfile.fly_with_priority(vehicle(), SITE, sample.launch_azimuth, program, EPOCH,
                                                         PerformancePriority.Speed)
        state = sample.state
        assert [state.position.x, state.position.y, state.position.z] == flown.positions[-3:]
        assert [state.velocity.x, state.velocity.y, state.velocity.z] == flown.velocities[-3:]
    # An orbit through the pad cannot be inclined below its latitude: cos i = cos(lat) sin(Az) (geodetic
    # and geocentric latitudes differ by 3 mrad at this site).
    assert min(envelope.inclinations) >= PAD.latitude - 4e-3
    azimuths = sorted(set(envelope.launch_azimuths))
    assert azimuths[0] >= SITE.corridor_min and azimuths[-1] <= SITE.corridor_max
    assert envelope.inclination_band == (min(envelope.inclinations), max(envelope.inclinations))
    a, e = np.array(envelope.semi_major_axes), np.array(envelope.eccentricities)
    assert envelope.perigee_range == (min(a * (1 - e)) - 6378.137, max(a * (1 - e)) - 6378.137)
    assert envelope.excluded_fraction == envelope.excluded_count / 27
    assert len(envelope.positions) == len(envelope.velocities) == 3 * len(envelope)
    assert repr(envelope) == f"InjectionEnvelope(samples={len(envelope)}, excluded={envelope.excluded_count})"


def test_sweep_does_not_depend_on_the_worker_count(run_fresh):
    code = """
        import sys
        sys.path.insert(0, {path!r})
        import tarvelo
        tarvelo.set_thread_count({threads})
        import test_elements_injection_envelope as T
        e = T.sweep()
        print(e.positions, e.velocities, e.launch_azimuths, e.excluded_count)
    """
    here = os.path.dirname(__file__)
    assert run_fresh(code.format(path=here, threads=1)) == run_fresh(code.format(path=here, threads=0))


def test_wrapping_corridor_axis_and_defaults():
    config = elements.InjectionEnvelopeConfig()
    assert config.priority == PerformancePriority.Balanced
    assert (config.kick_trigger.kind, config.kick_trigger.threshold) == ("Altitude", 2000.0)
    assert (config.kick_angle_range, config.energy_range, config.perigee_altitude_floor) == ((0.3, 0.6), (0.85, 1.0), 0.0)
    wrapping = bodies.LaunchSite(PAD, 5.9, 0.3)
    fast = config.with_priority(PerformancePriority.Speed).with_energy_range(1.0, 1.0)
    envelope = sweep(fast, site=wrapping)
    span = 0.3 + 2 * math.pi - 5.9
    for azimuth in set(envelope.launch_azimuths):
        assert azimuth in (5.9, 5.9 + span / 2) or azimuth == pytest.approx(0.3, abs=1e-15)
    assert all(wrapping.contains_azimuth(a) for a in envelope.launch_azimuths)
    assert set(envelope.energy_allocations) == {1.0}


WEAK = ([(20000.0, 40000.0, 290.0, 1.0e6)], 0.0)
LEADEN = ([(20000.0, 250000.0, 290.0, 1.0e6)], 0.0)


@pytest.mark.parametrize("config, spec, message", [
    (elements.InjectionEnvelopeConfig().with_energy_range(0.0, 1.0), TWO_STAGE,
     "invalid injection-envelope configuration: energy-allocation range must satisfy 0 < min <= max <= 1"),
    (elements.InjectionEnvelopeConfig().with_kick_angle_range(0.7, 0.2), TWO_STAGE,
     "invalid injection-envelope configuration: kick-angle range must satisfy 0 <= min <= max <= pi/2"),
    (elements.InjectionEnvelopeConfig().with_kick_angle_range(math.nan, 0.2), TWO_STAGE,
     "invalid injection-envelope configuration: kick-angle bounds must be finite"),
    (elements.InjectionEnvelopeConfig().with_perigee_altitude_floor(math.inf), TWO_STAGE,
     "invalid injection-envelope configuration: perigee-altitude floor must be finite"),
    (elements.InjectionEnvelopeConfig().with_kick_trigger(elements.KickTrigger.Altitude(-1.0)), TWO_STAGE,
     "ascent failed during the injection sweep: kick trigger threshold -1 is not finite and non-negative"),
    (elements.InjectionEnvelopeConfig(), WEAK,
     "no admissible injection orbit over 125 grid points (all suborbital or non-elliptic)"),
    (elements.InjectionEnvelopeConfig().with_priority(PerformancePriority.Speed), LEADEN,
     None),
])
def test_sweep_errors(config, spec, message):
    with pytest.raises(ValueError) as raised:
        sweep(config, spec)
    if message:
        assert str(raised.value) == message
    else:
        assert str(raised.value).startswith("ascent failed during the injection sweep: liftoff thrust-to-weight ratio")
