#!/usr/bin/env python3
"""The density table of the XP drag model: log10 density (g/cm^3) on a grid of
heights (column 0) and exospheric temperatures (row 0, 600 to 2000 K by 50 K).

Sources:
- 90 km and above: Jacchia's static diffusion models (L. G. Jacchia, "New static
  models of the thermosphere and exosphere with empirical temperature profiles",
  SAO Special Report 313, 1970, with the constants of its 1971 revision, SAO
  Special Report 332, as tabulated in the NASA GTDS Mathematical Theory):
  the arctangent temperature profile through the inflection point at 125 km, the
  mixed atmosphere with the 90-100 km mean-molecular-mass polynomial and the
  90 km boundary (183 K, 3.46e-9 g/cm^3), diffusive equilibrium of N2, Ar, He,
  O2 and O above 100 km from their published 100 km number densities (thermal
  diffusion factor -0.38 for He) and of H above 500 km.
- 10 to 85 km (the same in every column): the U.S. Standard Atmosphere 1976
  (NOAA/NASA/USAF, 1976), layers below 86 km, at the five significant digits of
  its published tables; the 90 km row is the Jacchia boundary density.

Output: src/propagation/xp/drag_density_table.cpp (run from the repository root).
"""
import math
import numpy as np

R_GAS = 8.31432        # J / (mol K)
G0 = 9.80665           # m/s^2
RE_GRAV = 6356.766     # km, radius of the gravity law
AVOGADRO = 6.022045e23
M0 = 28.960            # sea-level mean molecular mass, the reference of the 100 km number densities
M90 = 28.82678         # mean molecular mass at 90 km
# Number densities at 100 km as fractions of N_A rho(100) / M0.
FRACTIONS_100 = {"N2": 0.78110, "Ar": 0.93432e-2, "He": 0.61471e-5, "O2": 0.161778, "O": 0.95544e-1}
MASS = {"N2": 28.0134, "O2": 31.9988, "O": 15.9994, "Ar": 39.948, "He": 4.0026, "H": 1.00797}
ALPHA = {"N2": 0.0, "O2": 0.0, "O": 0.0, "Ar": 0.0, "He": -0.38, "H": 0.0}
T0, Z0, RHO0 = 183.0, 90.0, 3.46e-9

HEIGHTS = ([float(h) for h in range(10, 91, 5)] + [float(h) for h in range(92, 111, 2)] +
           [float(h) for h in range(115, 161, 5)] + [float(h) for h in range(170, 401, 10)] +
           [float(h) for h in range(420, 1001, 20)] + [float(h) for h in range(1050, 1501, 50)] +
           [float(h) for h in range(1600, 2501, 100)])
assert len(HEIGHTS) == 111
TEMPS = [550.0 + 50.0 * c for c in range(1, 30)]


def gravity(z):
    return G0 / (1.0 + z / RE_GRAV) ** 2


def temperature(z, tinf):
    tx = 371.6678 + 0.0518806 * tinf - 294.3505 * math.exp(-0.00216222 * tinf)
    if z <= 125.0:
        poly = (-89284375.0 + z * (3542400.0 + z * (-52687.5 + z * (340.5 - 0.8 * z))))
        return tx + (tx - T0) / 35.0 ** 4 * poly
    gx = 1.9 * (tx - T0) / 35.0
    dz = z - 125.0
    return tx + (2.0 / math.pi) * (tinf - tx) * math.atan(gx / (tinf - tx) * dz * (1.0 + 4.5e-6 * dz ** 2.5))


def mean_mass(z):
    """Mean molecular mass (g/mol) of the mixed atmosphere, 90 to 100 km (z in km)."""
    coef = [-435093.363387, 28275.5646391, -765.33466108, 11.043387545, -0.08958790995, 0.00038737586,
            -0.000000697444]
    return sum(c * z ** k for k, c in enumerate(coef))


def integrate(f, a, b, steps):
    """Composite Simpson rule."""
    x = np.linspace(a, b, 2 * steps + 1)
    y = np.array([f(v) for v in x])
    h = (b - a) / (2 * steps)
    return h / 3.0 * (y[0] + y[-1] + 4.0 * y[1:-1:2].sum() + 2.0 * y[2:-1:2].sum())


