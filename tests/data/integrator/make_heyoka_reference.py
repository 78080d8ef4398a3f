"""Reference end states of numerical orbit integration, from heyoka's Taylor integrator.

Four orbits (LEO, MEO, GEO, Molniya) start in TEME at 2017-01-15T00:00:00 UTC and are
integrated for one day under the point mass plus EGM2008 harmonics to degree and order 20
(heyoka's own EGM2008 coefficients), once alone and once with Sun and Moon point masses.
The Earth rotation and the Sun and Moon positions are tarvelo's: the TEME -> ITRF rotation
and the analytic Sun and Moon series, sampled every 10 minutes and fitted by smooth functions
of time (the fit residuals are printed). Run from the repository root with the built module:

    PYTHONPATH=build/dev/python python3 tests/data/integrator/make_heyoka_reference.py

Writes heyoka_reference.txt beside this script. For the benchmark, `--days N --degree D --out
PATH` integrates N days under degree D and writes PATH instead; the time heyoka takes for each
orbit is printed.
"""
import math
import sys
import time as wallclock
from pathlib import Path

import heyoka as hy
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))
import _fixture_data  # noqa: E402

_fixture_data.install()
from tarvelo import bodies, elements  # noqa: E402
from tarvelo.enums import PerformancePriority, ReferenceFrame, TimeSystem  # noqa: E402
from tarvelo.time import ModifiedJulianDate  # noqa: E402

T0_MJD = 57768  # 2017-01-15, clear of the leap second at the end of 2016
MU = 398600.4415  # km^3/s^2, EGM2008 as tarvelo holds it
RADIUS = 6378.136  # km
SUN_GM = 132712440041.27942
MOON_GM = 4902.80011845755
ORBITS = {  # a (km), e, i, raan, argp, mean anomaly (deg)
    "LEO": (6878.137, 0.001, 51.6, 30.0, 40.0, 10.0),
    "MEO": (26560.0, 0.01, 55.0, 120.0, 0.0, 50.0),
    "GEO": (42164.0, 0.0002, 0.05, 75.0, 10.0, 200.0),
    "MOLNIYA": (26600.0, 0.74, 63.4, 200.0, 270.0, 0.0),
}


def kepler_state(a, e, i, raan, argp, m):
    i, raan, argp, m = map(math.radians, (i, raan, argp, m))
    ea = m
    for _ in range(50):
        ea -= (ea - e * math.sin(ea) - m) / (1 - e * math.cos(ea))
    nu = 2 * math.atan2(math.sqrt(1 + e) * math.sin(ea / 2), math.sqrt(1 - e) * math.cos(ea / 2))
    p = a * (1 - e * e)
    r = p / (1 + e * math.cos(nu))
    rp = np.array([r * math.cos(nu), r * math.sin(nu), 0.0])
    vp = math.sqrt(MU / p) * np.array([-math.sin(nu), e + math.cos(nu), 0.0])
    cO, sO, ci, si, cw, sw = math.cos(raan), math.sin(raan), math.cos(i), math.sin(i), math.cos(argp), math.sin(argp)
    q = np.array([[cO * cw - sO * sw * ci, -cO * sw - sO * cw * ci, sO * si],
                  [sO * cw + cO * sw * ci, -sO * sw + cO * cw * ci, -cO * si],
                  [sw * si, cw * si, ci]])
    return q @ rp, q @ vp


def epoch_at(seconds):
    return ModifiedJulianDate.from_float(T0_MJD + seconds / 86400.0, TimeSystem.UTC)


def rotation(seconds):
    """tarvelo's TEME -> ITRF matrix, column by column from the unit vectors."""
    cols = []
    for k in range(3):
        unit = [0.0, 0.0, 0.0]
        unit[k] = 1.0
        state = elements.CartesianState(epoch_at(seconds), ReferenceFrame.TEME, elements.CartesianVector(*unit),
                                        elements.CartesianVector(0.0, 0.0, 0.0))
        p = state.to_reference_frame(ReferenceFrame.ITRF, PerformancePriority.Precision).position
        cols.append([p.x, p.y, p.z])
    return np.array(cols).T


def chebyshev_expression(coefficients, tau):
    """Clenshaw's recurrence as a heyoka expression of tau in [-1, 1]."""
    b1, b2 = hy.expression(0.0), hy.expression(0.0)
    for c in coefficients[:0:-1]:
        b1, b2 = 2.0 * tau * b1 - b2 + float(c), b1
    return tau * b1 - b2 + float(coefficients[0])


