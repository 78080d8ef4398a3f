"""Integrator and BatchIntegrator from Python."""
import math
import re

import pytest

import _fixture_data
from tarvelo import bodies, elements, propagation
from tarvelo.enums import CorrectorForm, DevicePreference, IntegratorType, PerformancePriority, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)  # inside the fixture tables
MU = 398600.4415


def point_mass_settings():
    settings = propagation.IntegratorSettings(PerformancePriority.Speed)
    force = settings.force_model
    force.gravity_order, force.use_adaptive_gravity = 0, False
    force.include_drag = force.use_srp = force.include_tides = False
    force.third_bodies = []
    settings.force_model = force
    return settings


def circular(a=7000.0, velocity=True):
    v = elements.CartesianVector(0.0, math.sqrt(MU / a), 0.0) if velocity else None
    return elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(a, 0.0, 0.0), v)


def test_integrator_propagates_a_circular_orbit():
    integrator = propagation.Integrator(point_mass_settings())
    assert integrator.corrector_form == CorrectorForm.Pec
    integrator.corrector_form = CorrectorForm.Pece
    assert integrator.corrector_form == CorrectorForm.Pece
    with pytest.raises(TypeError):
        integrator.corrector_form = IntegratorType.GaussJackson8
    satellite = bodies.Satellite()
    period = 2 * math.pi * math.sqrt(7000.0 ** 3 / MU)
    state = integrator.get_state_at_epoch(T0 + TimeSpan.from_seconds(period), circular(), satellite)
    assert math.isclose(state.position.x, 7000.0, abs_tol=1e-3) and abs(state.position.y) < 1e-2
    table = integrator.get_states_at_epochs([T0 + TimeSpan.from_seconds(600.0 * k) for k in (1, 2)], circular(),
                                            satellite)
    assert table.number_of_states == 2 and table.norad_id == 99999
    with pytest.raises(ValueError, match="get_states_at_epochs requires at least one epoch"):
        integrator.get_states_at_epochs([], circular(), satellite)
    with pytest.raises(ValueError, match="Propagation requires a velocity state"):
        integrator.get_state_at_epoch(T0 + TimeSpan.from_seconds(60.0), circular(velocity=False), satellite)
    settings = point_mass_settings()
    settings.step_size = 0.0
    with pytest.raises(RuntimeError, match="Integrator step size 0 is not valid"):
        propagation.Integrator(settings).get_state_at_epoch(T0 + TimeSpan.from_seconds(60.0), circular(), satellite)


def test_batch_integrator_roster_and_failures():
    batch = propagation.BatchIntegrator(PerformancePriority.Speed, drag=False)
    assert batch.is_empty and batch.len == 0
    with pytest.raises(ValueError, match="Satellite '' has no Cartesian state; BatchIntegrator requires one per satellite"):
        batch.add_satellite(bodies.Satellite())
    batch.add_satellite(bodies.Satellite().with_id("sat-1").with_cartesian_state(circular()))
    batch.add_satellite(bodies.Satellite().with_id("sat-2").with_cartesian_state(circular(7100.0)))
    assert batch.len == 2
    end = T0 + TimeSpan.from_seconds(600.0)
    with pytest.raises(RuntimeError, match="^BatchIntegrator failed for every satellite: sat-1: Integrator step size 0 "
                                           "is not valid; sat-2: Integrator step size 0 is not valid$"):
        batch.propagate_ephemeris(T0, end, TimeSpan.from_seconds(0.0), ReferenceFrame.TEME, DevicePreference.CPU)
    with pytest.raises(RuntimeError, match="^BatchIntegrator failed for every satellite: $"):
        propagation.BatchIntegrator(PerformancePriority.Speed).propagate_ephemeris(
            T0, end, TimeSpan.from_seconds(60.0), ReferenceFrame.TEME, DevicePreference.CPU)


def test_a_gpu_request_without_a_usable_gpu_names_why():
    # The Python tests allow no software adapter: without a real GPU an explicit GPU request
    # fails for every satellite with the reason.
    batch = propagation.BatchIntegrator(PerformancePriority.Speed, drag=False)
    batch.add_satellite(bodies.Satellite().with_id("sat-1").with_cartesian_state(circular()))
    try:
        batch.propagate_ephemeris(T0, T0 + TimeSpan.from_seconds(7200.0), TimeSpan.from_seconds(600.0),
                                  ReferenceFrame.TEME, DevicePreference.GPU)
        pytest.skip("a GPU serves this process")
    except RuntimeError as error:
        assert re.fullmatch("BatchIntegrator failed for every satellite: sat-1: No GPU is available for propagation: .+",
                            str(error))
