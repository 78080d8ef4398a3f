#!/usr/bin/env python3
"""The density table of the XP drag model: log10 density (g/cm^3) on a grid of
heights (column 0) and exospheric temperatures (row 0, 600 to 2000 K by 50 K).

Sources:
- 90 km and above: Jacchia's 1970 static diffusion model (L. G. Jacchia, "New static
  models of the thermosphere and exosphere with empirical temperature profiles",
  SAO Special Report 313, 1970), with the constants it keeps in the static core of
  the Jacchia-Bowman models (Bowman et al., AIAA 2008-6438; none of their
  corrections): the 90 km boundary (183 K, 3.46e-9 g/cm^3); the inflection point
  at 125 km, Tx = 444.3807 + 0.02385 Tinf - 392.8292 exp(-0.0021357 Tinf), with
  the gradient Gx = 1.9 (Tx - 183)/35 there, a quartic below and an arctangent
  profile above; a mixed atmosphere to 105 km with the mean molecular mass
  polynomial in (z - 100); above 105 km diffusive equilibrium of N2, O2, O, Ar and
  He (thermal diffusion factor -0.38) from the sea-level fractions, the O2
  dissociated at 105 km giving the O; hydrogen from its 500 km density law.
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
AVOGADRO = 6.02257e23  # 1/mol
M_SEA = 28.960         # sea-level mean molecular mass (g/mol)
# Sea-level volume fractions of N2, O2, Ar and He.
F_N2, F_O2, F_AR, F_HE = 0.78110, 0.20955, 9.34e-3, 1.289e-5
MASS = {"N2": 28.0134, "O2": 31.9988, "O": 15.9994, "Ar": 39.948, "He": 4.0026, "H": 1.00797}
ALPHA = {"N2": 0.0, "O2": 0.0, "O": 0.0, "Ar": 0.0, "He": -0.38}
T0, Z0, RHO0 = 183.0, 90.0, 3.46e-9
Z_MIX = 105.0          # top of the mixed atmosphere, km
STEP = 0.01            # integration step, km

HEIGHTS = ([float(h) for h in range(10, 91, 5)] + [float(h) for h in range(92, 111, 2)] +
           [float(h) for h in range(115, 161, 5)] + [float(h) for h in range(170, 401, 10)] +
           [float(h) for h in range(420, 1001, 20)] + [float(h) for h in range(1050, 1501, 50)] +
           [float(h) for h in range(1600, 2501, 100)])
assert len(HEIGHTS) == 111
TEMPS = [550.0 + 50.0 * c for c in range(1, 30)]


def gravity(z):
    return G0 / (1.0 + z / RE_GRAV) ** 2


def temperature(z, tinf):
    tx = 444.3807 + 0.02385 * tinf - 392.8292 * math.exp(-0.0021357 * tinf)
    gx = 1.9 * (tx - T0) / (125.0 - Z0)
    dz = np.asarray(z) - 125.0
    below = tx + gx * dz * (1.0 + (-7.3039742e-4 - 9.8204695e-6 * dz) * dz * dz)
    a = (tinf - tx) / (math.pi / 2.0)
    up = np.maximum(dz, 0.0)
    above = tx + a * np.arctan(gx / a * up * (1.0 + 4.5e-6 * up ** 2.5))
    return np.where(dz <= 0.0, below, above)


def mean_mass(z):
    """Mean molecular mass (g/mol) of the mixed atmosphere, 90 to 105 km (z in km)."""
    coef = [28.15204, -8.5586e-2, 1.2840e-4, -1.0056e-5, -1.0210e-5, 1.5044e-6, 9.9826e-8]
    d = np.asarray(z) - 100.0
    return sum(c * d ** k for k, c in enumerate(coef))


def cumulative(z, f):
    """Running trapezoid integral of f over the grid z."""
    return np.concatenate(([0.0], np.cumsum(0.5 * (f[1:] + f[:-1]) * np.diff(z))))


def jacchia_log_densities(heights, tinf):
    """log10 of the total density (g/cm^3) at heights >= 90 km (ascending) for one exospheric temperature."""
    # g [m/s^2] dz [km -> 1000 m] M [g/mol -> 1e-3 kg/mol] / (R T): the factors of 1000 cancel.
    k = 1.0 / R_GAS
    z = np.arange(Z0, max(heights[-1], 500.0) + STEP / 2, STEP)
    t = temperature(z, tinf)
    g = gravity(z)
    i_mix = int(round((Z_MIX - Z0) / STEP))
    i_500 = int(round((500.0 - Z0) / STEP))
    m = mean_mass(z[:i_mix + 1])
    mixed = cumulative(z[:i_mix + 1], m * g[:i_mix + 1] / t[:i_mix + 1])
    rho_mixed = RHO0 * m * t[0] / (m[0] * t[:i_mix + 1]) * np.exp(-k * mixed)
    # Number densities at 105 km (mol/cm^3): the O2 dissociated out of the sea-level mixture gives the O.
    n_sea = rho_mixed[-1] / M_SEA
    n_all = rho_mixed[-1] / m[-1]
    n105 = {"N2": F_N2 * n_sea, "O2": n_sea * (1.0 + F_O2) - n_all, "O": 2.0 * (n_all - n_sea),
            "Ar": F_AR * n_sea, "He": F_HE * n_sea}
    gt = cumulative(z, g / t)
    gt -= gt[i_mix]
    rho = np.zeros_like(z)
    for s, n0 in n105.items():
        rho += n0 * MASS[s] * (t[i_mix] / t) ** (1.0 + ALPHA[s]) * np.exp(-k * MASS[s] * gt)
    # Hydrogen: log10 n(H) at 500 km (cm^-3) as a function of the 500 km temperature, diffusive elsewhere.
    lt = math.log10(t[i_500])
    n_h500 = 10.0 ** (73.13 - 39.40 * lt + 5.5 * lt * lt) / AVOGADRO
    rho += n_h500 * MASS["H"] * (t[i_500] / t) * np.exp(-k * MASS["H"] * (gt - gt[i_500]))
    out = []
    for h in heights:
        i = int(round((h - Z0) / STEP))
        out.append(math.log10(rho_mixed[i] if i <= i_mix else rho[i]))
    return out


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
    upper = [h for h in HEIGHTS if h >= Z0]
    for c, tinf in enumerate(TEMPS, start=1):
        table[c][0] = tinf
        for r, h in enumerate(HEIGHTS, start=1):
            if h < Z0:
                table[c][r] = us1976_log_density(h)
        for r, v in enumerate(jacchia_log_densities(upper, tinf), start=len(HEIGHTS) - len(upper) + 1):
            table[c][r] = v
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
