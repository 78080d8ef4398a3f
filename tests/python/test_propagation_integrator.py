"""Integrator and BatchIntegrator from Python."""
import math
import re

import pytest

import _fixture_data
from tarvelo import bodies, elements, propagation
from tarvelo.enums import (CorrectorForm, DevicePreference, EphemerisSource, IntegratorType, PerformancePriority,
                           ReferenceFrame, TimeSystem)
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


DECAYED = r"^integrator reached a decayed state: geodetic altitude -?\d+\.\d{3} km at 2017-01-15T0\d:"


@pytest.mark.parametrize("integrator_type, error", [
    # RK4's 240 s stages dip 60 km into denser air: it blows up within minutes, above 100 km.
    (IntegratorType.RungeKutta4, r"^integrator state gained orbital energy inside the atmosphere at 2017-01-15T00:"),
    (IntegratorType.DormandPrince54, DECAYED),
    (IntegratorType.GaussJackson8, DECAYED),
])
def test_a_reentry_ends_with_an_error_instead_of_a_state(integrator_type, error):
    # 160 km with 0.1 m^2/kg comes down within hours; the day's end lies past the ground.
    settings = propagation.IntegratorSettings(PerformancePriority.Speed)
    settings.integrator_type = integrator_type
    force = settings.force_model
    force.gravity_order, force.ephemeris_source = 2, EphemerisSource.Analytical
    settings.force_model = force
    satellite = bodies.Satellite()
    satellite.mass = 100.0
    with pytest.raises(RuntimeError, match=error):
        propagation.Integrator(settings).get_state_at_epoch(T0 + TimeSpan.from_seconds(86400.0), circular(6538.135),
                                                            satellite)


def test_batch_integrator_roster_and_failures():
    batch = propagation.BatchIntegrator(PerformancePriority.Speed, drag=False)
    assert batch.is_empty and batch.len == 0
    with pytest.raises(ValueError, match="Satellite '' has no Cartesian state; BatchIntegrator requires one per satellite"):
        batch.add_satellite(bodies.Satellite())
    batch.add_satellite(bodies.Satellite().with_id("sat-1").with_cartesian_state(circular()))
    batch.add_satellite(bodies.Satellite().with_id("sat-2").with_cartesian_state(circular(7100.0)))
    assert batch.len == 2
    end = T0 + TimeSpan.from_seconds(600.0)
    with pytest.raises(RuntimeError, match="^BatchIntegrator failed for every satellite: sat-1, sat-2: Integrator step "
                                           "size 0 is not valid$"):
        batch.propagate_ephemeris(T0, end, TimeSpan.from_seconds(0.0), ReferenceFrame.TEME, DevicePreference.CPU)
    with pytest.raises(RuntimeError, match="^BatchIntegrator failed for every satellite: $"):
        propagation.BatchIntegrator(PerformancePriority.Speed).propagate_ephemeris(
            T0, end, TimeSpan.from_seconds(60.0), ReferenceFrame.TEME, DevicePreference.CPU)


def test_a_gpu_request_without_a_usable_gpu_names_why():
    # The Python tests allow no software adapter: without a real GPU an explicit GPU request
    # fails for every satellite with the reason.
    # The reason, shared by every member, is said once after the members it stopped.
    batch = propagation.BatchIntegrator(PerformancePriority.Speed, drag=False)
    for k in (1, 2, 3):
        batch.add_satellite(bodies.Satellite().with_id(f"sat-{k}").with_cartesian_state(circular(7000.0 + k)))
    try:
        batch.propagate_ephemeris(T0, T0 + TimeSpan.from_seconds(7200.0), TimeSpan.from_seconds(600.0),
                                  ReferenceFrame.TEME, DevicePreference.GPU)
        pytest.skip("a GPU serves this process")
    except RuntimeError as error:
        assert re.fullmatch("BatchIntegrator failed for every satellite: sat-1, sat-2, sat-3: No GPU is available for "
                            "propagation: [^;]+", str(error)), str(error)
        assert str(error).count("No GPU") == 1


# The ISS set of 2021-05-29 moved to 2017-01-17T07:12Z (T0 + 2.3 d), inside the fixture tables.
ISS_LATE = (_fixture_data.with_checksum("1 25544U 98067A   17017.30000000  .00000442  00000-0  16218-4 0  9993"),
            _fixture_data.with_checksum("2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635"))


@pytest.fixture
def sun_and_moon(monkeypatch, tmp_path):
    import shutil
    shutil.copytree(_fixture_data.install(), tmp_path, dirs_exist_ok=True)
    for name in ("sun.441", "moon.441"):
        shutil.copy(_fixture_data.DATA / "sun_moon" / name, tmp_path / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(tmp_path))


