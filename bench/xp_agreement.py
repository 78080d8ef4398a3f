#!/usr/bin/env python3
"""SGP4-XP and SGP4 against a numerical integration from each theory's own state at epoch.

The reference force model: EGM96 zonals J2 to J5, the (2,2) tesseral, and the Sun and
Moon as point masses (astropy's built-in ephemerides), integrated by scipy's DOP853
(rtol 1e-12) in TEME taken as inertial; no drag, no radiation pressure (the XP sets
carry neither). XP reads the orbits as ephemeris type 4, SGP4 as type 0. Reports the
largest position difference (km) over 1 and 7 days for LEO, MEO (GPS), GEO and Molniya.

Run from the repository root after a build: PYTHONPATH=build/dev/python python3 bench/xp_agreement.py
"""
import math

import numpy as np
from astropy import units as u
from astropy.coordinates import get_body_barycentric, solar_system_ephemeris
from astropy.time import Time
from scipy.integrate import solve_ivp

from tarvelo import elements, propagation, time

MU = 398600.4415
RE = 6378.1363
J = {2: 0.00108262668355315, 3: -2.53265648533224e-6, 4: -1.619621591367e-6, 5: -2.27296082868698e-7}
C22, S22 = 1.57446037456404e-6, -9.03803806638557e-7
MU_SUN, MU_MOON = 1.32712440018e11, 4902.800066
OMEGA = 7.292115146706979e-5

ORBITS = {
    "LEO": ("1 06251U 62025E   06176.82412014  .00008885  00000-0  00000-0 {}  3985",
            "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"),
    "MEO": ("1 28129U 03058A   06175.57071136 -.00000104  00000-0  00000-0 {}   459",
            "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"),
    "GEO": ("1 28626U 05008A   06176.46683397 -.00000205  00000-0  00000-0 {}  2190",
            "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"),
    "Molniya": ("1 08195U 75081A   06176.33215444  .00000099  00000-0  00000-0 {}   813",
                "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"),
}


def zonal(r):
    x, y, z = r
    rn = np.linalg.norm(r)
    s = z / rn
    a = -MU * r / rn**3
    # Gradient of -mu/r sum_l J_l (R/r)^l P_l(sin phi), by finite differences of the potential.
    def potential(p):
        pn = np.linalg.norm(p)
        sp = p[2] / pn
        P = [1.0, sp]
        for l in range(2, 6):
            P.append(((2 * l - 1) * sp * P[l - 1] - (l - 1) * P[l - 2]) / l)
        return sum(-MU / pn * J[l] * (RE / pn) ** l * P[l] for l in range(2, 6))
    h = 1e-3
    g = np.zeros(3)
    for k in range(3):
        e = np.zeros(3)
        e[k] = h
        g[k] = -(potential(r + e) - potential(r - e)) / (2 * h)
    return a - g


def tesseral22(r, theta):
    c, s = math.cos(theta), math.sin(theta)
    rot = np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])
    b = rot @ r

    def potential(p):
        pn = np.linalg.norm(p)
        lam = math.atan2(p[1], p[0])
        cphi2 = (p[0] ** 2 + p[1] ** 2) / pn**2
        return MU / pn * (RE / pn) ** 2 * 3.0 * cphi2 * (C22 * math.cos(2 * lam) + S22 * math.sin(2 * lam))
    h = 1e-3
    g = np.zeros(3)
    for k in range(3):
        e = np.zeros(3)
        e[k] = h
        g[k] = (potential(b + e) - potential(b - e)) / (2 * h)
    return rot.T @ g


def third_body(r, body, mu):
    d = body - r
    return mu * (d / np.linalg.norm(d) ** 3 - body / np.linalg.norm(body) ** 3)


def reference(state0, t0, theta0, days):
    grid = np.arange(0.0, days * 86400.0 + 1.0, 3600.0)
    with solar_system_ephemeris.set("builtin"):
        times = t0 + grid * u.s
        earth = get_body_barycentric("earth", times).xyz.to(u.km).value.T
        sun = get_body_barycentric("sun", times).xyz.to(u.km).value.T - earth
        moon = get_body_barycentric("moon", times).xyz.to(u.km).value.T - earth

    def body_at(table, t):
        return np.array([np.interp(t, grid, table[:, k]) for k in range(3)])

    def rhs(t, y):
        r = y[:3]
        a = zonal(r) + tesseral22(r, theta0 + OMEGA * t)
        a = a + third_body(r, body_at(sun, t), MU_SUN) + third_body(r, body_at(moon, t), MU_MOON)
        return np.concatenate([y[3:], a])

    sol = solve_ivp(rhs, (0.0, grid[-1]), state0, method="DOP853", rtol=1e-12, atol=1e-9, t_eval=grid)
    return grid, sol.y[:3].T


def states(sgp4, epoch, grid):
    out = []
    for t in grid:
        s = sgp4.get_state_at_epoch(epoch + time.TimeSpan.from_seconds(float(t)))
        out.append([s.position.x, s.position.y, s.position.z])
    return np.array(out)


def main():
    print(f"{'orbit':8} {'theory':6} {'1 day (km)':>12} {'7 days (km)':>12}")
    for name, (line1, line2) in ORBITS.items():
        for theory, digit in (("XP", 4), ("SGP4", 0)):
            tle = elements.TLE(line1.format(digit), line2)
            sgp4 = propagation.SGP4(tle)
            s0 = sgp4.get_state_at_epoch(tle.epoch)
            state0 = np.array([s0.position.x, s0.position.y, s0.position.z,
                               s0.velocity.x, s0.velocity.y, s0.velocity.z])
            mjd = tle.epoch.days + tle.epoch.nanoseconds / 8.64e13
            t0 = Time(mjd, format="mjd", scale="utc")
            theta0 = t0.sidereal_time("mean", "greenwich").rad
            grid, ref = reference(state0, t0, theta0, 7.0)
            prop = states(sgp4, tle.epoch, grid)
            err = np.linalg.norm(prop - ref, axis=1)
            day = grid <= 86400.0
            print(f"{name:8} {theory:6} {err[day].max():12.3f} {err.max():12.3f}")


if __name__ == "__main__":
    main()
