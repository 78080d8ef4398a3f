"""Writes tests/data/estimation/ensemble_update.txt: the perturbed-observation ensemble Kalman
update (Burgers, van Leeuwen & Evensen, MWR 126, 1998; Evensen, Ocean Dynamics 53, 2003) restated
in numpy on a seeded ensemble: members x_k (six equinoctial-like elements), their innovations
r_k = z - H x_k, the measurement noise R and the observation perturbations e_k. With sample
covariances over N - 1 of the member deviations dx_k = x_k - mean(x) and dy_k = mean(r) - r_k:
K = Pxy (Pyy + R)^-1, NIS = mean(r)' (Pyy + R)^-1 mean(r), analysed x_k + K (r_k + e_k).
Layout: R rows; per member x_k, r_k, e_k; then K rows, the NIS, the analysed members."""
from pathlib import Path

import numpy as np

N, M, MEMBERS = 6, 3, 12
rng = np.random.default_rng(20261216)
X0 = np.array([7000.0, 0.01, 0.02, 0.1, 0.1, 3.0])
SIGMAS = np.array([1.0, 1e-3, 1e-3, 1e-3, 1e-3, 1e-2])
H = rng.standard_normal((M, N)) * np.array([1.0, 100.0, 100.0, 100.0, 100.0, 10.0])
R = np.diag([0.5, 0.3, 0.2])


def rows_of(a):
    return [" ".join(f"{v:.17g}" for v in r) for r in np.atleast_2d(a)]


def main():
    x = X0 + SIGMAS * rng.standard_normal((MEMBERS, N))
    z = H @ X0 + rng.multivariate_normal(np.zeros(M), R)
    r = z - x @ H.T
    e = rng.multivariate_normal(np.zeros(M), R, size=MEMBERS)
    dx = x - x.mean(axis=0)
    dy = r.mean(axis=0) - r
    pyy = dy.T @ dy / (MEMBERS - 1)
    pxy = dx.T @ dy / (MEMBERS - 1)
    s = pyy + R
    gain = np.linalg.solve(s.T, pxy.T).T
    nis = float(r.mean(axis=0) @ np.linalg.solve(s, r.mean(axis=0)))
    analysed = x + (r + e) @ gain.T
    out = ["# R rows"] + rows_of(R)
    for k in range(MEMBERS):
        out += [f"# member {k}: x, r, e"] + rows_of(x[k]) + rows_of(r[k]) + rows_of(e[k])
    out += ["# K rows"] + rows_of(gain) + ["# NIS", f"{nis:.17g}", "# analysed members"] + rows_of(analysed)
    path = Path(__file__).resolve().parents[2] / "tests" / "data" / "estimation" / "ensemble_update.txt"
    path.write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
