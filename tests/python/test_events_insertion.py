"""Insertion onto an orbit: a staged insertion settles on the target's energy and plane, costs no
less than the Hohmann transfer, and a direct injection at the settle point needs no burn."""
import math

import numpy as np
import pytest

from _launch_fixture import EPOCH, MU
from tarvelo import elements, events
from tarvelo.enums import BurnExecutionMode, ReferenceFrame
from tarvelo.time import TimeSpan

R1, R2, INCLINATION = 6378.137 + 300.0, 6378.137 + 800.0, 0.9
ISP, G0 = 450.0, 0.00980665  # the scenario engine


def circular(radius, inclination=INCLINATION, velocity=True):
    v = math.sqrt(MU / radius)
    return elements.CartesianState(EPOCH, ReferenceFrame.TEME, elements.CartesianVector(radius, 0.0, 0.0),
                                   elements.CartesianVector(0.0, v * math.cos(inclination), v * math.sin(inclination))
                                   if velocity else None)


TARGET = elements.KeplerianElements(R2, 0.0, INCLINATION, 0.0, 0.0, 1.0)
STAGED = events.InsertionConfig().with_staged_energy_gap_fraction(-1.0)


def osculating(state):
    r = np.array([state.position.x, state.position.y, state.position.z])
    v = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / MU)  # vis-viva
    h = np.cross(r, v)
    return a, math.acos(h[2] / np.linalg.norm(h))


@pytest.mark.parametrize("mode", [BurnExecutionMode.Impulsive, BurnExecutionMode.Finite])
def test_staged_insertion_settles_onto_the_target(mode):
    inserted = events.insert_onto_orbit(circular(R1), TARGET, STAGED.with_burn_mode(mode))
    assert inserted.is_staged and len(inserted.transfer_burn_epochs) == 1
    settled = inserted.ephemeris.get_state_at_epoch(inserted.settle_epoch)
    a, i = osculating(settled)
    assert a == pytest.approx(R2, rel=1e-3) and i == pytest.approx(INCLINATION, abs=1e-3)
    assert inserted.ephemeris is inserted.ephemeris and inserted.satellite is inserted.satellite
    epochs = [(e.days, e.nanoseconds) for e in inserted.ephemeris.epochs]
    assert epochs == sorted(set(epochs))
    if mode == BurnExecutionMode.Impulsive:
        assert inserted.burn_durations == [0.0, 0.0] and inserted.propellant_consumed == 0.0
    else:
        # Both burns draw on one tank of 99 000 kg under 1000 kg dry: the rocket equation gives
        # the total delta-v, which no coplanar circular-to-circular transfer beats Hohmann on.
        spent = ISP * G0 * math.log(100000.0 / (100000.0 - inserted.propellant_consumed))
        at = (R1 + R2) / 2
        hohmann = (math.sqrt(MU * (2 / R1 - 1 / at)) - math.sqrt(MU / R1)) + \
            (math.sqrt(MU / R2) - math.sqrt(MU * (2 / R2 - 1 / at)))
        assert spent >= hohmann and len(inserted.burn_durations) == 2


def test_direct_injection_at_the_settle_point_needs_no_burn():
    state = TARGET.to_cartesian(EPOCH, ReferenceFrame.TEME, MU)
    inserted = events.insert_onto_orbit(state, TARGET, events.InsertionConfig())
    assert not inserted.is_staged and inserted.transfer_burn_epochs == []
    assert inserted.burn_durations == [] and inserted.propellant_consumed == 0.0
    assert inserted.settle_epoch == inserted.injection_epoch == EPOCH
    # Forced staging applies even there.
    assert events.insert_onto_orbit(state, TARGET, STAGED.with_burn_mode(BurnExecutionMode.Impulsive)).is_staged
    # A cleared truth arc cannot back a later first read of the insertion's ephemeris.
    inserted.satellite.ephemeris = None
    with pytest.raises(ValueError, match="no longer carries its truth arc"):
        inserted.ephemeris


@pytest.mark.parametrize("injection, target, config, message", [
    (circular(R1, velocity=False), TARGET, events.InsertionConfig(),
     "ill-formed injection or target elements: injection state has no velocity"),
    (circular(R1), elements.KeplerianElements(R2, 1.5, 0.9, 0.0, 0.0, 0.0), events.InsertionConfig(),
     "ill-formed injection or target elements: eccentricity must be in [0,1)"),
    (circular(R1), TARGET, STAGED.with_ephemeris_step(TimeSpan(0, 1)),
     "invalid insertion configuration: ephemeris_step 0.000000001 s would sample"),
    (circular(R1), TARGET, STAGED.with_settled_tail(TimeSpan(-1, 0)),
     "invalid insertion configuration: settled_tail -86400 s is negative"),
    (circular(R1), elements.KeplerianElements(6450.0, 0.0, INCLINATION, 0.0, 0.0, 1.0),
     STAGED.with_burn_mode(BurnExecutionMode.Impulsive),
     "the corrected staged transfer's osculating perigee ("),
])
def test_insertion_errors(injection, target, config, message):
    with pytest.raises(ValueError) as raised:
        events.insert_onto_orbit(injection, target, config)
    assert str(raised.value).startswith(message)


def test_configuration_builders():
    config = events.InsertionConfig()
    assert config.burn_mode == BurnExecutionMode.Finite
    dispersed = config.with_dispersion(events.BurnDispersion(0.01, 0.001, 0.1, 7))
    assert dispersed.with_dispersion() is not dispersed and dispersed.with_dispersion(None).burn_mode == config.burn_mode
    with pytest.raises(TypeError, match="config"):
        events.insert_onto_orbit(circular(R1), TARGET, "staged")
