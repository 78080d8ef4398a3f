"""A low-orbit target made as an element set at the launch fixture's epoch, shared by the launch
screening tests: the python-sgp4 record of the same elements is the independent target oracle."""
import math

import numpy as np
from sgp4 import exporter
from sgp4.api import WGS72, Satrec

from _launch_fixture import EPOCH, PAD, stage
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
