"""Clohessy-Wiltshire relative motion restated in numpy for the proximity-operations tests, with the
brute-force span search they compare against: a 1 s grid with bisected edges."""
import math

import numpy as np

from tarvelo.elements import CartesianState, CartesianVector
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.propagation import ClohessyWiltshireModel, ClosedFormTrajectory
from tarvelo.time import ModifiedJulianDate, TimeSpan

N = math.sqrt(398600.4418 / 7000.0 ** 3)
MODEL = ClohessyWiltshireModel(N)
EPOCH = ModifiedJulianDate(60310, 0, TimeSystem.UTC)
SPAN = 9000.0


def at(seconds):
    return EPOCH + TimeSpan.from_seconds(seconds)


def since(epoch):
    return (epoch - EPOCH).in_seconds()


def phi(t, n=N):
    """Clohessy & Wiltshire (1960): the transition on (position, rotating-frame velocity)."""
    s, c, nt = math.sin(n * t), math.cos(n * t), n * t
    return np.array([
        [4 - 3 * c, 0, 0, s / n, 2 * (1 - c) / n, 0],
        [6 * (s - nt), 1, 0, -2 * (1 - c) / n, (4 * s - 3 * nt) / n, 0],
        [0, 0, c, 0, 0, s / n],
        [3 * n * s, 0, 0, c, 2 * s, 0],
        [-6 * n * (1 - c), 0, 0, -2 * s, 4 * c - 3, 0],
        [0, 0, -n * s, 0, 0, c],
    ])


class Motion:
    """The chaser's relative motion restated: Hill states per segment, kicks in the static frame."""

    def __init__(self, hill, burns):
        self.starts, self.states = [0.0], [np.array(hill, float)]
        for t, dv in burns:
            h = phi(t - self.starts[-1]) @ self.states[-1]
            h[3:] += dv  # an impulse changes the static and the rotating velocity alike
            self.starts.append(t)
            self.states.append(h)

    def position(self, t):
        k = max(i for i, s in enumerate(self.starts) if s <= t)
        return (phi(t - self.starts[k]) @ self.states[k])[:3]

    def trajectory(self, burns, span=SPAN):
        h = self.states[0]
        p, v = h[:3], np.array([h[3] - N * h[1], h[4] + N * h[0], h[5]])
        state = CartesianState(EPOCH, ReferenceFrame.RIC, CartesianVector(*p), CartesianVector(*v))
        return ClosedFormTrajectory.polygonal(MODEL, state, [at(t) for t, _ in burns],
                                              [CartesianVector(*dv) for _, dv in burns], at(span))


def bisect(f, a, b):
    fa = f(a)
    while b - a > 1e-7:
        m = 0.5 * (a + b)
        if (f(m) >= 0) == (fa >= 0):
            a, fa = m, f(m)
        else:
            b = m
    return 0.5 * (a + b)


def brute_windows(margin, span=SPAN):
    """The spans [s] of [0, span] on which margin(t) >= 0."""
    grid = np.arange(0.0, span + 0.5, 1.0)
    values = [margin(t) for t in grid]
    windows, start = [], 0.0 if values[0] >= 0 else None
    for a, b, u, v in zip(grid, grid[1:], values, values[1:]):
        if (u >= 0) != (v >= 0):
            edge = bisect(margin, a, b)
            if v >= 0:
                start = edge
            else:
                windows.append((start, edge))
                start = None
    if start is not None:
        windows.append((start, span))
    return windows
