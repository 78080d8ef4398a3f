"""Writes tests/data/estimation/rts_smoother.txt: a linear-Gaussian six-state model run through
pykalman's KalmanFilter (filter, then smooth). The states sit where equinoctial regularisation is
the identity (a far above 1 km, a small eccentricity vector, L inside (0, 2 pi)), so the filter's
smoother can be checked on the same records. Per step: predicted mean and covariance, filtered
mean and covariance, smoothed mean and covariance; first the transition matrix F."""
from pathlib import Path

import numpy as np
from pykalman import KalmanFilter
from pykalman.standard import _filter

N = 6
STEPS = 12
rng = np.random.default_rng(20261214)
F = np.eye(N) + 0.05 * rng.standard_normal((N, N))
H = rng.standard_normal((3, N))
Q = np.diag([1e-2, 1e-8, 1e-8, 1e-8, 1e-8, 1e-6])
R = np.diag([0.5, 0.3, 0.2])
X0 = np.array([7000.0, 0.01, 0.02, 0.1, 0.1, 3.0])
P0 = np.diag([1.0, 1e-6, 1e-6, 1e-6, 1e-6, 1e-4])


def main():
    truth, zs = X0.copy(), []
    for _ in range(STEPS):
        truth = X0 + F @ (truth - X0) + rng.multivariate_normal(np.zeros(N), Q)
        zs.append(H @ truth + rng.multivariate_normal(np.zeros(3), R))
    zs = np.array(zs)
    # Offsets keep the model linear about X0: x' = F x + (I - F) X0.
    offsets = (np.eye(N) - F) @ X0
    kf = KalmanFilter(transition_matrices=F, observation_matrices=H, transition_covariance=Q,
                      observation_covariance=R, transition_offsets=offsets, observation_offsets=np.zeros(3),
                      initial_state_mean=X0, initial_state_covariance=P0)
    pm, pc, _, fm, fc = _filter(F, H, Q, R, offsets, np.zeros(3), X0, P0, zs)
    sm, sc = kf.smooth(zs)
    rows = ["# F rows"] + [" ".join(f"{v:.17g}" for v in r) for r in F]
    for k in range(STEPS):
        rows.append(f"# step {k}: predicted mean, predicted covariance rows, filtered mean, filtered covariance rows, "
                    "smoothed mean, smoothed covariance rows")
        for mean, cov in ((pm[k], pc[k]), (fm[k], fc[k]), (sm[k], sc[k])):
            rows.append(" ".join(f"{v:.17g}" for v in mean))
            rows += [" ".join(f"{v:.17g}" for v in r) for r in cov]
    out = Path(__file__).resolve().parents[2] / "tests" / "data" / "estimation" / "rts_smoother.txt"
    out.write_text("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