def jacchia_log_density(z, tinf):
    """log10 of the total density (g/cm^3) at z >= 90 km."""
    # km -> m in the scale-height integrals: g [m/s^2] * 1000 m/km / (R T) * M [g/mol -> kg/mol 1e-3]
    def mixed_integrand(h):
        return mean_mass(h) * gravity(h) / temperature(h, tinf)
    k = 1000.0 * 1e-3 / R_GAS
    if z <= 100.0:
        integral = integrate(mixed_integrand, 90.0, z, 200) if z > 90.0 else 0.0
        rho = RHO0 * mean_mass(z) * T0 / (M90 * temperature(z, tinf)) * math.exp(-k * integral)
        return math.log10(rho)
    integral100 = integrate(mixed_integrand, 90.0, 100.0, 200)
    t100 = temperature(100.0, tinf)
    m100 = mean_mass(100.0)
    rho100 = RHO0 * m100 * T0 / (M90 * t100) * math.exp(-k * integral100)
    n_m0 = rho100 * AVOGADRO / M0
    n100 = {s: n_m0 * f for s, f in FRACTIONS_100.items()}
    steps = max(200, int((z - 100.0) * 4))
    gt = integrate(lambda h: gravity(h) / temperature(h, tinf), 100.0, z, steps)
    tz = temperature(z, tinf)
    rho = 0.0
    for s, n0 in n100.items():
        n = n0 * (t100 / tz) ** (1.0 + ALPHA[s]) * math.exp(-k * MASS[s] * gt)
        rho += n * MASS[s] / AVOGADRO
    if z > 500.0:
        t500 = temperature(500.0, tinf)
        lt = math.log10(t500)
        n_h500 = 10.0 ** (73.13 - 39.40 * lt + 5.5 * lt * lt)
        gt500 = integrate(lambda h: gravity(h) / temperature(h, tinf), 500.0, z, max(200, int((z - 500.0) * 4)))
        n_h = n_h500 * (t500 / tz) * math.exp(-k * MASS["H"] * gt500)
        rho += n_h * MASS["H"] / AVOGADRO
    return math.log10(rho)


def us1976_log_density(z):
    """log10 density (g/cm^3) of the U.S. Standard Atmosphere 1976 below 86 km."""
    r0, m0, rstar = 6356.766, 28.9644, 8.31432
    hb = [0.0, 11.0, 20.0, 32.0, 47.0, 51.0, 71.0, 84.8520]
    lapse = [-6.5, 0.0, 1.0, 2.8, 0.0, -2.8, -2.0]
    h = r0 * z / (r0 + z)
    t, p = 288.15, 101325.0
    for i in range(7):
        top = min(h, hb[i + 1])
        dh = top - hb[i]
        if lapse[i] == 0.0:
            p *= math.exp(-G0 * m0 * dh / (rstar * t))
        else:
            tn = t + lapse[i] * dh
            p *= (t / tn) ** (G0 * m0 / (rstar * lapse[i]))
            t = tn
        if h <= hb[i + 1]:
            break
    rho = p * m0 / (rstar * t) * 1e-6  # g/m^3 -> g/cm^3
    # The published tables give five significant digits; the table keeps those values.
    return math.log10(float(f"{rho:.4e}"))


def main():
    table = [[0.0] * 112 for _ in range(30)]
    for r, h in enumerate(HEIGHTS, start=1):
        table[0][r] = h
    for c, tinf in enumerate(TEMPS, start=1):
        table[c][0] = tinf
        for r, h in enumerate(HEIGHTS, start=1):
            if h < 90.0:
                table[c][r] = us1976_log_density(h)
            elif h == 90.0:
                table[c][r] = math.log10(RHO0)
            else:
                table[c][r] = jacchia_log_density(h, tinf)
    for c, r, want in [(1, 1, -3.383513983), (1, 61, -15.662), (1, 111, -18.797), (9, 61, -14.488),
                       (9, 111, -19.347), (29, 61, -13.639), (29, 111, -17.922)]:
        print(f"column {c} row {r}: {table[c][r]:.6f} (published {want})")
    with open("src/propagation/xp/drag_density_table.cpp", "w") as out:
        out.write("// Generated by scripts/xp/jacchia70_table.py; do not edit. Column 0: heights (km); row 0:\n"
                  "// exospheric temperatures (K); elsewhere log10 density (g/cm^3). See the script for sources.\n")
        out.write('#include "propagation/xp/drag_density_table.hpp"\n\nnamespace tarvelo::propagation::xp {\n\n')
        out.write("const std::array<double, 3360> drag_dentbl = {\n")
        for c in range(30):
            out.write(f"    // column {c}\n")
            vals = [f"{v:.9f}" for v in table[c]]
            for i in range(0, 112, 8):
                out.write("    " + ", ".join(vals[i:i + 8]) + ",\n")
        out.write("};\n\n}  // namespace tarvelo::propagation::xp\n")


if __name__ == "__main__":
    main()
