"""Writes tests/data/estimation/merwe_sigma_points.txt: the scaled sigma points and weights of
filterpy's MerweScaledSigmaPoints (van der Merwe 2004) for one equinoctial state and covariance,
at alpha = 1e-3 and alpha = 1 (beta = 2, kappa = 0), printed with 17 significant digits."""
from pathlib import Path

import numpy as np
from filterpy.kalman import MerweScaledSigmaPoints

X = np.array([7000.0, 1e-3, -2e-3, 0.3, 0.35, 2.0, 2.2])
A = np.array([[1.0, 0.2, 0.0, 0.1, 0.0, 0.3, 0.0],
              [0.0, 1.0, 0.4, 0.0, 0.2, 0.0, 0.1],
              [0.3, 0.0, 1.0, 0.2, 0.0, 0.1, 0.0],
              [0.0, 0.1, 0.0, 1.0, 0.3, 0.0, 0.2],
              [0.2, 0.0, 0.1, 0.0, 1.0, 0.4, 0.0],
              [0.0, 0.3, 0.0, 0.1, 0.0, 1.0, 0.2],
              [0.1, 0.0, 0.2, 0.0, 0.3, 0.0, 1.0]])
SCALE = np.diag([0.5, 1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 0.1])
P = SCALE @ A @ A.T @ SCALE


def main():
    out = Path(__file__).resolve().parents[2] / "tests" / "data" / "estimation" / "merwe_sigma_points.txt"
    lines = ["# state", " ".join(f"{v:.17g}" for v in X), "# covariance rows"]
    lines += [" ".join(f"{v:.17g}" for v in row) for row in P]
    for alpha in (1e-3, 1.0):
        points = MerweScaledSigmaPoints(len(X), alpha=alpha, beta=2.0, kappa=0.0)
        lines.append(f"# alpha {alpha!r}: mean weights, covariance weights, then the points in order")
        lines.append(" ".join(f"{v:.17g}" for v in points.Wm))
        lines.append(" ".join(f"{v:.17g}" for v in points.Wc))
        lines += [" ".join(f"{v:.17g}" for v in row) for row in points.sigma_points(X, P)]
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