# On the CPU: one satellite is far below the work at which Auto turns to the GPU, and the Python
# tests allow no software adapter; the GPU assembly of the same window is tested in C++.
def test_batch_ephemeris_of_a_later_state_holds_the_window_in_time_order(sun_and_moon):
    sgp4 = pytest.importorskip("sgp4.api")
    satellite = bodies.Satellite.from_tle(elements.TLE(*ISS_LATE))
    state = satellite.get_state_at_epoch(satellite.tle.epoch)
    batch = propagation.BatchIntegrator(PerformancePriority.Speed, drag=False)
    batch.add_satellite(bodies.Satellite().with_id("iss").with_cartesian_state(state))
    end = T0 + TimeSpan.from_seconds(3 * 3600.0)
    ephemeris = batch.propagate_ephemeris(T0, end, TimeSpan.from_seconds(600.0), ReferenceFrame.TEME,
                                       DevicePreference.CPU)["iss"]
    epochs = ephemeris.epochs
    assert [(e.days, e.nanoseconds) for e in epochs] == [(T0.days, 600_000_000_000 * k) for k in range(19)]
    assert ephemeris.get_epoch_range() == (T0, end)
    # SGP4 (the sgp4 package) back from the set's epoch: within 40 km after 2.3 days without
    # drag, where the own-epoch row answered 13,000 km and more away.
    reference = sgp4.Satrec.twoline2rv(*ISS_LATE)
    error, position, _ = reference.sgp4(T0.as_julian_date(), 0.0)
    assert error == 0
    at_start = ephemeris.get_state_at_epoch(T0).position
    assert math.dist((at_start.x, at_start.y, at_start.z), position) < 40.0


def test_batch_window_ending_before_its_start_is_refused():
    batch = propagation.BatchIntegrator(PerformancePriority.Speed, drag=False)
    batch.add_satellite(bodies.Satellite().with_id("sat-1").with_cartesian_state(circular()))
    for device in (DevicePreference.CPU, DevicePreference.GPU, DevicePreference.Auto):
        with pytest.raises(ValueError, match=r"^end 2017-01-14T23:00:00.000000000Z is before start "
                                             r"2017-01-15T00:00:00.000000000Z$"):
            batch.propagate_ephemeris(T0, T0 - TimeSpan.from_seconds(3600.0), TimeSpan.from_seconds(600.0),
                                      ReferenceFrame.TEME, device)


def test_a_propagation_failure_raises_one_type_from_a_satellite_and_from_the_propagators(sun_and_moon):
    # The satellites' queries raised ValueError and the propagator classes RuntimeError for the same
    # failure. One type now, both at once, so that a handler written for either still catches it.
    def raised(call):
        with pytest.raises(Exception) as caught:
            call()
        return caught.value

    satellite = bodies.Satellite().with_cartesian_state(circular(6538.135))
    satellite.mass = 100.0  # 160 km with 0.1 m^2/kg: down within the day
    day_end = T0 + TimeSpan.from_seconds(86400.0)
    iss = bodies.Satellite.from_tle(elements.TLE(*ISS_LATE))
    far = ModifiedJulianDate(iss.tle.epoch.days + 36526, 0, TimeSystem.UTC)  # past the 100-year bound
    failures = {
        "satellite, integrated": raised(lambda: satellite.get_state_at_epoch(day_end)),
        "Integrator": raised(lambda: propagation.Integrator(
            propagation.IntegratorSettings(PerformancePriority.Balanced)).get_state_at_epoch(day_end, circular(6538.135),
                                                                                            satellite)),
        "Integrator, many epochs": raised(lambda: propagation.Integrator(point_mass_settings()).get_states_at_epochs(
            [day_end], circular(velocity=False), satellite)),
        "satellite, SGP4": raised(lambda: iss.get_state_at_epoch(far)),
        "satellite cache, SGP4": raised(lambda: iss.cache_ephemeris(far, far + TimeSpan.from_seconds(60.0),
                                                                    TimeSpan.from_seconds(60.0))),
        "SGP4": raised(lambda: propagation.SGP4(iss.tle).get_state_at_epoch(far)),
        "PPT3, many epochs": raised(lambda: propagation.PPT3(iss.tle).get_states_at_epochs([far])),
    }
    kinds = {name: type(error) for name, error in failures.items()}
    assert len(set(kinds.values())) == 1, kinds
    kind = next(iter(kinds.values()))
    assert issubclass(kind, ValueError) and issubclass(kind, RuntimeError), kind.__mro__
    assert kind.__name__ == "PropagationError"
    assert kind is propagation.PropagationError  # catchable by name


def test_dormand_prince_reaches_every_whole_minute_target_of_a_day():
    """The seconds of a span carry rounding: after the last full step a remnant of picoseconds is
    left, which is no step of its own. Every 600 s target of a day is reached singly, and the lists
    at 600 s and 60 s through the first one that used to be refused (+15,600 s)."""
    settings = propagation.IntegratorSettings.new_dp54(PerformancePriority.Speed)
    force = settings.force_model
    force.ephemeris_source = EphemerisSource.Analytical
    settings.force_model = force
    integrator = propagation.Integrator(settings)
    v = math.sqrt(MU / 6778.0)
    start = elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(6778.0, 0.0, 0.0),
                                    elements.CartesianVector(0.0, 0.6 * v, 0.8 * v))
    satellite = bodies.Satellite()
    for k in range(1, 145):
        integrator.get_state_at_epoch(T0 + TimeSpan.from_seconds(600.0 * k), start, satellite)
    for step in (600.0, 60.0):
        epochs = [T0 + TimeSpan.from_seconds(step * k) for k in range(1, int(15600 / step) + 1)]
        assert integrator.get_states_at_epochs(epochs, start, satellite).number_of_states == len(epochs)
