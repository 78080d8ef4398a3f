"""Shared set-up of the Orekit fixture scripts: the JVM, the WGS-72 zonal constants and
Orekit's Brouwer-Lyddane propagator from Brouwer mean elements."""
import math

import orekit_jpype

orekit_jpype.initVM()
from org.orekit.attitudes import FrameAlignedProvider  # noqa: E402
from org.orekit.frames import FramesFactory  # noqa: E402
from org.orekit.orbits import KeplerianOrbit, PositionAngleType  # noqa: E402
from org.orekit.propagation import PropagationType  # noqa: E402
from org.orekit.propagation.analytical import BrouwerLyddanePropagator  # noqa: E402
from org.orekit.time import AbsoluteDate  # noqa: E402

RADIUS_KM = 6378.135
MU_KM = 398600.8
J2 = 2 * 0.00054130789501014
J3 = -2.5388100430714e-06
J4 = -8.0 / 3.0 * 6.2098875e-7
J5 = -2.1848265806466e-07

frame = FramesFactory.getEME2000()
epoch = AbsoluteDate.J2000_EPOCH


def zonal_args(zonals):
    """Radius, mu and the unnormalised C20 to C50 (m, m^3/s^2) for J2 to J5 (missing ones zero)."""
    c = [-j for j in zonals] + [0.0] * (4 - len(zonals))
    return (RADIUS_KM * 1e3, MU_KM * 1e9, *c)


def mean_propagator(a, e, i, node, argp, m, zonals):
    """The propagator from Brouwer mean elements (km, deg) at the J2000 epoch, drag off."""
    rad = math.radians
    mean = KeplerianOrbit(a * 1e3, e, rad(i), rad(argp), rad(node), rad(m), PositionAngleType.MEAN, frame, epoch,
                          MU_KM * 1e9)
    return mean, BrouwerLyddanePropagator(mean, FrameAlignedProvider(frame), 1000.0, *zonal_args(zonals),
                                          PropagationType.MEAN, 0.0)
