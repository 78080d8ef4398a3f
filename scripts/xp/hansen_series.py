#!/usr/bin/env python3
"""Maclaurin series of the eccentricity functions G_lpq(e) of the XP tesseral table.

G_lpq(e) is the Hansen coefficient X_k^{n,m}(e) with n = -(l+1), m = l-2p,
k = l-2p+q: the mean over the mean anomaly M of (r/a)^n cos(m f - k M).

Method (the classical expansion of Hansen coefficients through the eccentric
anomaly, e.g. Hughes, Celestial Mechanics 25 (1981) 101; Giacaglia, Celestial
Mechanics 14 (1976) 515): with z = exp(iE), dM = (1 - e cos E) dE,
exp(i f) = z (1 - beta/z) / (1 - beta z), beta = e / (1 + sqrt(1 - e^2)) and
exp(-i k M) = z^-k exp(k e (z - 1/z) / 2), X_k^{n,m} is the coefficient of
z^(k-m) in

    (1 - e (z + 1/z)/2)^(n+1) (1 - beta/z)^m (1 - beta z)^-m exp(k e (z - 1/z)/2),

each factor expanded as a Laurent series in z whose coefficients are power
series in e with exact rational coefficients. The series are cut after e^27
(e^26 for even q). Every series is checked against a direct numerical
quadrature of its defining mean at e = 0.01, 0.1 and 0.3 to 1e-12.

Output: src/propagation/xp/eccentricity_series.inc (run from the repository root).
"""
from fractions import Fraction
from math import comb, factorial, cos, sin, sqrt, atan2, pi
import sys

N = 41  # highest power of e computed; the table keeps up to e^27 (see main)

TYPES = {
    1: [(2,0,0),(2,1,2),(2,2,4),(3,0,-2),(3,0,-1),(3,0,0),(3,1,0),(3,1,1),(3,1,2),(3,2,2),(3,2,3),(3,2,4),(3,3,4),
        (4,0,-3),(4,0,-2),(4,0,-1),(4,0,0),(4,1,-1),(4,1,0),(4,1,1),(4,1,2),(4,2,1),(4,2,2),(4,2,3),(4,2,4),(4,3,3),(4,3,4)],
    2: [(2,0,-1),(2,1,1),(2,2,3),(3,0,-2),(3,1,0),(3,2,2),(3,3,4),(4,0,-3),(4,0,-2),(4,1,-1),(4,1,0),(4,2,1),(4,2,2),
        (4,3,3),(4,3,4),(4,4,5),(4,4,6),(5,0,-4),(5,0,-3),(5,1,-2),(5,1,-1),(5,2,0),(5,2,1),(5,3,2),(5,3,3),(5,4,4),
        (5,4,5),(5,5,6),(5,5,7)],
    3: [(3,0,-2),(3,1,0),(3,2,2),(3,3,4),(4,0,-3),(4,1,-1),(4,2,1),(4,3,3),(4,4,5),(5,0,-4),(5,1,-2),(5,2,0),(5,3,2),
        (5,4,4),(6,1,-3),(6,2,-1),(6,3,1),(6,4,3),(6,5,5)],
    4: [(3,0,-1),(3,1,1),(3,2,3),(3,3,5),(4,0,-2),(4,1,0),(4,2,2),(4,3,4),(4,4,6),(5,0,-3),(5,1,-1),(5,2,1),(5,3,3),
        (5,4,5),(6,0,-4),(6,1,-2),(6,2,0),(6,3,2),(6,4,4),(6,5,6)],
}


def gbinom(m, j):
    """Generalised binomial coefficient C(m, j) for integer m of any sign."""
    r = Fraction(1)
    for i in range(j):
        r = r * (m - i) / (i + 1)
    return r


# Laurent series: dict z-power -> list of N+1 Fractions (coefficients of e^0..e^N).
def zero():
    return [Fraction(0)] * (N + 1)


def mul(a, b, target=None):
    out = {}
    for za, ca in a.items():
        for zb, cb in b.items():
            z = za + zb
            acc = out.get(z)
            for i, x in enumerate(ca):
                if x == 0:
                    continue
                for j in range(0, N + 1 - i):
                    y = cb[j]
                    if y == 0:
                        continue
                    if acc is None:
                        acc = out[z] = zero()
                    acc[i + j] += x * y
    if target is not None:  # drop terms that can no longer reach z^target
        for z in list(out):
            c = out[z]
            for d in range(N + 1):
                if abs(z - target) > N - d:
                    c[d] = Fraction(0)
    return out


def beta_series():
    """beta = (1 - sqrt(1 - e^2)) / e = sum_j Catalan(j) (e^2/4)^j e/2."""
    c = zero()
    j = 0
    while 2 * j + 1 <= N:
        cat = Fraction(factorial(2 * j), factorial(j + 1) * factorial(j))
        c[2 * j + 1] = cat / Fraction(4) ** j / 2
        j += 1
    return c


def power_series_mul(a, b):
    out = zero()
    for i, x in enumerate(a):
        if x:
            for j in range(N + 1 - i):
                if b[j]:
                    out[i + j] += x * b[j]
    return out


