import math

import pytest

from tarvelo import constants, elements, propagation
from tarvelo.enums import (CelestialBody, DragModel, EarthGravityModel, EphemerisSource, IntegratorType,
                           PerformancePriority, ReferenceFrame, TimeSystem)
from tarvelo.time import ModifiedJulianDate

P = PerformancePriority


def test_presets():
    precision = propagation.IntegratorSettings.new_dp54(P.Precision)
    f = precision.force_model
    assert (precision.absolute_tolerance, precision.relative_tolerance, precision.step_size) == (1e-13, 1e-11, 240.0)
    assert precision.integrator_type == IntegratorType.DormandPrince54
    assert (f.gravity_order, f.drag_model, f.frame_transform_priority) == (36, DragModel.JacchiaBowman2008, P.Precision)
    assert (f.gravity_model, f.central_body, f.ephemeris_source) == (EarthGravityModel.EGM96, CelestialBody.Earth,
                                                                     EphemerisSource.Horizons)
    assert f.third_bodies == [CelestialBody.Sun, CelestialBody.Moon]
    assert all((f.use_adaptive_gravity, f.include_tides, f.include_drag, f.use_srp, f.use_shadow))
    speed = propagation.ForceModelSettings(P.Speed)
    assert (speed.gravity_order, speed.include_tides, speed.include_drag, speed.drag_model) == (12, False, True,
                                                                                               DragModel.NRLMSISE00)
    assert speed.atmosphere_radius == 8878.0 and speed.frame_transform_priority == P.Speed
    balanced, default = propagation.IntegratorSettings(P.Balanced), propagation.IntegratorSettings.default()
    assert repr(balanced) == repr(default) == "IntegratorSettings(priority=Balanced, step_size=240)"
    assert (default.absolute_tolerance, default.relative_tolerance, default.integrator_type) == (
        1e-10, 1e-8, IntegratorType.GaussJackson8)
    assert repr(default.force_model) == (
        "ForceModelSettings(drag_model=NRLMSISE00, gravity_order=Some(36), include_drag=true)")
    assert propagation.IntegratorSettings.__module__ == "tarvelo.propagation"
    with pytest.raises(TypeError, match="priority"):
        propagation.IntegratorSettings(0)


def test_fields_are_written_one_by_one():
    s = propagation.IntegratorSettings(P.Precision)
    f = s.force_model
    f.include_drag = False
    assert s.force_model.include_drag  # the read gave a copy
    s.force_model = f
    assert not s.force_model.include_drag
    f.gravity_order = None
    f.third_bodies = [CelestialBody.Moon, CelestialBody.Moon]
    assert f.gravity_order is None and f.third_bodies == [CelestialBody.Moon] * 2
    assert repr(f) == "ForceModelSettings(drag_model=JacchiaBowman2008, gravity_order=None, include_drag=false)"
    f.third_bodies = ()
    f.atmosphere_radius = -1  # stored unchecked
    assert f.third_bodies == [] and f.atmosphere_radius == -1.0
    s.performance_priority = P.Speed
    s.step_size = 0.5
    assert s.absolute_tolerance == 1e-13 and s.force_model.gravity_order == 36
    assert repr(s) == "IntegratorSettings(priority=Speed, step_size=0.5)"
    s.step_size = 0.0
    assert s.step_size == 0.0
    for obj, name, value, error in [(f, "include_drag", 1, TypeError), (f, "drag_model", 3, TypeError),
                                    (f, "third_bodies", "Sun", TypeError), (f, "gravity_order", 1.0, TypeError),
                                    (f, "gravity_order", -1, OverflowError), (f, "gravity_order", 2**32, OverflowError),
                                    (s, "force_model", s, TypeError), (s, "step_size", "1", TypeError)]:
        with pytest.raises(error) as raised:
            setattr(obj, name, value)
        if error is TypeError:
            assert "value" in str(raised.value)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del s.step_size


def test_two_body_propagation():
    mu = 398600.4418
    epoch = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    r = 7000.0
    state = elements.CartesianState(epoch, ReferenceFrame.ITRF, elements.CartesianVector(r, 0, 0),
                                    elements.CartesianVector(0, math.sqrt(mu / r), 0))
    period = 2 * math.pi * math.sqrt(r**3 / mu)
    quarter = propagation.propagate_two_body(state, period / 4, mu, 50)
    assert quarter.reference_frame == ReferenceFrame.ITRF and quarter.acceleration is None
    assert quarter.position.as_tuple() == pytest.approx((0, r, 0), abs=1e-6)
    same = propagation.propagate_two_body(state, 0.0, mu, 0)
    assert same.position.as_tuple() == state.position.as_tuple() and same.epoch == epoch
    assert same.velocity.as_tuple() == state.velocity.as_tuple()
    assert propagation.propagate_two_body(state, 1.5e-9, mu, 50).epoch == ModifiedJulianDate(60000, 2, TimeSystem.UTC)
    assert propagation.propagate_two_body(state, -1.5e-9, mu, 50).epoch == ModifiedJulianDate(
        59999, 86_400_000_000_000 - 2, TimeSystem.UTC)
    with pytest.raises(ValueError, match="^two-body propagation: χ iteration failed to converge within 0 iterations$"):
        propagation.propagate_two_body(state, 60.0, mu, 0)
    origin = elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(0, 0, 0),
                                     elements.CartesianVector(0, 7, 0))
    with pytest.raises(ValueError, match="^two-body propagation requires non-zero initial radius$"):
        propagation.propagate_two_body(origin, 60.0, mu, 50)
    with pytest.raises(ValueError, match="^two-body propagation requires a finite dt, got inf$"):
        propagation.propagate_two_body(state, math.inf, mu, 2**63)  # refused before any iteration
    with pytest.raises(OverflowError):
        propagation.propagate_two_body(state, 60.0, mu, -1)
    with pytest.raises(TypeError, match="argument 'state'"):
        propagation.propagate_two_body(None, 60.0, mu, 5)


def test_b_star_conversions():
    assert propagation.b_star_to_drag_coefficient(1.0) == 12.741621 == constants.B_STAR_TO_B_TERM
    assert propagation.drag_coefficient_to_b_star(propagation.b_star_to_drag_coefficient(3.2e-5)) == pytest.approx(
        3.2e-5, rel=1e-15)
    assert math.isnan(propagation.drag_coefficient_to_b_star(math.nan)) and propagation.b_star_to_drag_coefficient(0) == 0
