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


def fly_exact(r, v, dt, mu=MU):
    """The position dt seconds after (r, v), solved in 40-digit arithmetic (mpmath): the arbiter of arcs
    whose universal Kepler equation cancels more digits than a double holds (hyperbolas grazing the centre)."""
    import mpmath as mp

    with mp.workdps(40):
        r = [mp.mpf(float(x)) for x in r]
        v = [mp.mpf(float(x)) for x in v]
        dt, mu = mp.mpf(dt), mp.mpf(mu)
        sqrt_mu = mp.sqrt(mu)
        r0 = mp.sqrt(sum(x * x for x in r))
        sigma0 = sum(a * b for a, b in zip(r, v)) / sqrt_mu
        alpha = 2 / r0 - sum(x * x for x in v) / mu

        def stumpff(z):
            if z > 0:
                s = mp.sqrt(z)
                return (1 - mp.cos(s)) / z, (s - mp.sin(s)) / (s * z)
            if z < 0:
                s = mp.sqrt(-z)
                return (mp.cosh(s) - 1) / -z, (mp.sinh(s) - s) / (s * -z)
            return mp.mpf(1) / 2, mp.mpf(1) / 6

        def time_and_radius(chi):
            c2, c3 = stumpff(alpha * chi * chi)
            t = (chi**3 * c3 + sigma0 * chi * chi * c2 + r0 * chi * (1 - alpha * chi * chi * c3)) / sqrt_mu
            radius = chi * chi * c2 + sigma0 * chi * (1 - alpha * chi * chi * c3) + r0 * (1 - alpha * chi * chi * c2)
            return t, radius

        # The flight time rises with chi: bracket it, then bisect-safeguarded Newton.
        lo, hi = mp.mpf(0), mp.mpf(1)
        while time_and_radius(hi)[0] < dt:
            lo, hi = hi, 2 * hi
        chi = (lo + hi) / 2
        for _ in range(400):
            t, radius = time_and_radius(chi)
            if t < dt:
                lo = chi
            else:
                hi = chi
            step = (t - dt) * sqrt_mu / radius
            nxt = chi - step
            if not lo < nxt < hi:
                nxt = (lo + hi) / 2
            if abs(nxt - chi) < mp.mpf(10) ** -32 * max(1, abs(chi)):
                chi = nxt
                break
            chi = nxt
        else:
            raise AssertionError("the exact Kepler solve did not converge")
        c2, c3 = stumpff(alpha * chi * chi)
        f = 1 - chi * chi * c2 / r0
        g = dt - chi**3 * c3 / sqrt_mu
        return np.array([float(f * a + g * b) for a, b in zip(r, v)])
