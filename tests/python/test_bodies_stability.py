"""Photometric stability of a satellite: synthetic light curves with a known period, recovered by the
three periodograms and by astropy's Lomb-Scargle as a second period finder; constant curves are not
called periodic; seeded results do not depend on the worker count."""
import math

import numpy as np
import pytest
from astropy.timeseries import LombScargle

import _fixture_data
from tarvelo import bodies, elements, estimation
from tarvelo.enums import ReferenceFrame
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
START = ModifiedJulianDate.from_iso("2017-01-15T00:00:00Z")
PERIOD = 600.0


def light_curve(times, magnitudes):
    sensor = bodies.Sensor()
    out = []
    for t, m in zip(times, magnitudes):
        epoch = START + TimeSpan.from_seconds(float(t))
        origin = elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(6378.0, 0.0, 0.0),
                                         elements.CartesianVector(0.0, 0.0, 0.0))
        state = elements.TopocentricState(epoch, elements.TopocentricElements(0.3, 0.2), ReferenceFrame.TEME, origin)
        out.append(estimation.Observation(sensor, state).with_visual_magnitude(float(m)))
    return out


def synthetic(periodic, count=150, span=7200.0, seed=7):
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(0.0, span, count))
    m = 10.0 + rng.normal(0.0, 0.03, count)
    if periodic:
        m += 0.5 * np.sin(2 * math.pi * t / PERIOD) + 0.2 * np.sin(4 * math.pi * t / PERIOD + 1.0)
    return t, m


METHODS = [
    ("characterize_stability", 0.001),
    ("characterize_stability_gregory_loredo", 0.005),
    ("characterize_stability_quasi_periodic_gp", 0.01),
]


@pytest.mark.parametrize("name,fractional_error", METHODS)
def test_known_period_is_recovered_and_constant_curve_is_stable(name, fractional_error):
    t, m = synthetic(periodic=True)
    result = getattr(bodies.Satellite(), name)(light_curve(t, m), 300.0, 1200.0)
    assert not result.is_stable
    assert result.period.in_seconds() == pytest.approx(PERIOD, rel=fractional_error)
    # Lomb-Scargle, a second period finder, agrees on the same samples (to the widest of the grids'
    # fractional errors: its own peak is pulled by the second harmonic).
    frequency, power = LombScargle(t, m).autopower(minimum_frequency=1 / 1200.0, maximum_frequency=1 / 300.0,
                                                  samples_per_peak=50)
    assert 1.0 / frequency[np.argmax(power)] == pytest.approx(result.period.in_seconds(), rel=0.01)

    t, m = synthetic(periodic=False)
    flat = getattr(bodies.Satellite(), name)(light_curve(t, m), 300.0, 1200.0)
    assert flat.is_stable and flat.period is None


def test_too_few_samples_and_argument_errors():
    t, m = synthetic(periodic=True, count=9)
    sat = bodies.Satellite()
    gp = sat.characterize_stability_quasi_periodic_gp(light_curve(t, m), 300.0, 1200.0)
    assert gp.is_stable and gp.log_odds == 0.0
    t, m = synthetic(periodic=True, count=13)
    assert sat.characterize_stability_gregory_loredo(light_curve(t, m), 300.0, 1200.0).log_odds == 0.0
    assert sat.characterize_stability([], 300.0, 1200.0).is_stable
    with pytest.raises(TypeError, match="observations"):
        sat.characterize_stability("abc", 300.0, 1200.0)
    with pytest.raises(TypeError, match="min_period"):
        sat.characterize_stability([], "300", 1200.0)
    with pytest.raises(ValueError, match="trial periods; at most"):
        sat.characterize_stability(light_curve(*synthetic(True, count=20)), 1e6, 1e300, 2e-6)


@pytest.mark.parametrize("name", [m for m, _ in METHODS])
def test_period_range_refusals_and_the_inverted_range(name):
    method = getattr(bodies.Satellite(), name)
    observations = light_curve(*synthetic(periodic=True))
    for bad in [0.0, -0.001, math.nan, math.inf]:
        for parameter, args in [("min_period", (bad, 1200.0, 0.01)), ("max_period", (300.0, bad, 0.01)),
                                ("max_fractional_error", (300.0, 1200.0, bad))]:
            with pytest.raises(ValueError, match=f"^{parameter} must be positive and finite; got "):
                method(observations, *args)
    # Reversed bounds search no period at all.
    inverted = method(observations, 1200.0, 300.0)
    assert inverted.is_stable and inverted.period is None


