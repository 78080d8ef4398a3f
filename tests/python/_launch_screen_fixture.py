"""A low-orbit target made as an element set at the launch fixture's epoch, shared by the launch
screening tests: the python-sgp4 record of the same elements is the independent target oracle."""
import math

import lamberthub
import numpy as np
from sgp4 import exporter
from sgp4.api import WGS72, Satrec

from _launch_fixture import EPOCH, MU, PAD, stage
from tarvelo import bodies, elements
from tarvelo.enums import PerformancePriority, ReferenceFrame


def target_record(node=3.0, anomaly=2.0, inclination=0.9, mean_motion=0.0655):
    """(our Satellite, the sgp4 Satrec) of one element set whose epoch is the launch epoch."""
    record = Satrec()
    record.sgp4init(WGS72, "i", 99999, EPOCH.days + 2400000.5 - 2433281.5, 0.0, 0.0, 0.0, 0.001, 1.0, inclination,
                    anomaly, mean_motion, node)
    line1, line2 = exporter.export_tle(record)
    record = Satrec.twoline2rv(line1, line2)
    return bodies.Satellite.from_tle(elements.TLE(line1, line2)), record


def teme_position(record, offset_ns):
    """The oracle's TEME position `offset_ns` after the launch (and element-set) epoch."""
    error, r, v = record.sgp4_tsince(offset_ns / 6.0e10)
    assert error == 0
    return np.array(r), np.array(v)


def pad_teme():
    itrf = PAD.get_state_at_epoch(EPOCH, ReferenceFrame.ITRF)
    teme = itrf.to_reference_frame(ReferenceFrame.TEME, PerformancePriority.Balanced)
    return vec(teme.position), vec(teme.velocity)


def ns(seconds):
    """Seconds to whole nanoseconds, halves away from zero (the library's rounding)."""
    return int(math.copysign(math.floor(abs(seconds) * 1e9 + 0.5), seconds))


# A heavy two-stage stack whose ideal delta-v reaches low orbit by direct ascent.
HEAVY = ([(20000.0, 400000.0, 320.0, 8.0e6), (3000.0, 40000.0, 350.0, 2.0e5)], 500.0)


def heavy_vehicle():
    stages, payload = HEAVY
    return bodies.LaunchVehicle([stage(*s) for s in stages], payload)


def vec(v):
    return np.array([v.x, v.y, v.z])


WGS84_A, WGS84_F = 6378.137, 1.0 / 298.257223563


def geodetic_height(r):
    """Heights (km) above the WGS-84 ellipsoid of the columns of r (3 x N), by Bowring's iteration
    on the geodetic latitude."""
    e2 = WGS84_F * (2.0 - WGS84_F)
    p, z = np.hypot(r[0], r[1]), r[2]
    lat = np.arctan2(z, p * (1.0 - e2))
    for _ in range(6):
        n = WGS84_A / np.sqrt(1.0 - e2 * np.sin(lat) ** 2)
        height = p / np.cos(lat) - n
        lat = np.arctan2(z, p * (1.0 - e2 * n / (n + height)))
    return height


def lowest_height(r1, v1, tof, samples=2000):
    """The lowest height above the ellipsoid of the two-body coast from (r1, v1) over `tof` s,
    integrated numerically and read at `samples` evenly spaced times."""
    from scipy.integrate import solve_ivp

    def rhs(_, y):
        return np.concatenate([y[3:], -MU * y[:3] / np.linalg.norm(y[:3]) ** 3])

    flown = solve_ivp(rhs, (0.0, tof), np.concatenate([r1, v1]), method="DOP853", rtol=1e-12, atol=1e-10,
                      dense_output=True)
    return geodetic_height(flown.sol(np.linspace(0.0, tof, samples))[:3]).min()


def lambert_arcs(r1, v_dep, record, offsets_ns):
    """Every single-revolution arc from r1 to the target at the offsets, both directions, as
    (delta-v, offset ns, departure velocity, arrival velocity), cheapest first (earliest on ties)."""
    arcs = []
    for offset in offsets_ns:
        r2, _ = teme_position(record, offset)
        for prograde in (True, False):
            v1, v2 = lamberthub.izzo2015(MU, r1, r2, offset * 1e-9, M=0, prograde=prograde, maxiter=100, atol=1e-14,
                                         rtol=1e-14)
            arcs.append((np.linalg.norm(v1 - v_dep), offset, v1, v2))
    return sorted(arcs, key=lambda a: (a[0], a[1]))


def cheapest_above_ground(r1, v_dep, record, offsets_ns):
    """(the cheapest arc, the cheapest arc that never flies more than a metre below the ground or
    None, and the lowest height of the cheapest arc)."""
    arcs = lambert_arcs(r1, v_dep, record, offsets_ns)
    depth = lowest_height(r1, arcs[0][2], arcs[0][1] * 1e-9)
    clear = next((a for a in arcs if lowest_height(r1, a[2], a[1] * 1e-9) >= -1e-3), None)
    return arcs[0], clear, depth
