"""Writes tests/data/estimation/linear_kalman.txt: a seeded linear-Gaussian six-state model run
through filterpy's KalmanFilter (predict, then update, Joseph form), for checking the extended and
unscented filters' predict and update algebra on the same model. The states sit where equinoctial
regularisation is the identity (a above 1 km, a small eccentricity vector, L inside (0, 2 pi)).
The model is linear in the deviation from X0: x' = X0 + F (x - X0) and z = H (x - X0) + noise;
filterpy runs on the deviation itself, so neither side cancels large terms, and the file gives
its states with X0 added back. Layout: F, H, Q, R rows, X0, P0 rows; then per step the measurement
z and filterpy's predicted x and P, innovation y, S, gain K, updated x and P and the NIS."""
from pathlib import Path

import numpy as np
from filterpy.kalman import KalmanFilter

N, M = 6, 3
STEPS = 10
rng = np.random.default_rng(20261215)
F = np.eye(N) + 0.05 * rng.standard_normal((N, N))
H = rng.standard_normal((M, N)) * np.array([1.0, 100.0, 100.0, 100.0, 100.0, 10.0])
Q = np.diag([1e-2, 1e-8, 1e-8, 1e-8, 1e-8, 1e-6])
R = np.diag([0.5, 0.3, 0.2])
# a = 50 km, not an orbit's 7000: the filters store whole states, and sigma points 7000 +- 2 km would
# carry rounding of ulp(7000) / 2 km = 5e-13 relative into every deviation, more than the check allows.
X0 = np.array([50.0, 0.01, 0.02, 0.1, 0.1, 3.0])
P0 = np.diag([1.0, 1e-6, 1e-6, 1e-6, 1e-6, 1e-4])


def rows_of(a):
    a = np.atleast_2d(a)
    return [" ".join(f"{v:.17g}" for v in r) for r in a]


def main():
    deviation, zs = np.zeros(N), []
    for _ in range(STEPS):
        deviation = F @ deviation + rng.multivariate_normal(np.zeros(N), Q)
        zs.append(H @ deviation + rng.multivariate_normal(np.zeros(M), R))
    kf = KalmanFilter(dim_x=N, dim_z=M)
    kf.x, kf.P, kf.F, kf.H, kf.Q, kf.R = np.zeros(N), P0.copy(), F, H, Q, R
    out = ["# F rows"] + rows_of(F) + ["# H rows"] + rows_of(H) + ["# Q rows"] + rows_of(Q) + ["# R rows"] + rows_of(R)
    out += ["# x0"] + rows_of(X0) + ["# P0 rows"] + rows_of(P0)
    for k, z in enumerate(zs):
        kf.predict()
        predicted = (X0 + kf.x, kf.P.copy())
        kf.update(z)
        nis = float(kf.y @ np.linalg.solve(kf.S, kf.y))
        out.append(f"# step {k}: z, predicted x, predicted P rows, y, S rows, K rows, updated x, updated P rows, NIS")
        out += rows_of(z) + rows_of(predicted[0]) + rows_of(predicted[1]) + rows_of(kf.y) + rows_of(kf.S)
        out += rows_of(kf.K) + rows_of(X0 + kf.x) + rows_of(kf.P) + [f"{nis:.17g}"]
    path = Path(__file__).resolve().parents[2] / "tests" / "data" / "estimation" / "linear_kalman.txt"
    path.write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