def build_system(days, degree, third_bodies):
    span = 86400.0 * days
    grid = np.linspace(0.0, span, int(144 * days) + 1)
    tau_grid = 2.0 * grid / span - 1.0
    tau = 2.0 * hy.time / span - 1.0
    m0 = rotation(0.0)
    phi = np.unwrap([math.atan2(d[0, 1], d[0, 0]) for d in (m0.T @ rotation(s) for s in grid)])
    fit = np.polynomial.chebyshev.chebfit(tau_grid, phi, 6)
    print(f"  rotation fit residual {np.max(np.abs(np.polynomial.chebyshev.chebval(tau_grid, fit) - phi)):.2e} rad")
    phi_t = chebyshev_expression(fit, tau)
    c, s = hy.cos(phi_t), hy.sin(phi_t)
    r3 = [[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]]
    mt = [[sum(float(m0[i, k]) * r3[k][j] for k in range(3)) for j in range(3)] for i in range(3)]

    x, y, z, vx, vy, vz = hy.make_vars("x", "y", "z", "vx", "vy", "vz")
    r = [x, y, z]
    r_bf = [sum(mt[i][j] * r[j] for j in range(3)) for i in range(3)]
    a_bf = hy.model.egm2008_acc(r_bf, degree, degree, MU, RADIUS)
    acc = [sum(mt[j][i] * a_bf[j] for j in range(3)) for i in range(3)]

    if third_bodies:
        for body, gm in ((bodies.Sun, SUN_GM), (bodies.Moon, MOON_GM)):
            samples = []
            for sec in grid:
                p = body.get_position_at_epoch(epoch_at(sec), PerformancePriority.Speed)
                samples.append([p.x, p.y, p.z])
            samples = np.array(samples)
            degree = 24
            fits = [np.polynomial.chebyshev.chebfit(tau_grid, samples[:, k], degree) for k in range(3)]
            worst = max(np.max(np.abs(np.polynomial.chebyshev.chebval(tau_grid, f) - samples[:, k]))
                        for k, f in enumerate(fits))
            print(f"  {body!r} fit residual {worst:.2e} km")
            pos = [chebyshev_expression(f, tau) for f in fits]
            d = [pos[k] - r[k] for k in range(3)]
            d3 = hy.sum([d[k] * d[k] for k in range(3)]) ** 1.5
            s_norm3 = hy.sum([pos[k] * pos[k] for k in range(3)]) ** 1.5
            acc = [acc[k] + gm * (d[k] / d3 - pos[k] / s_norm3) for k in range(3)]
    return [(x, vx), (y, vy), (z, vz), (vx, acc[0]), (vy, acc[1]), (vz, acc[2])]


def integrate(days, degree, third_bodies):
    system = build_system(days, degree, third_bodies)
    start = wallclock.perf_counter()
    ta = hy.taylor_adaptive(system, [0.0] * 6, compact_mode=True)
    print(f"  compiled in {wallclock.perf_counter() - start:.1f} s")
    out = {}
    for name, elements_ in ORBITS.items():
        r0, v0 = kepler_state(*elements_)
        ta.time = 0.0
        ta.state[:] = np.concatenate([r0, v0])
        start = wallclock.perf_counter()
        outcome = ta.propagate_until(86400.0 * days)[0]
        elapsed = wallclock.perf_counter() - start
        assert outcome == hy.taylor_outcome.time_limit, outcome
        out[name] = (np.concatenate([r0, v0]), ta.state.copy(), elapsed)
        print(f"  {name}: {elapsed:.3f} s")
    return out


def option(name, default):
    return type(default)(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


def main():
    days, degree = option("--days", 1.0), option("--degree", 20)
    target = Path(option("--out", str(Path(__file__).with_name("heyoka_reference.txt"))))
    lines = []
    for third in (False, True):
        label = "sun_moon" if third else "gravity"
        print(label)
        for name, (y0, y1, _) in integrate(days, degree, third).items():
            lines.append(" ".join([name, label, repr(days)] + [repr(float(v)) for v in (*y0, *y1)]))
    header = (f"# orbit forces days x0 y0 z0 vx0 vy0 vz0 x1 y1 z1 vx1 vy1 vz1 (TEME km, km/s; start "
              f"2017-01-15T00:00:00 UTC; EGM2008 degree {degree})\n")
    target.write_text(header + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