def test_gp_without_a_valid_length_scale_reports_no_period():
    # Twelve samples over 100 s cannot carry a length scale of at least min_period = 300 s.
    t, m = synthetic(periodic=True, count=12, span=100.0)
    result = bodies.Satellite().characterize_stability_quasi_periodic_gp(light_curve(t, m), 300.0, 1200.0)
    assert result.is_stable and result.period is None and result.log_odds == 0.0


def test_results_do_not_depend_on_the_worker_count(run_fresh):
    code = """
        import sys
        sys.path.insert(0, {path!r})
        import tarvelo
        tarvelo.set_thread_count({threads})
        import test_bodies_stability as T
        t, m = T.synthetic(periodic=True)
        obs = T.light_curve(t, m)
        sat = T.bodies.Satellite()
        for name, _ in T.METHODS:
            r = getattr(sat, name)(obs, 300.0, 1200.0)
            print(name, r.is_stable, r.period, repr(r.log_odds))
    """
    import os
    here = os.path.dirname(__file__)
    assert run_fresh(code.format(path=here, threads=1)) == run_fresh(code.format(path=here, threads=0))


@pytest.mark.parametrize("name", ["characterize_stability", "characterize_stability_gregory_loredo"])
@pytest.mark.parametrize("nights", [3, 10])
def test_a_tumbler_observed_over_several_nights_is_found(nights, name):
    """A 0.5 mag, 37 s tumbler seen for six hours a night: over days the periodogram's peaks are
    far narrower than the spacing of the log-uniform trial grid, which alone never lands on the
    period; the search refines around its best peaks (of the whole curve and of the nights
    apart) and agrees with Lomb-Scargle to a fraction of the one-day alias spacing
    (P / 86400 = 4e-4)."""
    rng = np.random.default_rng(nights)
    t = np.sort(np.concatenate([k * 86400.0 + rng.uniform(0.0, 21600.0, 40) for k in range(nights)]))
    m = 10.0 + 0.5 * np.sin(2 * math.pi * t / 37.0) + rng.normal(0.0, 0.03, t.size)
    result = getattr(bodies.Satellite(), name)(light_curve(t, m), 10.0, 100.0)
    frequency, power = LombScargle(t, m).autopower(minimum_frequency=1 / 50.0, maximum_frequency=1 / 25.0,
                                                  samples_per_peak=10)
    assert 1.0 / frequency[np.argmax(power)] == pytest.approx(37.0, rel=3e-5)
    assert not result.is_stable
    assert result.period.in_seconds() == pytest.approx(37.0, rel=1e-4)


def tumbler(count=180, cadence=5.0, period=47.0, seed=3):
    rng = np.random.default_rng(seed)
    t = np.arange(count) * cadence
    m = (10.0 + 0.25 * np.sin(2 * math.pi * t / period) + 0.1 * np.sin(4 * math.pi * t / period + 1.0)
         + rng.normal(0.0, 0.02, count))
    return t, m


