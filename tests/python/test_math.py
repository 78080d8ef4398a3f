import math

import pytest

from tarvelo import math as tm

TWO_PI = 2 * math.pi


def test_roster_order():
    assert tm.__all__ == [
        "get_fractional_modulo", "wrap_angle", "wrap_delta_angle", "wrap_degrees", "actan", "safe_ln",
        "safe_acos", "safe_asin", "mean", "median", "rms", "linear_regression", "fit_chebyshev",
        "fit_chebyshev_multi", "eval_chebyshev", "HermiteEndpoint", "quintic_hermite", "cubic_hermite",
        "get_4pt_barycentric_weights", "get_4pt_barycentric_coefficients", "apply_4pt_coefficients",
    ]
    assert tm.HermiteEndpoint.__module__ == "tarvelo.math"


@pytest.mark.parametrize("call, expected", [
    (lambda: tm.rms([3, 4]), math.sqrt(12.5)),
    (lambda: tm.median([3, 1, 2]), 2.0),
    (lambda: tm.median((4, 1, 3, 2)), 2.5),
    (lambda: tm.actan(-1, 0), 1.5 * math.pi),
    (lambda: tm.actan(0, -1), math.pi),
    (lambda: tm.safe_ln(0), -690.7755278982137),
    (lambda: tm.safe_ln(-5), -690.7755278982137),
    (lambda: tm.safe_acos(1.0000001), 0.0),
    (lambda: tm.safe_asin(-2), -math.pi / 2),
    (lambda: tm.wrap_angle(-0.5), TWO_PI - 0.5),
    (lambda: tm.wrap_degrees(725), 5.0),
    (lambda: tm.wrap_degrees(-10), 350.0),
    (lambda: tm.wrap_delta_angle(1.5 * math.pi), -0.5 * math.pi),
    (lambda: tm.wrap_delta_angle(math.pi), -math.pi),
    (lambda: tm.get_fractional_modulo(-7, 3), -1.0),
    (lambda: tm.get_fractional_modulo(7, -3), 1.0),
    (lambda: tm.linear_regression([0, 1, 2], [1, 3, 5]), (1.0, 2.0)),
])
def test_known_values(call, expected):
    assert call() == pytest.approx(expected, rel=1e-15, abs=1e-15)


# Exact lines on absolute abscissae, where the raw sums of t and t^2 cancel: the answers hold exactly
# after shifting t to the first sample, as numpy.polyfit on the shifted abscissae confirms.
@pytest.mark.parametrize("t0, step, slope", [
    (5.18e9, 1.0, 2.0),               # Unix seconds
    (1.7e9, 10.0, 0.5),               # Unix seconds, ten-second spacing
    (60000.0, 1.0 / 1440.0, 1440.0),  # MJD days at one-minute spacing
])
def test_regression_on_absolute_abscissae(t0, step, slope):
    t = [t0 + k * step for k in range(20)]
    y = [1.0 + slope * (x - t0) for x in t]
    intercept, fitted = tm.linear_regression(t, y)
    assert fitted == pytest.approx(slope, rel=1e-9)
    assert intercept + fitted * t0 == pytest.approx(1.0, abs=1e-9 * max(1.0, abs(slope * t0)))


@pytest.mark.parametrize("values", [[1, math.nan, 3], [math.nan, 1, 3], [1, 3, math.nan], [2, math.nan]])
def test_median_of_a_sample_holding_nan_is_nan_in_any_order(values):
    assert math.isnan(tm.median(values))


def test_none_results_and_signs():
    assert tm.mean([]) is None and tm.rms([]) is None and tm.median([]) is None
    assert math.copysign(1.0, tm.mean([-0.0])) == -1.0
    assert tm.linear_regression([1, 1, 1], [1, 2, 3]) is None
    assert tm.linear_regression([0, 1], [1, 2, 3]) is None
    assert math.isnan(tm.get_fractional_modulo(1, 0))


def test_argument_errors():
    with pytest.raises(TypeError, match="argument 'values'"):
        tm.mean("123")
    with pytest.raises(TypeError, match="argument 'x'"):
        tm.safe_ln("1")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'x'"):
        tm.actan(1.0)
    with pytest.raises(TypeError, match="argument 'position'"):
        tm.HermiteEndpoint([1, 2, 3], (0, 0, 0), (0, 0, 0))
    with pytest.raises(ValueError, match="expected tuple of length 4, but got tuple of length 3"):
        tm.get_4pt_barycentric_weights((0, 1, 2))
    with pytest.raises(OverflowError):
        tm.fit_chebyshev([0, 1], [0, 1], -1)


