"""Element sets fitted by batch least squares: Satellite.to_tle and TLECatalog.fit_best_tle,
checked with the sgp4 package (Vallado's SGP4) propagating the fitted lines."""
import numpy as np
import pytest
from sgp4.api import Satrec

from tarvelo import bodies, catalogs, elements, propagation
from tarvelo.enums import KeplerianType, ReferenceFrame
from tarvelo.time import TimeSpan

L1 = "1 25544U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991"
L2 = "2 25544  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052"
WEEK = 604800.0
STARLINK = ("1 48485U 21040BK  21149.83335648 -.01097817  00000-0 -98676-2 0  9996",
            "2 48485  53.0487 121.0938 0001211  60.1816  17.1606 15.70332444  4546")


def test_to_tle_fits_a_week_of_trajectory_that_the_sgp4_package_reproduces():
    """A Cartesian satellite whose cached week is the catalogue set's SGP4 trajectory: the fitted
    MeanKozaiGP set (drag estimated) flies the same trajectory, between the samples too."""
    tle = elements.TLE(L1, L2)
    truth = bodies.Satellite.from_tle(tle)
    week = truth.cache_ephemeris(tle.epoch - TimeSpan.from_seconds(WEEK), tle.epoch, TimeSpan.from_seconds(1680.0))
    satellite = bodies.Satellite().with_cartesian_state(truth.get_state_at_epoch(tle.epoch)).with_ephemeris(week)
    fitted = satellite.to_tle(KeplerianType.MeanKozaiGP)
    assert fitted.keplerian_type == KeplerianType.MeanKozaiGP and fitted.epoch == tle.epoch
    catalogue, fit = Satrec.twoline2rv(L1, L2), Satrec.twoline2rv(fitted.line1, fitted.line2)
    worst = 0.0
    for minutes in np.arange(-WEEK / 60.0, 0.1, 7.0):
        _, r1, _ = catalogue.sgp4_tsince(minutes)
        _, r2, _ = fit.sgp4_tsince(minutes)
        worst = max(worst, float(np.linalg.norm(np.subtract(r1, r2))))
    assert worst < 0.005  # km: the lines' own rounding
    assert fitted.b_term == pytest.approx(tle.b_term, rel=1e-3)


def test_a_fit_leaves_the_satellite_as_it_was():
    """The week is sampled on a copy: a 1680 s cache left on an element-set satellite would answer
    between its knots by interpolating across a third of an orbit."""
    tle = elements.TLE(L1, L2)
    satellite = bodies.Satellite.from_tle(tle)
    brouwer = satellite.to_tle(KeplerianType.MeanBrouwerGP)
    assert brouwer.keplerian_type == KeplerianType.MeanBrouwerGP
    midweek = satellite.get_state_at_epoch(tle.epoch - TimeSpan.from_seconds(300000.0)).position
    _, r, _ = Satrec.twoline2rv(L1, L2).sgp4_tsince(-5000.0)
    assert float(np.linalg.norm(np.subtract([midweek.x, midweek.y, midweek.z], r))) < 1e-6


def test_to_tle_fast_osculating_and_failure_paths():
    tle = elements.TLE(L1, L2)
    assert bodies.Satellite.from_tle(tle).to_tle(KeplerianType.MeanKozaiGP).id == tle.id
    state = bodies.Satellite.from_tle(tle).get_state_at_epoch(tle.epoch)
    osculating = bodies.Satellite().with_cartesian_state(state).to_tle(KeplerianType.Osculating)
    assert (osculating.satellite_number, osculating.element_set_number) == (99999, 0)
    assert osculating.keplerian_type == KeplerianType.Osculating and osculating.epoch == tle.epoch
    with pytest.raises(ValueError, match="^satellite has no state to fit TLE from$"):
        bodies.Satellite().to_tle(KeplerianType.MeanKozaiGP)


def test_fit_best_tle_through_the_catalogue_states():
    catalog = catalogs.TLECatalog()
    with pytest.raises(ValueError, match="^catalog is empty$"):
        catalog.fit_best_tle()
    catalog.add_tle(elements.TLE(L1, L2))
    fitted = catalog.fit_best_tle(drag_coefficient=1e-4)
    assert fitted.b_term == pytest.approx(1e-4)
    # One sample (range, angles, range rate) at the epoch: the fit passes through its position.
    _, r1, _ = Satrec.twoline2rv(L1, L2).sgp4_tsince(0.0)
    _, r2, _ = Satrec.twoline2rv(fitted.line1, fitted.line2).sgp4_tsince(0.0)
    assert float(np.linalg.norm(np.subtract(r1, r2))) < 0.01
    with pytest.raises(TypeError, match="srp_coefficient"):
        catalog.fit_best_tle("x")


def test_a_satellite_that_leaves_its_element_set_keeps_its_catalogue_identity():
    """After a manoeuvre or a new state the satellite is still the same object: its number and
    designator stay, so element sets fitted from the new state carry them; a new element set
    brings its own."""
    tle = elements.TLE(L1, L2)
    truth = bodies.Satellite.from_tle(tle)
    week = truth.cache_ephemeris(tle.epoch - TimeSpan.from_seconds(WEEK), tle.epoch, TimeSpan.from_seconds(1680.0))
    state = truth.get_state_at_epoch(tle.epoch)
    burned = bodies.Satellite.from_tle(tle)
    burned.execute_maneuver(propagation.Maneuver(tle.epoch, state.velocity, ReferenceFrame.TEME, 1e-4))
    derived = [burned, bodies.Satellite.from_tle(tle).with_cartesian_state(state)]
    for satellite in derived:
        assert satellite.tle is None and satellite.norad_id == 25544
        fitted = satellite.to_tle(KeplerianType.Osculating)
        assert (fitted.satellite_number, fitted.international_designator.strip()) == (25544, "98067A")
    mean = derived[1].with_ephemeris(week).to_tle(KeplerianType.MeanKozaiGP)
    assert (mean.satellite_number, mean.international_designator.strip()) == (25544, "98067A")
    assert Satrec.twoline2rv(mean.line1, mean.line2).satnum == 25544
    renamed = derived[1].with_tle(elements.TLE(*STARLINK))
    assert renamed.norad_id == 48485 and renamed.to_tle(KeplerianType.Osculating).satellite_number == 48485