def glint(m):
    m = m.copy()
    m[len(m) // 2] -= 3.0
    return m, [len(m) // 2]


def fade(m, at_start, k=12):
    m = m.copy()
    ramp = np.linspace(5.0, 0.0, k)
    if at_start:
        m[:k] += ramp
        return m, list(range(k))
    m[-k:] += ramp[::-1]
    return m, list(range(len(m) - k, len(m)))


@pytest.mark.parametrize("spoil", [glint, lambda m: fade(m, True), lambda m: fade(m, False)],
                         ids=["glint", "fade at start", "fade at end"])
def test_a_tumbler_with_a_glint_or_an_eclipse_fade_is_not_called_stable(spoil):
    """One glint sample or a fade into the Earth's shadow is no evidence of stability while the
    tumble still stands out: Lomb-Scargle on the samples the spoiling left alone finds it beyond
    any doubt."""
    t, m = tumbler()
    m, spoiled = spoil(m)
    clean = np.setdiff1d(np.arange(len(t)), spoiled)
    ls = LombScargle(t[clean], m[clean])
    frequency, power = ls.autopower(minimum_frequency=1 / 120.0, maximum_frequency=1 / 20.0, samples_per_peak=20)
    assert 1.0 / frequency[np.argmax(power)] == pytest.approx(47.0, rel=0.02)
    assert ls.false_alarm_probability(power.max(), minimum_frequency=1 / 120.0, maximum_frequency=1 / 20.0) < 1e-10
    result = bodies.Satellite().characterize_stability_quasi_periodic_gp(light_curve(t, m), 20.0, 120.0)
    assert not result.is_stable and result.period.in_seconds() == pytest.approx(47.0, rel=0.02)
    # A steady object spoiled the same way stays stable.
    steady, _ = spoil(10.0 + np.random.default_rng(4).normal(0.0, 0.02, len(t)))
    assert bodies.Satellite().characterize_stability_quasi_periodic_gp(light_curve(t, steady), 20.0, 120.0).is_stable


def strong_tumble(period, cadence, span, seed=1):
    """A 0.8 mag sinusoid under 0.05 mag of noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(0.0, span, cadence)
    return t, 10.0 + 0.8 * np.sin(2 * math.pi * t / period) + rng.normal(0.0, 0.05, t.size)


def bright_glint(t, m):
    """One sample 3 mag brighter, mid-curve."""
    m = m.copy()
    m[len(m) // 2] -= 3.0
    return m, [len(m) // 2]


def shadow_fade(t, m):
    """The last 8 % of the samples fade linearly by up to 4 mag."""
    k = round(0.08 * len(m))
    m = m.copy()
    m[-k:] += np.linspace(0.0, 4.0, k)
    return m, list(range(len(m) - k, len(m)))


SPOILED_TUMBLES = [(240.0, 4.0, 2400.0, bright_glint)] + [(p, 2.0, 1200.0, shadow_fade) for p in (90.0, 60.0, 120.0,
                                                                                                   13.0, 31.0)]


# The Gaussian process is slow on 600 samples: the glint and the fade at 90 s stand for the rest.
SPOILED_CASES = [(name, *case) for name, _ in METHODS for case in SPOILED_TUMBLES
                 if name != "characterize_stability_quasi_periodic_gp" or case[0] in (240.0, 90.0)]


@pytest.mark.parametrize("name,period,cadence,span,spoil", SPOILED_CASES,
                         ids=[f"{n}-{s.__name__}-{p:g}s" for n, p, _, _, s in SPOILED_CASES])
def test_a_strong_tumble_through_a_glint_or_a_fade_gives_its_period_or_its_double(name, period, cadence, span,
                                                                                   spoil):
    """Lomb-Scargle on the samples the spoiling left alone finds the tumble beyond doubt; each
    periodogram, given every sample, reports that period or its double, never stability or three
    or four times it."""
    t, m = strong_tumble(period, cadence, span)
    m, spoiled = spoil(t, m)
    clean = np.setdiff1d(np.arange(len(t)), spoiled)
    ls = LombScargle(t[clean], m[clean])
    frequency, power = ls.autopower(minimum_frequency=1 / 600.0, maximum_frequency=1 / 10.0, samples_per_peak=20)
    assert 1.0 / frequency[np.argmax(power)] == pytest.approx(period, rel=0.01)
    assert ls.false_alarm_probability(power.max(), minimum_frequency=1 / 600.0, maximum_frequency=1 / 10.0) < 1e-10
    result = getattr(bodies.Satellite(), name)(light_curve(t, m), 10.0, 600.0)
    assert not result.is_stable
    assert min(abs(result.period.in_seconds() / (k * period) - 1.0) for k in (1, 2)) < 0.01


@pytest.mark.parametrize("name", [m for m, _ in METHODS])
def test_a_steady_object_with_a_glint_stays_stable(name):
    rng = np.random.default_rng(5)
    t = np.arange(0.0, 2400.0, 8.0)
    m, _ = bright_glint(t, 10.0 + rng.normal(0.0, 0.05, t.size))
    assert getattr(bodies.Satellite(), name)(light_curve(t, m), 10.0, 600.0).is_stable