def test_hermite_endpoint_class():
    e = tm.HermiteEndpoint(position=(1, 2.5, -3), velocity=(1e-5, 0, 0), acceleration=(1.5e-5, 1e16, 0))
    assert e.position == (1.0, 2.5, -3.0)
    assert repr(e) == ("HermiteEndpoint(position=(1.0, 2.5, -3.0), velocity=(1e-5, 0.0, 0.0), "
                       "acceleration=(1.5e-5, 1e16, 0.0))")
    assert str(e) == repr(e)
    e.velocity = (4, 5, 6)
    assert e.velocity == (4.0, 5.0, 6.0)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del e.acceleration
    with pytest.raises(TypeError):
        hash(e)


def test_hermite_interpolation():
    # x(t) = t^5 over [1, 3]: quintic Hermite is exact.
    f = lambda t: (t ** 5, 0.0, 1.0)
    df = lambda t: (5 * t ** 4, 0.0, 0.0)
    ddf = lambda t: (20 * t ** 3, 0.0, 0.0)
    a = tm.HermiteEndpoint(f(1), df(1), ddf(1))
    b = tm.HermiteEndpoint(f(3), df(3), ddf(3))
    p, v = tm.quintic_hermite(a, b, 2.0, 0.25)
    assert p[0] == pytest.approx(1.5 ** 5, rel=1e-14) and v[0] == pytest.approx(5 * 1.5 ** 4, rel=1e-14)
    p0, v0, p1, v1 = (1, 2, 3), (0.1, 0.2, 0.3), (4, 5, 6), (-1, 0, 1)
    assert tm.cubic_hermite(p0, v0, p1, v1, 10.0, 0.0) == ((1.0, 2.0, 3.0), pytest.approx(v0))
    end = tm.cubic_hermite(p0, v0, p1, v1, 10.0, 1.0)
    assert end[0] == pytest.approx(p1) and end[1] == pytest.approx(v1)


def test_barycentric():
    xs = (0.0, 1.0, 2.0, 4.0)
    w = tm.get_4pt_barycentric_weights(xs)
    assert tm.get_4pt_barycentric_coefficients(2.0, xs, w) == (0.0, 0.0, 1.0, 0.0)
    c = tm.get_4pt_barycentric_coefficients(3.0, xs, w)
    assert sum(c) == pytest.approx(1.0, abs=1e-15)
    ys = tuple(x ** 3 - x for x in xs)
    assert tm.apply_4pt_coefficients(c, ys) == pytest.approx(24.0, rel=1e-14)


def test_chebyshev():
    assert tm.fit_chebyshev([-1, 0, 1], [1, 0, 1], 2) == pytest.approx([0.5, 0.0, 0.5], abs=1e-15)
    assert tm.fit_chebyshev([0.1, 0.4, -0.3], [1, 2, 6], 0) == pytest.approx([3.0])
    ys = [1.0, -2.0, 0.5, 3.0]
    xs = [-0.8, -0.2, 0.3, 0.9]
    assert tm.fit_chebyshev_multi(xs, [ys, ys], 3) == [tm.fit_chebyshev(xs, ys, 3)] * 2
    assert tm.fit_chebyshev_multi([], [], 5) == []
    coeffs = tm.fit_chebyshev(xs, ys, 3)
    assert [tm.eval_chebyshev(coeffs, x) for x in xs] == pytest.approx(ys, abs=1e-13)
    assert tm.eval_chebyshev([], 0.7) == 0.0
    assert tm.eval_chebyshev([0, 0, 1], 0.5) == -0.5


@pytest.mark.parametrize("args, message", [
    (([1, 2, 3], [1, 2, 3, 4], 9), "Chebyshev fit requires equal-length samples but got 3 abscissae and 4 ordinates"),
    (([0.1, 0.2], [1, 2], 2), "Chebyshev fit of degree 2 needs at least 3 samples but only 2 were supplied"),
    (([0.1, 0.2], [1, 2], 2**64 - 1), "Chebyshev fit of degree 18446744073709551615 needs at least "
                                      "18446744073709551616 samples but only 2 were supplied"),
    (([0.5, 0.5, 0.5], [1, 2, 3], 1),
     "Chebyshev fit of degree 1 is rank-deficient (design-matrix rank 1 < 2 required); "
     "the abscissae do not span enough distinct points"),
])
def test_chebyshev_errors(args, message):
    with pytest.raises(ValueError) as raised:
        tm.fit_chebyshev(*args)
    assert str(raised.value) == message
    with pytest.raises(ValueError) as raised:
        tm.fit_chebyshev_multi(args[0], [args[1]], args[2])
    assert str(raised.value) == message
