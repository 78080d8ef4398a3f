"""Collision-probability settings and result classes: defaults, conversions, setters and text forms."""
import pytest

from tarvelo import events, time
from tarvelo.enums import PcSampleMotion


def test_monte_carlo_settings_defaults_and_setters():
    s = events.MonteCarloPcSettings()
    assert (s.samples, s.seed, s.motion, s.confidence_level) == (
        1000000, 6840345914353885461, PcSampleMotion.LinearRelative, 0.95)
    assert s.half_window.in_seconds() == 900.0
    assert repr(s) == str(s) == (
        "MonteCarloPcSettings(samples=1000000, seed=6840345914353885461, motion=LinearRelative, "
        "half_window_s=900, confidence_level=0.95)")
    built = events.MonteCarloPcSettings(10, 7, PcSampleMotion.TwoBody, time.TimeSpan.from_seconds(1.5), 1.5)
    assert repr(built) == ("MonteCarloPcSettings(samples=10, seed=7, motion=TwoBody, half_window_s=1.5, "
                           "confidence_level=1.5)")
    with pytest.raises(OverflowError):
        events.MonteCarloPcSettings(samples=-1)
    with pytest.raises(TypeError, match="samples"):
        events.MonteCarloPcSettings(samples=1.5)
    with pytest.raises(TypeError, match="motion"):
        events.MonteCarloPcSettings(motion=1)
    s.samples = 2000
    s.motion = PcSampleMotion.TwoBody
    assert (s.samples, s.motion) == (2000, PcSampleMotion.TwoBody)
    for name in ("half_window", "motion"):
        with pytest.raises(TypeError, match="value"):
            setattr(s, name, None)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del s.seed


def test_sensitivity_settings():
    s = events.PcSensitivitySettings()
    assert (s.scale_min, s.scale_max, s.samples_per_decade) == (0.1, 10.0, 40)
    assert repr(s) == "PcSensitivitySettings(scale_min=0.1, scale_max=10, samples_per_decade=40)"
    s.scale_min = 0
    assert s.scale_min == 0.0
    with pytest.raises(TypeError, match="samples_per_decade"):
        events.PcSensitivitySettings(samples_per_decade="40")
    with pytest.raises(OverflowError):
        s.samples_per_decade = -4


def test_result_classes_have_no_constructor():
    for cls in (events.PcReport, events.PcSensitivity, events.MonteCarloPcResult):
        with pytest.raises(TypeError, match="cannot create"):
            cls()


def _encounter():
    from tarvelo import elements, estimation
    from tarvelo.enums import CovarianceType, ReferenceFrame, TimeSystem

    epoch = time.ModifiedJulianDate(60000, 0, TimeSystem.UTC)

    def state(position, velocity):
        return elements.CartesianState(epoch, ReferenceFrame.J2000, elements.CartesianVector(*position),
                                       elements.CartesianVector(*velocity))

    cov = estimation.CovarianceMatrix([0.1, 0.1, 0.1, 1e-4, 1e-4, 1e-4], CovarianceType.Inertial(ReferenceFrame.J2000))
    return state((7000, 0, 0), (0, 7.5, 0)), state((7000.05, 0, 0.02), (0, -7.0, 1.2)), cov


def test_probability_methods_agree():
    from tarvelo.enums import HBRShape

    a, b, cov = _encounter()
    report = events.CloseApproachReport.get_probability_of_collision_report(a, b, cov, cov, 10.0, 10.0)
    assert 0.0 < report.probability < 1.0 and report.remediated is False
    assert events.CloseApproachReport.get_probability_of_collision(a, b, cov, cov, 10.0, 10.0) == report.probability
    assert events.CloseApproachReport.get_probability_of_collision_with_shape(
        a, b, cov, cov, 10.0, 10.0, HBRShape.Circle) == report.probability
    settings = events.MonteCarloPcSettings(samples=200_000, confidence_level=0.999)
    mc = events.CloseApproachReport.get_monte_carlo_probability_of_collision(a, b, cov, cov, 10.0, 10.0, settings)
    low, high = mc.confidence_interval
    assert low <= report.probability <= high and mc.samples == 200_000
    sweep = events.CloseApproachReport.get_probability_of_collision_sensitivity(
        a, b, cov, cov, 10.0, 10.0, events.PcSensitivitySettings())
    assert len(sweep.scales) == 81 and sweep.scales[40] == 1.0 and sweep.nominal_probability == report.probability
    with pytest.raises(ValueError, match="^Monte Carlo Pc requires at least 1000 samples; got 999$"):
        events.CloseApproachReport.get_monte_carlo_probability_of_collision(
            a, b, cov, cov, 10.0, 10.0, events.MonteCarloPcSettings(samples=999))
    text = repr(mc)
    assert text.startswith("MonteCarloPcResult(probability=") and "e-" in text.split(",")[0]
    assert f", hits={mc.hits}, samples=200000, confidence_interval=(" in text
    assert text.endswith(", motion=LinearRelative)") and mc.seed == settings.seed
    far = _encounter()[1]
    far_b = type(far)(far.epoch, far.reference_frame, type(far.position)(9000.0, 0.0, 0.0), far.velocity)
    miss = events.CloseApproachReport.get_probability_of_collision_report(a, far_b, cov, cov, 10.0, 10.0)
    assert repr(miss) == "PcReport(probability=0e0, remediated=false)"
    with pytest.raises(TypeError, match="cov_b"):
        events.CloseApproachReport.get_probability_of_collision(a, b, cov, None, 10.0, 10.0)


def test_monte_carlo_is_the_same_for_any_thread_count(run_fresh):
    code = """
        import _tarvelo
        _tarvelo.set_thread_count({})
        import sys; sys.path.insert(0, {!r})
        from test_events_pc import _encounter
        from tarvelo import events
        a, b, cov = _encounter()
        s = events.MonteCarloPcSettings(samples=300_000, seed=11)
        print(events.CloseApproachReport.get_monte_carlo_probability_of_collision(a, b, cov, cov, 10.0, 10.0, s).hits)
    """
    import os

    here = os.path.dirname(__file__)
    assert run_fresh(code.format(1, here)) == run_fresh(code.format(3, here))