BETA = beta_series()
BETA_POW = [[Fraction(1)] + [Fraction(0)] * N]
for _ in range(N):
    BETA_POW.append(power_series_mul(BETA_POW[-1], BETA))


def factor_a(l):
    """(1 - e (z + 1/z)/2)^(-l) = sum_j C(-l, j) (-e/2)^j (z + 1/z)^j."""
    out = {}
    for j in range(N + 1):
        c = gbinom(-l, j) * Fraction(-1, 2) ** j
        for s in range(j + 1):  # (z + 1/z)^j: C(j, s) z^(j - 2s)
            z = j - 2 * s
            out.setdefault(z, zero())[j] += c * comb(j, s)
    return out


def factor_b(m):
    """(1 - beta/z)^m."""
    out = {}
    for j in range(N + 1):
        c = gbinom(m, j) * (-1) ** j
        if c == 0:
            continue
        out.setdefault(-j, zero())
        for d in range(N + 1):
            out[-j][d] += c * BETA_POW[j][d]
    return out


def factor_c(m):
    """(1 - beta z)^(-m)."""
    out = {}
    for j in range(N + 1):
        c = gbinom(-m, j) * (-1) ** j
        if c == 0:
            continue
        out.setdefault(j, zero())
        for d in range(N + 1):
            out[j][d] += c * BETA_POW[j][d]
    return out


def factor_d_coefficient(k, zpow):
    """Coefficient of z^zpow in exp(k e (z - 1/z)/2), a series in e."""
    out = zero()
    # exp(x z/2) exp(-x/(2z)) with x = k e: sum_a sum_b (x/2)^a/a! (-x/2)^b/b! z^(a-b)
    for b in range(N + 1):
        a = zpow + b
        if a < 0 or a + b > N:
            continue
        c = Fraction(k, 2) ** (a + b) * (-1) ** b / (factorial(a) * factorial(b))
        out[a + b] += c
    return out


_abc = {}


def hansen_series(l, p, q):
    m = l - 2 * p
    k = l - 2 * p + q
    key = (l, m)
    if key not in _abc:
        _abc[key] = mul(mul(factor_a(l), factor_b(m)), factor_c(m))
    abc = _abc[key]
    total = zero()
    for z, c in abc.items():
        total = [t + u for t, u in zip(total, power_series_mul(c, factor_d_coefficient(k, q - z)))]
    return total


def quadrature(l, p, q, e, points=4096):
    n = -(l + 1)
    m = l - 2 * p
    k = l - 2 * p + q
    beta = sqrt(1 - e * e)
    s = 0.0
    for j in range(points):
        ea = 2 * pi * j / points
        r = 1 - e * cos(ea)
        f = atan2(beta * sin(ea), cos(ea) - e)
        mean = ea - e * sin(ea)
        s += r ** (n + 1) * cos(m * f - k * mean)
    return s / points


def main():
    functions = sorted({f for fs in TYPES.values() for f in fs})
    rows = []
    worst = {}
    remainder = {}
    for (l, p, q) in functions:
        series = hansen_series(l, p, q)
        cut = 26 if q % 2 == 0 else 27
        for d, c in enumerate(series):
            if c != 0 and (d < abs(q) or (d - abs(q)) % 2):
                sys.exit(f"unexpected term e^{d} in G_{l}{p}{q}")
        for e in (0.01, 0.1, 0.3):
            # The coefficients are checked on the series to e^41 (whose remainder is
            # below 1e-16 at e = 0.3); the remainder of the kept series is reported.
            poly = sum(float(c) * e ** d for d, c in enumerate(series))
            kept = sum(float(c) * e ** d for d, c in enumerate(series[:cut + 1]))
            exact = quadrature(l, p, q, e)
            err = abs(poly - exact)
            worst[e] = max(worst.get(e, 0.0), err)
            remainder[e] = max(remainder.get(e, 0.0), abs(kept - exact))
            if err > 1e-12:
                sys.exit(f"G_{l}{p}{q} at e={e}: series differs from quadrature by {err:.3e}")
        coeffs = [series[d] for d in range(abs(q), cut + 1, 2)]
        rows.append((l, p, q, coeffs))
        print(f"G_{l}{p}{q}: {len(coeffs)} terms, first {coeffs[:3]}", file=sys.stderr)
    print("worst series-quadrature difference by e:", {e: f"{w:.2e}" for e, w in worst.items()}, file=sys.stderr)
    print("truncation remainder of the kept series by e:", {e: f"{w:.2e}" for e, w in remainder.items()},
          file=sys.stderr)
    with open("src/propagation/xp/eccentricity_series.inc", "w") as out:
        out.write("// Generated by scripts/xp/hansen_series.py; do not edit. Rows: l, p, q, first power |q|,\n"
                  "// then the coefficients of e^|q|, e^(|q|+2), ... (see the script for the method and the check).\n")
        for (l, p, q, coeffs) in rows:
            vals = ", ".join(repr(float(c)) for c in coeffs)
            out.write(f"{{{l}, {p}, {q}, {len(coeffs)}, {{{vals}}}}},\n")


if __name__ == "__main__":
    main()
