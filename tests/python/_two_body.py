"""Two-body flight written out independently of the library: the arbiter of the Lambert and IOD tests."""
import math

import numpy as np

MU = 398600.4418


def _stumpff(z):
    if z > 1e-8:
        s = math.sqrt(z)
        return (1 - math.cos(s)) / z, (s - math.sin(s)) / (s * z)
    if z < -1e-8:
        s = math.sqrt(-z)
        return (math.cosh(s) - 1) / -z, (math.sinh(s) - s) / (s * -z)
    return 0.5 - z / 24 + z * z / 720, 1 / 6 - z / 120 + z * z / 5040


def fly(r, v, dt, mu=MU):
    """(position, velocity) dt seconds after (r, v), by Newton's method on the universal Kepler equation."""
    r, v = np.asarray(r, float), np.asarray(v, float)
    if dt == 0:
        return r.copy(), v.copy()
    sqrt_mu = math.sqrt(mu)
    r0 = np.linalg.norm(r)
    sigma0 = r @ v / sqrt_mu
    alpha = 2 / r0 - v @ v / mu
    if alpha > 1e-12:
        chi = sqrt_mu * dt * alpha
    else:
        a = 1 / alpha if alpha < -1e-12 else -1e12
        chi = math.copysign(math.sqrt(-a), dt) * math.log(
            -2 * mu * alpha * dt / (r @ v + math.copysign(math.sqrt(-mu * a), dt) * (1 - r0 * alpha)))
    for _ in range(200):
        c2, c3 = _stumpff(alpha * chi * chi)
        radius = chi * chi * c2 + sigma0 * chi * (1 - alpha * chi * chi * c3) + r0 * (1 - alpha * chi * chi * c2)
        residual = chi**3 * c3 + sigma0 * chi * chi * c2 + r0 * chi * (1 - alpha * chi * chi * c3) - sqrt_mu * dt
        step = residual / radius
        chi -= step
        if abs(step) < 1e-14 * max(1.0, abs(chi)):
            break
    else:
        raise AssertionError("the test's Kepler solve did not converge")
    c2, c3 = _stumpff(alpha * chi * chi)
    f = 1 - chi * chi * c2 / r0
    g = dt - chi**3 * c3 / sqrt_mu
    position = f * r + g * v
    rn = np.linalg.norm(position)
    f_dot = sqrt_mu / (rn * r0) * chi * (alpha * chi * chi * c3 - 1)
    g_dot = 1 - chi * chi * c2 / rn
    return position, f_dot * r + g_dot * v
