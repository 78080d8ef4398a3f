"""UCT candidate generation on small scenes of real element sets flown by the sgp4 package and seen
from skyfield sites (tests/python/_sgp4_scenes.py), scored against the sgp4 truth."""
import math
import os

import numpy as np
import pytest

import _sgp4_scenes as sc
import _uct_corpus as uc
from tarvelo.bodies import Constellation, Satellite
from tarvelo.elements import ARBounds, CartesianState, CartesianVector, Tracklet
from tarvelo.enums import ReferenceFrame, TrackletFormation
from tarvelo.estimation import TrackletFormationConfig, UCTCandidateGenerator, UCTCandidateGroupingConfig
from tarvelo.time import TimeSpan

ARCSECOND = math.radians(1.0 / 3600.0)
# Catalogue object 19478 (2021-05-29 catalogue): a 6.5 h orbit of eccentricity 0.61.
HEO = ("1 19478U 81070L   21147.62723203 -.00000111  00000-0 -60160-3 0  9996",
       "2 19478  90.3860  36.5230 6090183 306.9729  17.3422  3.68558306363925")
# Diego Garcia, Moron, Tenerife and southern Germany.
HEO_SITES = [(-7.3, 72.4), (37.2, -5.6), (28.3, -16.5), (48.0, 11.0)]


@pytest.fixture(scope="module", autouse=True)
def sun_and_moon():
    """The candidates are flown numerically with the Sun and Moon of January 2017."""
    shared = uc.use_sun_and_moon()
    yield
    os.environ["TARVELO_DATA_DIR"] = shared


def wide_generator():
    bounds = (150.0, 100000.0, 0.99)
    default = UCTCandidateGroupingConfig.default()
    grouping = UCTCandidateGroupingConfig(default.pair_scoring, default.assembly, default.ambiguity_score_margin,
                                          ARBounds(*bounds), default.ar_sampling)
    return UCTCandidateGenerator().with_candidate_grouping_config(grouping).with_ar_bounds(*bounds)


# Two hours of an eccentric orbit in 27-38 tracklets of six one-arcsecond sightings, 10 s apart,
# from four sites: one span, whose fit misses its detections by more than their noise (numerical
# flight against the element set): from 3.5 to 5.5 h after the element set's epoch by a
# chi-square of 5.7-5.8 per channel, past four times the 99.9 % point of a fit within the noise
# (1.2). Neither the span nor one of its tracklets must be refused: the candidate's semi-major
# axis is within 50 km of the sgp4 state's.
@pytest.mark.parametrize("start, seed", [(7200.0, 3), (7200.0, 4), (12600.0, 3)])
def test_a_span_of_many_tracklets_of_one_eccentric_object_gives_its_candidate(start, seed):
    orbit = sc.Orbit(*HEO)
    observations = sc.tracklets(orbit, HEO_SITES, sc.sensor("optical", ARCSECOND), start, start + 7200.0, 720.0, 6,
                                10.0, np.random.default_rng(seed))
    report = wide_generator().generate(observations)
    assert report.diagnostics.lost_spans == []
    best = max(report.candidates, key=lambda c: len(c.associated_observation_ids))
    assert len(best.associated_observation_ids) >= 0.9 * len(observations)
    state = best.satellite.cartesian_state
    a = state.to_keplerian(sc.MU).semi_major_axis
    assert abs(a - orbit.semi_major_axis((state.epoch - uc.START).in_seconds())) < 50.0


# Eight objects of a Starlink train three days after launch (2021-05-29 catalogue), flown from
# the first one's epoch; Kwajalein and a site 80 km south, radars of 0.02 deg and 30 m every 10 s.
TRAIN = [
    ("1 48553U 21041A   21149.58335648  .01223973  00000-0  44078-1 0  9993",
     "2 48553  53.0359  53.4596 0001430  80.9954 263.0331 15.25220958  1791"),
    ("1 48554U 21041B   21149.83335648  .01224880  00000-0  43389-1 0  9994",
     "2 48554  53.0364  52.2998 0001364  75.7381 201.1591 15.25770790  2496"),
    ("1 48557U 21041E   21149.83335648  .01224806  00000-0  43476-1 0  9992",
     "2 48557  53.0369  52.3061 0001332  80.9904 193.0742 15.25701862  2547"),
    ("1 48558U 21041F   21149.83335648  .01224789  00000-0  43447-1 0  9991",
     "2 48558  53.0368  52.3045 0001380  72.5107 202.4252 15.25723950  2491"),
    ("1 48559U 21041G   21149.83335648  .01224959  00000-0  43464-1 0  9990",
     "2 48559  53.0366  52.3046 0001385  73.6268 200.8945 15.25715115  2547"),
    ("1 48560U 21041H   21149.58335648  .01224052  00000-0  44071-1 0  9993",
     "2 48560  53.0361  53.4582 0001425  78.4549 265.9697 15.25228243  1794"),
    ("1 48562U 21041K   21149.83335648  .01224943  00000-0  43381-1 0  9995",
     "2 48562  53.0367  52.2993 0001373  74.6745 202.6293 15.25778561  2494"),
    ("1 48563U 21041L   21149.83335648  .01224889  00000-0  43446-1 0  9997",
     "2 48563  53.0364  52.3030 0001338  80.3719 194.7857 15.25727030  2549"),
]
RADAR_SITES = [(9.4, 167.5), (8.7, 167.7)]


def train_scene(seconds):
    zero = sc.Orbit(*TRAIN[0]).satrec.jdsatepoch + sc.Orbit(*TRAIN[0]).satrec.jdsatepochF
    rng = np.random.default_rng(2)
    observations, truth = [], {}
    for k, site in enumerate(RADAR_SITES):
        radar = sc.sensor(f"radar{k}", math.radians(0.02), 0.03)
        for t in np.arange(70740.0, 70740.0 + seconds, 10.0):
            for lines in TRAIN:
                orbit = sc.Orbit(*lines, zero=zero)
                if sc.elevation(orbit, *site, t) > 20.0:
                    o = sc.sighting(orbit, *site, float(t), radar, rng, f"{lines[0][2:7]}-{k}-{int(t)}")
                    observations.append(o)
                    truth[o.id] = lines[0][2:7]
    return observations, truth


def chord_speed(a, b):
    """|site + range x line of sight| between two radar detections over their time apart [km/s]."""
    def position(o):
        e = o.topocentric_state.elements
        u = np.array([math.cos(e.declination) * math.cos(e.right_ascension),
                      math.cos(e.declination) * math.sin(e.right_ascension), math.sin(e.declination)])
        return np.array(list(o.topocentric_state.origin_state.position)) + e.range * u
    return np.linalg.norm(position(b) - position(a)) / (b.epoch - a.epoch).in_seconds()


# Each radar tracklet holds one object's detections, and no step between its detections moves
# at a speed outside 6.5-9 km/s (the train flies at 7.6 km/s): a detection is not paired with
# the next train member's a frame later, whose direction lines up but whose range does not.
@pytest.mark.parametrize("formation", [TrackletFormation.regime_cascade(), None])
def test_radar_tracklets_of_a_train_hold_one_object_each(formation):
    observations, truth = train_scene(90.0)
    config = (TrackletFormationConfig(formation, 3, TimeSpan.from_seconds(300)) if formation
              else TrackletFormationConfig())
    tracklets = Tracklet.get_formation_report(observations, config=config).tracklets
    assert len(tracklets) >= len(TRAIN)
    for t in tracklets:
        assert len({truth[o.id] for o in t.observations}) == 1, [o.id for o in t.observations]
        members = sorted(t.observations, key=lambda o: (o.epoch - uc.START).in_seconds())
        for a, b in zip(members, members[1:]):
            assert 6.5 <= chord_speed(a, b) <= 9.0, (a.id, b.id)


# The train's radar tracklets against a catalogue of its objects (their sgp4 states at the
# scene's start, flown numerically): with 0.02 deg of angle noise a tracklet's fitted angle rate
# scatters by several 1e-6 rad/s, past the default gate's 1e-5 for many tracklets, though the
# nearest other object is degrees away in angle rate. The gates widen to five sigma of the stated
# noise, and each tracklet's best association is its own object.
def test_noisy_radar_tracklets_are_associated_with_their_own_objects():
    observations, truth = train_scene(60.0)
    zero = sc.Orbit(*TRAIN[0]).satrec.jdsatepoch + sc.Orbit(*TRAIN[0]).satrec.jdsatepochF
    catalogue = Constellation()
    for lines in TRAIN:
        r, v = sc.Orbit(*lines, zero=zero).teme(70740.0)
        state = CartesianState(uc.START + TimeSpan.from_seconds(70740.0), ReferenceFrame.TEME, CartesianVector(*r),
                               CartesianVector(*v))
        catalogue.add_satellite(lines[0][2:7], Satellite().with_cartesian_state(state))
    config = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(300))
    tracklets = Tracklet.get_formation_report(observations, config=config).tracklets
    assert len(tracklets) >= len(TRAIN)
    for t in tracklets:
        rows = t.get_associations(catalogue)
        assert rows and rows[0].satellite_id == truth[t.observations[0].id], [r.satellite_id for r in rows]


def assert_one_candidate_of(orbit, observations, tolerance):
    """The observations give one candidate holding nearly all of them, its semi-major axis within `tolerance`
    km of the orbit's, and no lost span."""
    report = UCTCandidateGenerator().generate(observations)
    assert report.diagnostics.lost_spans == []
    assert len(report.candidates) == 1
    candidate = report.candidates[0]
    assert len(candidate.associated_observation_ids) >= 0.9 * len(observations)
    state = candidate.satellite.cartesian_state
    a = state.to_keplerian(sc.MU).semi_major_axis
    assert abs(a - orbit.semi_major_axis((state.epoch - uc.START).in_seconds())) < tolerance


# One object of the train seen in three tracklets from one site, and a revolution later in two
# tracklets from each of two other sites, 1.5 arcsec every 10 s. Three days after launch it flies
# low with a high drag: no drag-free orbit fits both passes within several times the noise, and
# its tracklets then refuse one another; fitted with its drag, the span gives its candidate.
def test_two_passes_a_revolution_apart_give_the_candidate_of_one_low_object():
    zero = sc.Orbit(*TRAIN[0]).satrec.jdsatepoch + sc.Orbit(*TRAIN[0]).satrec.jdsatepochF
    orbit = sc.Orbit(*TRAIN[0], zero=zero)
    rng = np.random.default_rng(1)
    observations = []
    looks = [((-20, -120), 60000.0, 3), ((10, -165), 65100.0, 2), ((0, -165), 65220.0, 2)]
    for k, (site, start, count) in enumerate(looks):
        optical = sc.sensor(f"site{k}", math.radians(1.5 / 3600.0))
        for j in range(count):
            for step in range(12):
                t = start + 130.0 * j + 10.0 * step
                if sc.elevation(orbit, *site, t) > 15.0:
                    observations.append(sc.sighting(orbit, *site, t, optical, rng, f"{k}-{len(observations):03d}"))
    assert_one_candidate_of(orbit, observations, 50.0)


# Single low objects (2021-05-29 catalogue: three Starlinks of launch 2021-040 at 350-360 km,
# weeks after launch), each alone seen through one pass from Kwajalein and a site 80 km south at
# 2 arcsec every 10 s, 45-54 detections over 230-270 s. A short arc fits distant eccentric orbits
# as well as the true one, and the admissible region's default bounds reach 50,000 km: its
# clouds' closest pair is a distant orbit that refinement cannot bring down. Each object is
# recovered in one candidate whose semi-major axis is that of the sgp4 state.
LOW_LEO = {
    48428: ("1 48428U 21040A   21149.83335648  .00065020  00000-0  46431-3 0  9994",
            "2 48428  53.0495 120.6685 0001472  87.2752 194.5454 15.73185786  4543"),
    48429: ("1 48429U 21040B   21149.58335648 -.00121123  00000-0 -86928-3 0  9991",
            "2 48429  53.0491 121.9101 0000942  67.1856 238.5524 15.73244331  1771"),
    48437: ("1 48437U 21040K   21149.58335648 -.00024925  00000-0 -17345-3 0  9999",
            "2 48437  53.0490 121.8992 0001236  72.0134 238.7787 15.73228980  1772"),
}


@pytest.mark.parametrize("number, start, end", [(48428, 85930.0, 86210.0), (48429, 85560.0, 85810.0),
                                                (48437, 85480.0, 85720.0)])
def test_a_low_object_seen_in_one_optical_pass_gives_its_candidate(number, start, end):
    orbit = sc.Orbit(*LOW_LEO[number])
    rng = np.random.default_rng(2)
    observations = []
    for t in np.arange(start, end, 10.0):
        for k, site in enumerate(RADAR_SITES):
            if sc.elevation(orbit, *site, float(t)) > 15.0:
                camera = sc.sensor(f"camera{k}", math.radians(2.0 / 3600.0))
                observations.append(sc.sighting(orbit, *site, float(t), camera, rng, f"{k}-{int(t)}"))
    assert_one_candidate_of(orbit, observations, 5.0)


# SpaceBEE-30 and -31 (2021-05-29 catalogue), flown together from the first's epoch, eight hours
# before it 0.3 km apart: one pass over Eglin's radar (0.02 deg, 25 m, every 10 s). Their lines
# of sight lie within the angle noise of each other, their ranges 2 to 9 sigma apart. One object
# is seen once by a sensor at an instant, so no candidate takes the other's detections where it
# holds its own (old code: one candidate of 24 detections of one and 8 of the other).
SPACEBEES = [("1 46946U 20085T   21149.47494283  .00004508  00000-0  19771-3 0  9997",
              "2 46946  97.3895 286.3050 0014801  10.2508 349.9062 15.22388173 28942"),
             ("1 46947U 20085U   21149.86930219  .00004652  00000-0  20375-3 0  9997",
              "2 46947  97.3889 286.6940 0014917   8.7145 351.4347 15.22410545 29005")]


def pair_sightings(pair, looks):
    """Both objects of a pair, flown from the first's epoch, seen by each look's sensor from its site every 10 s
    from its start to its end [s] above 20 deg: the sightings and each one's catalogue number."""
    zero = sc.Orbit(*pair[0]).satrec.jdsatepoch + sc.Orbit(*pair[0]).satrec.jdsatepochF
    orbits = [(lines[0][2:7], sc.Orbit(*lines, zero=zero)) for lines in pair]
    rng = np.random.default_rng(2)
    observations, truth = [], {}
    for site, sensor, start, end in looks:
        for t in np.arange(start, end, 10.0):
            for number, orbit in orbits:
                if sc.elevation(orbit, *site, float(t)) > 20.0:
                    o = sc.sighting(orbit, *site, float(t), sensor, rng, f"{number}-{sensor.id}-{int(t)}")
                    observations.append(o)
                    truth[o.id] = number
    return observations, truth


def eglin_pass(start, end):
    """A look of Eglin's radar (0.02 deg, 25 m) from start to end [s]."""
    return (30.57, -86.21), sc.sensor("eglin", math.radians(0.02), 0.025), start, end


def test_a_candidate_takes_no_second_detection_of_one_sensor_at_one_instant():
    observations, truth = pair_sightings(SPACEBEES, [eglin_pass(-28040.0, -27740.0)])
    report = UCTCandidateGenerator().generate(observations)
    recovered, false = score(report, truth)
    assert false == 0
    assert recovered and len(report.candidates) == len(recovered)
    for c in report.candidates:
        epochs = [(o.epoch - uc.START).in_seconds() for o in observations if o.id in c.associated_observation_ids]
        assert len(epochs) == len(set(epochs))


def copy_behind_sightings(lag, seed):
    """SpaceBEE-30 ("lead") and a copy of it `lag` seconds behind on its orbit ("trail") through a pass
    over Eglin's radar, every 10 s above 20 deg: the sightings and each one's object."""
    orbits = {"lead": sc.Orbit(*SPACEBEES[0]), "trail": sc.Orbit(*SPACEBEES[0], lag=lag)}
    site, sensor, start, end = eglin_pass(19200.0, 19560.0)
    rng = np.random.default_rng(seed)
    observations, truth = [], {}
    for t in np.arange(start, end, 10.0):
        for name, orbit in orbits.items():
            if sc.elevation(orbit, *site, float(t)) > 20.0:
                o = sc.sighting(orbit, *site, float(t), sensor, rng, f"{name}-{int(t)}")
                observations.append(o)
                truth[o.id] = name
    return observations, truth


# SpaceBEE-30 (above) and a copy of it 0.13 s behind on its orbit, 1 km back, through a pass over
# Eglin's radar (0.02 deg, 25 m, every 10 s): their ranges differ by up to 0.9 km (35 range sigma)
# and cross at the closest approach, where the two lie 5 angle sigma apart across the line of
# sight. Each object is recovered in a candidate of its own and no candidate holds both (old code:
# every radar tracklet held both objects, and no candidate).
@pytest.mark.parametrize("seed", [2, 5])
def test_a_radar_pass_of_two_objects_a_kilometre_apart_on_one_orbit_gives_a_candidate_of_each(seed):
    observations, truth = copy_behind_sightings(0.13, seed)
    report = UCTCandidateGenerator().generate(observations)
    recovered, false = score(report, truth)
    assert recovered == {"lead", "trail"}
    assert false == 0
    assert len(report.candidates) == 2


# The same pass with the copy 0.065 s behind (0.4 km): ranges up to 17 range sigma apart. The
# tracker may leave a few detections of each object in one track, which some orbit over the short
# arc fits to a few times the noise, within the allowance for noise stated too small; the radar
# saw the other object beside it at each instant, and such a track is no candidate (old code: one
# candidate holding both). With the copy 0.031 s behind (0.2 km, ranges at most 8 sigma apart,
# within the noise for a third of the pass) the radar's two detections of an instant pass for one
# delivered twice, and one orbit fits the first object's detections before the ranges cross and
# the second's after: nothing tells which object is which across the crossing, and no candidate
# holds both (old code: one candidate holding 16 of the first's detections and 13 of the second's).
@pytest.mark.parametrize("lag, seed", [(0.065, 3), (0.065, 5), (0.031, 22)])
def test_a_radar_pass_of_two_objects_a_few_hundred_metres_apart_gives_no_candidate_of_both(lag, seed):
    observations, truth = copy_behind_sightings(lag, seed)
    report = UCTCandidateGenerator().generate(observations)
    assert score(report, truth)[1] == 0


# The same pass with the copy 0.065-0.118 s behind (0.5-0.9 km): their ranges lie 15-25 range sigma
# apart at the pass's ends and within the noise where they cross. The tracker keeps each object's
# detections on each side of the crossing apart, a candidate through the crossing keeps what its
# relative track shows to be its own object's on both sides, and never two detections of one
# instant: both objects come out, and every candidate holds one object's detections only (old
# code: no candidate, or one object's).
@pytest.mark.parametrize("lag, seed", [(0.065, 10), (0.092, 15), (0.118, 24)])
def test_a_radar_pass_of_two_objects_under_a_kilometre_apart_gives_pure_candidates_of_each(lag, seed):
    observations, truth = copy_behind_sightings(lag, seed)
    report = UCTCandidateGenerator().generate(observations)
    owners = [{truth[i] for i in c.associated_observation_ids} for c in report.candidates]
    assert all(len(o) == 1 for o in owners)
    assert set().union(*owners) == {"lead", "trail"}


# The pass of the pair 0.7 and 1 km apart as the candidate generator forms its tracklets: each
# tracklet holds one object, and the two objects' tracklets hold most of their detections, those
# on each side of the crossing (old code: no tracklet at 0.7 km; where the two tracks that end at
# the crossing resume a step apart, the one join whose gap the tracker bridges was taken though
# the other pairing fitted as well, giving a tracklet of one object before the crossing and the
# other after).
@pytest.mark.parametrize("lag, seed", [(0.092, 10), (0.13, 15)])
def test_radar_tracklets_of_two_objects_under_a_kilometre_apart_hold_one_object_each(lag, seed):
    observations, truth = copy_behind_sightings(lag, seed)
    config = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(300))
    tracklets = Tracklet.get_formation_report(observations, config=config).tracklets
    owners = [{truth[o.id] for o in t.observations} for t in tracklets]
    assert all(len(o) == 1 for o in owners)
    assert sum(len(t.observations) for t in tracklets) >= 0.6 * len(observations)


# Starlink 48440 (2021-05-29 catalogue) seen through a pass over Cobra Dane's radar (0.02 deg, 25 m,
# every 10 s) and 3.3 h later through an optical pass from Kwajalein and a site 80 km south (2 arcsec),
# having lowered its orbit by 6 km in between (the second pass flown from its element set with a
# mean motion 0.02 revolutions a day higher). Grouping joins the two passes in one span, which no
# ballistic orbit fits; each pass fits its own, and both are kept (old code: no candidate).
MANOEUVRING = ("1 48440U 21040N   21149.58335648 -.00083343  00000-0 -59422-3 0  9994",
               "2 48440  53.0491 121.8945 0001070  78.0694 234.6893 15.73238477  1773")


def test_the_passes_of_a_span_that_no_orbit_fits_are_each_kept():
    lowered = MANOEUVRING[1][:52] + f"{15.73238477 + 0.02:11.8f}" + MANOEUVRING[1][63:]
    looks = [(sc.Orbit(*MANOEUVRING), [((52.7, 174.1), sc.sensor("radar", math.radians(0.02), 0.025))],
              73600.0, 73900.0, 20.0),
             (sc.Orbit(MANOEUVRING[0], lowered), [(site, sc.sensor(f"camera{k}", math.radians(2.0 / 3600.0)))
                                                  for k, site in enumerate(RADAR_SITES)], 85400.0, 85720.0, 15.0)]
    rng = np.random.default_rng(3)
    observations, truth = [], {}
    for look, (orbit, sensors, start, end, elevation) in enumerate(looks):
        for site, sensor in sensors:
            for t in np.arange(start, end, 10.0):
                if sc.elevation(orbit, *site, float(t)) > elevation:
                    o = sc.sighting(orbit, *site, float(t), sensor, rng, f"{sensor.id}-{int(t)}")
                    observations.append(o)
                    truth[o.id] = look
    report = UCTCandidateGenerator().generate(observations)
    assert report.diagnostics.candidate_span_count == 1
    recovered, false = score(report, truth)
    assert recovered == {0, 1}
    assert false == 0
    assert len(report.candidates) == 2
    assert len(report.unassociated_observation_ids) <= 0.05 * len(observations)


# Three objects of the 2021-05-29 catalogue (CZ-2D debris at 414 km, TerraSAR-X, SpaceBEE-30), flown
# from the first's epoch through twelve hours over the Eglin and Kwajalein radars (0.02 deg, 25 m)
# and the Socorro telescope (2 arcsec), every 10 s above 20 degrees. Grouping keeps TerraSAR-X's
# passes in two spans, each of which refines; one orbit flies through both, and each object
# gives one candidate (old code: two of TerraSAR-X).
NIGHT = [("1 43150U 18006E   21149.43496332  .00013523  00000-0  22948-3 0  9991",
          "2 43150  97.5843 321.2018 0030738 198.2839 161.7310 15.51077941189635"),
         ("1 31698U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9994",
          "2 31698  97.4445 156.9356 0002101  85.3242  42.1315 15.19149768773739"),
         SPACEBEES[0]]


def test_a_night_of_three_objects_gives_one_candidate_each():
    observations, truth = night_sightings(NIGHT)
    report = UCTCandidateGenerator().generate(observations)
    recovered, false = score(report, truth)
    assert recovered == {"43150", "31698", "46946"}
    assert false == 0
    assert len(report.candidates) == 3


# Four objects of launch 2020-061 in one plane (2021-05-29 catalogue) over the same night. Between
# its radar passes each drifts from any numerically flown orbit by up to a kilometre or two, a
# hundred times the telescope's noise at the range it sees them, and a few times the radar's; its
# radar passes and its Socorro pass end in one candidate (old code: two of them each for 46313 and
# 46316, a radar candidate and a Socorro candidate).
SAME_PLANE = [("1 46313U 20061AT  21149.46898962  .00001096  00000-0  68693-4 0  9997",
               "2 46313  97.4889 223.5302 0004705  80.3769 279.7993 15.11382287 40457"),
              ("1 46316U 20061AW  21149.79332403  .00001997  00000-0  11952-3 0  9994",
               "2 46316  97.4891 224.0301 0003929  72.3876 287.7784 15.12161138 40565"),
              ("1 46319U 20061AZ  21149.77785884  .00000756  00000-0  48452-4 0  9998",
               "2 46319  97.4887 223.8817 0003927  61.6375 298.5251 15.11463418 40569"),
              ("1 46322U 20061BC  21149.47022720  .00000693  00000-0  44923-4 0  9991",
               "2 46322  97.4890 223.5266 0004679  77.1852 282.9901 15.11302786 40467")]


def test_objects_of_one_plane_over_a_night_give_one_candidate_each():
    observations, truth = night_sightings(SAME_PLANE)
    report = UCTCandidateGenerator().generate(observations)
    recovered, false = score(report, truth)
    assert recovered == {"46313", "46316", "46319", "46322"}
    assert false == 0
    assert len(report.candidates) == 4


def night_sightings(element_sets, seed=2, radar_only=(), hidden=()):
    """Sightings of the element sets (flown from the night's first epoch) over twelve hours from the
    Eglin and Kwajalein radars and the Socorro telescope (which does not see the catalogue numbers
    in `radar_only`; no sensor sees the (catalogue number, sensor id) pairs in `hidden`), with noise
    drawn from `seed`, and the catalogue number of each."""
    zero = sc.Orbit(*NIGHT[0]).satrec.jdsatepoch + sc.Orbit(*NIGHT[0]).satrec.jdsatepochF
    orbits = [(lines[0][2:7], sc.Orbit(*lines, zero=zero)) for lines in element_sets]
    looks = [((30.57, -86.21), sc.sensor("eglin", math.radians(0.02), 0.025)),
             ((9.4, 167.5), sc.sensor("kwajalein", math.radians(0.02), 0.025)),
             ((33.8, -106.7), sc.sensor("socorro", math.radians(2.0 / 3600.0)))]

    def elevations(site, t):
        """Each object with its elevation [deg] from the site, the site's state taken once."""
        station, _ = sc.site_teme(*site, t)
        for number, orbit in orbits:
            d = orbit.teme(t)[0] - station
            yield number, orbit, math.degrees(math.asin(d @ station / (np.linalg.norm(d) * np.linalg.norm(station))))

    rng = np.random.default_rng(seed)
    observations, truth = [], {}
    for site, sensor in looks:
        # Sampled every 10 s only around the minutes in which some object stands above the horizon.
        minutes = [t for t in np.arange(0.0, 43200.0, 60.0) if any(e > 0.0 for _, _, e in elevations(site, float(t)))]
        times = sorted({float(t + dt) for t in minutes for dt in np.arange(-60.0, 60.0, 10.0) if t + dt >= 0.0})
        for t in times:
            for number, orbit, e in elevations(site, t):
                if (e > 20.0 and (sensor.range_noise is not None or number not in radar_only)
                        and (number, sensor.id) not in hidden):
                    o = sc.sighting(orbit, *site, t, sensor, rng, f"{number}-{sensor.id}-{int(t)}")
                    observations.append(o)
                    truth[o.id] = number
    return observations, truth


# TerraSAR-X's pass over the Socorro telescope on the night above (noise seed 8): 30 detections at
# 2 arcsec over 290 s, from declination -32 deg to 88 deg, 2 deg from the north celestial pole,
# where its right ascension swings through half a turn. Alone it gives one candidate near its
# orbit (old code: none, "refinement failed from every seed", as its tracklet's fit in right
# ascension and declination lay degrees off the track at mid-arc).
def test_a_telescope_pass_over_the_celestial_pole_gives_its_candidate():
    observations, truth = night_sightings(TWIN, 8)
    own = [o for o in observations if o.sensor.id == "socorro" and truth[o.id] == "31698"]
    decs = [math.degrees(o.topocentric_state.elements.declination) for o in own]
    assert max(decs) > 87.0 and min(decs) < -30.0
    report = UCTCandidateGenerator().generate(own)
    assert report.diagnostics.lost_spans == []
    assert len(report.candidates) == 1
    candidate = report.candidates[0]
    assert len(candidate.associated_observation_ids) >= 0.9 * len(own)
    # The element set's mean motion, 15.19 rev/day, puts the orbit 6,892 km from the centre.
    a = candidate.satellite.cartesian_state.to_keplerian(sc.MU).semi_major_axis
    assert abs(a - 6892.0) < 30.0


# TerraSAR-X and TanDEM-X (2021-05-29 catalogue), flown together from the first's epoch 2.6 to
# 2.9 km apart: a pass over a Maui telescope (2 arcsec, every 10 s), their lines of sight 460 to
# 640 arcsec apart (some 250 sigma), and a pass over Kwajalein's radar (0.02 deg, 25 m), their
# ranges up to 2.5 km apart. A frame's bending of the fast arc exceeds their separation, and the
# optical tracks swapped objects every two frames (old code: both optical tracklets held both).
# Between its neighbours on both sides each detection tells its object: each optical tracklet
# holds one object's detections, nearly all of them, and no candidate joins the two objects.
TANDEM = [NIGHT[1], ("1 36605U 10030A   21149.83746822 -.00000275  00000-0 -98998-5 0  9995",
                     "2 36605  97.4458 157.9090 0002115  81.3274  46.0121 15.19147718606622")]


def test_a_tandem_pair_a_few_km_apart_keeps_one_object_per_tracklet():
    looks = [((20.7, -156.3), sc.sensor("maui", math.radians(2.0 / 3600.0)), 6000.0, 6300.0),
             ((9.4, 167.5), sc.sensor("kwajalein", math.radians(0.02), 0.025), 11900.0, 12250.0)]
    observations, truth = pair_sightings(TANDEM, looks)
    optical = [o for o in observations if o.sensor.id == "maui"]
    tracklets = pure_cascade_tracklets(optical, truth)
    for number in ("31698", "36605"):
        seen = sum(truth[o.id] == number for o in optical)
        assert max(sum(truth[o.id] == number for o in t.observations) for t in tracklets) >= 0.9 * seen
    assert score(UCTCandidateGenerator().generate(observations), truth)[1] == 0


# The pair over the twelve hours of the night above: each is recovered and no candidate joins the
# two (old code: no candidate; then, with radar tracklets mixing the pair, one radar pass joined to
# the other object's passes; then two candidates of each, one per pass; then, with other noise,
# one object's radar passes joined with the other's telescope pass where the right join happened
# not to refine). Flying 3 km apart on one orbit, the two fit one orbit whichever way their passes
# of different sensors are paired; where the model drifts from sgp4 alike for both, their
# positions relative to each other tell which pass is whose. Where they cannot, the passes stay
# apart. With the first, fourth, sixth and eighth noise each object is one candidate. The fourth's
# Socorro pass crosses near the celestial pole, its two tracklets at different instants (old code:
# a cubic of each's residuals left a share of the drift common to both, and the radar candidates
# stayed apart from the Socorro ones, four candidates); with the sixth and eighth each object came
# in two candidates holding its passes crosswise, so that the other object's passes beside a join
# were held by two (old code: such a join was not judged, four candidates). A twin of TerraSAR-X
# (its elements with node and mean anomaly 0.015 deg on, 1.6 to 2.3 km away) has grouping pair one
# object's radar pass with the other's telescope pass, a span that refines (old code: one candidate
# of both). Each of its objects is one candidate of all three passes: beside the twin a join is
# refitted without its ambiguous detections as it was fitted, its telescope pass allowed the force
# model's drift over hours (old code: refitted at the telescope's arcseconds, the join was dropped
# whole, and the telescope passes, which lie over the celestial pole, stayed unassociated).
TWIN = [NIGHT[1], ("1 90001U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9997",
                   "2 90001  97.4445 156.9506 0002101  85.3242  42.1465 15.19149768773735")]


def night_candidates(element_sets, seed, **sightings):
    """The candidates of the night's sightings of the element sets (`night_sightings`) and the objects
    they recover, after checking that none is false and each holds one object's detections."""
    observations, truth = night_sightings(element_sets, seed, **sightings)
    report = UCTCandidateGenerator().generate(observations)
    recovered, false = score(report, truth)
    assert false == 0
    assert all(len({truth[i] for i in c.associated_observation_ids}) == 1 for c in report.candidates)
    return report.candidates, recovered


@pytest.mark.parametrize("pair, seed", [(TANDEM, 2), (TANDEM, 4), (TANDEM, 6), (TANDEM, 8), (TWIN, 5), (TWIN, 8)])
def test_a_tandem_pair_over_a_night_gives_a_candidate_of_each(pair, seed):
    candidates, recovered = night_candidates(pair, seed)
    assert recovered == {lines[0][2:7] for lines in pair}
    assert len(candidates) == 2
    for c in candidates:
        assert {i.split("-")[1] for i in c.associated_observation_ids} == {"eglin", "kwajalein", "socorro"}


# TerraSAR-X over the night above, and a twin of it 5 km off across its track (its elements with the
# node 0.0416 deg on) that only the radars see. Grouping joins TerraSAR-X's telescope pass with a
# few radar detections of the twin: the force model's allowance, taken from the telescope's two
# arcseconds for the whole fit, is hundreds of times what the radar's noise gives, and a few of the
# twin's detections kilometres off in range hide in it. The allowance of detections ranged and
# not is the radar's; each object is recovered and no candidate holds both (old code: one
# candidate of the telescope pass with 6 or 7 radar detections, 6 of them the twin's).
RADAR_TWIN = [NIGHT[1], ("1 90002U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9998",
                         "2 90002  97.4445 156.9772 0002101  85.3242  42.1315 15.19149768773735")]


@pytest.mark.parametrize("seed", [3, 8])
def test_a_neighbour_seen_only_by_radar_is_kept_out_of_a_telescope_pass_candidate(seed):
    _, recovered = night_candidates(RADAR_TWIN, seed, radar_only={"90002"})
    assert recovered == {"31698", "90002"}


# TerraSAR-X over the night above, and a twin of it 3 km behind on its orbit (its mean anomaly
# 0.025 deg less), each radar seeing one of them and the telescope both in its one pass. Twelve
# hours apart, the two radar passes fit one orbit whichever objects they saw (the model drifts from
# the sky by as much as the two lie apart), and nothing flies beside either: the telescope pass
# alone shows that two objects fly there, so the radar passes stay apart and no candidate holds
# both (old code: one candidate of TerraSAR-X's Eglin pass, the twin's Kwajalein pass and a
# telescope tracklet).
BEHIND = [NIGHT[1], ("1 90003U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9999",
                     "2 90003  97.4445 156.9356 0002101  85.3242  42.1066 15.19149768773737")]


# A twin 8 km off across the track (its node 0.0665 deg on) that every sensor sees with it: a
# radar pass of one object that no candidate holds the other's tracklet beside still has that
# tracklet there, and the pair's geometry relative to each other tells the join (one candidate
# each; with that pass merely refused, three).
ACROSS = [NIGHT[1], ("1 90004U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9990",
                     "2 90004  97.4445 157.0021 0002101  85.3242  42.1315 15.19149768773736")]


@pytest.mark.parametrize("pair, hidden, one_each", [
    (BEHIND, {("31698", "kwajalein"), ("90003", "eglin")}, False),
    (ACROSS, set(), True)])
def test_passes_of_a_pair_seen_alongside_elsewhere_are_joined_only_where_shown(pair, hidden, one_each):
    candidates, recovered = night_candidates(pair, 2, hidden=hidden)
    assert recovered == {lines[0][2:7] for lines in pair}
    if one_each:
        assert len(candidates) == 2


# A twin 8 km behind TerraSAR-X on its orbit (its mean anomaly 0.0665 deg less), every sensor seeing
# both. Each radar pass of one object, alone, is a candidate; the two radar passes four hours apart
# fit one orbit whichever objects they saw, and so do their mirror's. The telescope pass, whose
# tracklets mix the two objects a second apart on one track, shows which: its detections parted by
# the orbit flying nearer lie where the join and its mirror put the pair relative to each other,
# while a swapped join drifts the two by twice their separation; each part then goes to its
# object. One candidate each, holding its passes of every sensor (old code: four, one per radar
# pass, the telescope pass unassociated).
FAR_BEHIND = [NIGHT[1], ("1 90005U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9991",
                         "2 90005  97.4445 156.9356 0002101  85.3242  42.0650 15.19149768773737")]


def test_radar_passes_of_a_pair_far_apart_on_one_orbit_are_joined_as_another_pass_shows():
    candidates, recovered = night_candidates(FAR_BEHIND, 2)
    assert recovered == {"31698", "90005"}
    assert len(candidates) == 2
    assert all({i.split("-")[1] for i in c.associated_observation_ids} == {"eglin", "kwajalein", "socorro"}
               for c in candidates)


# A train of three over the night above: TerraSAR-X, a twin 3 km (or 2 km) behind it on its orbit
# and another 7 km behind (mean anomaly 0.025 (0.0167) and 0.058 deg less), all seen by every
# sensor. With the sixth noise the last's one-pass Eglin candidate, flown four hours on, predicts
# the middle one's Kwajalein tracklet, set aside beside the others' (old code: one candidate of
# both). With the third noise a join of the first's Kwajalein pass with the last's Socorro pass
# held against other pairs' passes ordered them alike each time, the middle object given to the
# join in one pass and to its mirror in another (old code: one candidate of both). With the
# fourteenth noise the middle one's Kwajalein pass and the last's telescope pass lay in pieces of
# one detection that no candidate held, and a join of the last's Kwajalein pass with the middle
# one's telescope pass, which no swap with them was tried against, was kept (old code: one
# candidate of both). In the closer train with the tenth noise, expansion grew the last's one-pass
# Eglin candidate by the middle one's Kwajalein pass, which no candidate held, flown four hours
# back within the gate: a join of passes beside the first's and the last's Kwajalein passes that
# no check judged (old code: one candidate of both). Passes may stay apart; no candidate holds two
# objects.
TRAIN_OF_THREE = [NIGHT[1], ("1 90003U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9999",
                             "2 90003  97.4445 156.9356 0002101  85.3242  42.1065 15.19149768773736"),
                  ("1 90004U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9990",
                   "2 90004  97.4445 156.9356 0002101  85.3242  42.0732 15.19149768773737")]
CLOSER_TRAIN_OF_THREE = [NIGHT[1], ("1 90003U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9999",
                                    "2 90003  97.4445 156.9356 0002101  85.3242  42.1148 15.19149768773738"),
                         TRAIN_OF_THREE[2]]


@pytest.mark.parametrize("train, seed", [(TRAIN_OF_THREE, 6), (TRAIN_OF_THREE, 14), (CLOSER_TRAIN_OF_THREE, 3),
                                         (CLOSER_TRAIN_OF_THREE, 10)])
def test_a_train_of_three_over_a_night_gives_no_candidate_of_two(train, seed):
    _, recovered = night_candidates(train, seed)
    assert {"31698", "90004"} <= recovered


# The train of three with the second noise: TerraSAR-X's telescope pass came as two candidates, one
# either side of an instant, whose join two objects flying beside it left unshown (old code: seven
# candidates). Within one pass the two others' tracks are the first's a moment earlier or later, a
# jump of hundreds of sigma at the seam of a swapped join that no orbit fits: the join's own fit
# shows it, and each object's pass of each sensor is held by one candidate at most.
def test_pieces_of_one_pass_of_a_train_member_are_one_candidate():
    candidates, recovered = night_candidates(TRAIN_OF_THREE, 2)
    assert "31698" in recovered
    for number in recovered:
        for sensor in ("eglin", "kwajalein", "socorro"):
            holders = [c for c in candidates
                       if any(i.startswith(f"{number}-{sensor}-") for i in c.associated_observation_ids)]
            assert len(holders) <= 1, (number, sensor)


# TerraSAR-X over the night above with two copies 20 and 40 km behind it on its orbit. A pass of
# one and a pass of the next fit one orbit as well as one object's two passes do: 20 km along the
# track is a small change of period over hours. A join of one object's passes was refused only
# where both swapped joins refine, and the swap was tried with the other two objects' tracklets
# at once, which no one orbit flies, so the swaps never refined (old code: 2 of 3 candidates each
# joined two objects' passes). Each swap is tried with one object at a time, and a join whose
# swaps refine too is left to the train's relative geometry: with these draws, one candidate per
# object. In draw 14 the leader's Eglin and Socorro passes refined together only from the radar
# pass's orbit (the telescope arc's misses Eglin by too much to converge), which the join of the
# larger Socorro candidate never tried, and the Eglin pass joined the next member's Socorro pass.
TRAIN_20_KM = [NIGHT[1], ("1 90010U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9997",
                          "2 90010  97.4445 156.9356 0002101  85.3242  41.9652 15.19149768773733"),
               ("1 90011U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9998",
                "2 90011  97.4445 156.9356 0002101  85.3242  41.7989 15.19149768773735")]


@pytest.mark.parametrize("seed", [2, 4, 14])
def test_a_train_20_km_apart_over_a_night_gives_one_candidate_of_each(seed):
    candidates, recovered = night_candidates(TRAIN_20_KM, seed)
    assert recovered == {"31698", "90010", "90011"}
    assert len(candidates) == 3
    for c in candidates:
        assert {i.split("-")[1] for i in c.associated_observation_ids} == {"eglin", "kwajalein", "socorro"}


# The train 10 and 20 km behind TerraSAR-X: a frame's detections of the three lie a second apart
# on one track, and Kwajalein's detection of the last member, then the middle one's 10 s on, then
# the first's 10 s later, fit one orbit faster than any of them (a candidate of three detections,
# chi-square 0.9). Each of them its own member's candidate predicts within the noise, and no one
# candidate predicts them all: the track hops between objects and is no candidate (old code: two
# such candidates, each given back as a part of a dropped join).
# With the ninth noise a join of the last member's Kwajalein pass with a piece of the middle one's
# telescope pass was kept: beside that piece lay the last's own telescope pass, which no candidate
# held and so no swap was tried with (old code: one candidate of both).
TRAIN_10_KM = [NIGHT[1], ("1 90009U 07026A   21148.84946852  .00000653  00000-0  34285-4 0  9995",
                          "2 90009  97.4445 156.9356 0002101  85.3242  42.0483 15.19149768773735"),
               TRAIN_20_KM[1]]


@pytest.mark.parametrize("seed", [2, 9])
def test_a_radar_track_hopping_between_members_of_a_train_is_no_candidate(seed):
    _, recovered = night_candidates(TRAIN_10_KM, seed)
    assert recovered == {"31698", "90009", "90010"}


# Objects 47951 and 48085 of the 2021-022 rideshare (2021-05-29 catalogue), flown together 4.3 to
# 4.5 km apart through one pass over Eglin's radar (0.02 deg, 25 m, every 10 s): on the sky within
# the angle noise of each other, their ranges hundreds of sigma apart. Each object is recovered in
# a candidate of its own, and no candidate joins the two (old code: every tracklet held both
# objects' detections, and no candidate).
RIDESHARE_PAIR = [("1 47951U 21022V   21149.78567677  .00000551  00000-0  42240-4 0  9990",
                   "2 47951  97.5617  52.3169 0023218  20.0723  67.3354 15.05640555 10240"),
                  ("1 48085U 21022AP  21149.78544198  .00001128  00000-0  81908-4 0  9997",
                   "2 48085  97.5572  52.2982 0023114  20.5677  65.5948 15.05676547  9314")]


def test_a_radar_pass_of_a_close_pair_gives_a_candidate_of_each():
    observations, truth = pair_sightings(RIDESHARE_PAIR, [eglin_pass(4600.0, 5050.0)])
    report = UCTCandidateGenerator().generate(observations)
    recovered, false = score(report, truth)
    assert recovered == {"47951", "48085"}
    assert false == 0
    assert len(report.candidates) == 2


# Four members of the train above (two of its groups, a few seconds apart), seen optically from
# Kwajalein for 200 s at 2 arcsec every 10 s and formed into tracklets of two detections or more:
# most tracklets join detections of different members. Two or three angles-only detections fit
# some orbit exactly whoever they belong to, so such a fit checks nothing and is no candidate.
CLOSE_MEMBERS = [
    ("1 48574U 21041X   21149.58335648  .01224351  00000-0  43886-1 0  9993",
     "2 48574  53.0355  53.4429 0001453  75.0358 275.7874 15.25376801  1794"),
    ("1 48594U 21041AT  21149.83335648  .01225167  00000-0  43157-1 0  9990",
     "2 48594  53.0360  52.2831 0001472  64.9617 220.1603 15.25957443  2558"),
    ("1 48602U 21041BB  21149.58335648  .01224300  00000-0  43859-1 0  9999",
     "2 48602  53.0354  53.4415 0001457  75.3391 276.5070 15.25396151  1757"),
    ("1 48603U 21041BC  21149.58335648  .01224487  00000-0  43878-1 0  9997",
     "2 48603  53.0352  53.4413 0001453  73.7854 277.6401 15.25386290  1759"),
]


def launch_sightings(element_sets, site, start, end):
    """Optical sightings at 2 arcsec every 10 s over [start, end) s of each element set (flown from
    the train's first epoch) above 15 degrees from `site`, and the catalogue number of each."""
    zero = sc.Orbit(*TRAIN[0]).satrec.jdsatepoch + sc.Orbit(*TRAIN[0]).satrec.jdsatepochF
    members = [(lines[0][2:7], sc.Orbit(*lines, zero=zero)) for lines in element_sets]
    camera = sc.sensor("camera", math.radians(2.0 / 3600.0))
    rng = np.random.default_rng(2)
    observations, truth = [], {}
    for t in np.arange(start, end, 10.0):
        for number, orbit in members:
            if sc.elevation(orbit, *site, t) > 15.0:
                o = sc.sighting(orbit, *site, float(t), camera, rng, f"{number}-{int(t)}")
                observations.append(o)
                truth[o.id] = number
    return observations, truth


def test_a_fit_that_its_detections_cannot_check_is_no_candidate():
    observations, truth = launch_sightings(CLOSE_MEMBERS, RADAR_SITES[0], 70450.0, 70650.0)
    report = UCTCandidateGenerator().with_tracklet_formation_config(TrackletFormationConfig()).generate(observations)
    assert score(report, truth)[1] == 0
    assert all(len(c.associated_observation_ids) >= 4 for c in report.candidates)
    reasons = {reason for _, reason in report.diagnostics.lost_spans}
    assert "refined orbit has no more measurement channels than unknowns: its detections cannot check it" in reasons


# Twelve members of that launch, three days after it, seen from the southern Kwajalein site every
# 10 s at 2 arcsec through a pass. They fly 3 to 10 s apart, closer than the frames' spacing:
# one detection of each member in successive frames lines up as a slower object, and a line
# hopping between members keeps going on the loose gate of a young track. Each member keeps its
# own tracklet (on the old formation 47 of 50 tracklets mixed members).
LAUNCH_MEMBERS = CLOSE_MEMBERS + [
    ("1 48561U 21041J   21149.58335648  .01224140  00000-0  43896-1 0  9996",
     "2 48561  53.0354  53.4455 0001441  78.3852 271.7881 15.25363861  1796"),
    ("1 48576U 21041Z   21149.83335648  .01225331  00000-0  43208-1 0  9990",
     "2 48576  53.0361  52.2861 0001404  73.2156 210.3577 15.25921826  2544"),
    ("1 48577U 21041AA  21149.58335648  .01223927  00000-0  44021-1 0  9996",
     "2 48577  53.0360  53.4548 0001435  78.5866 267.3372 15.25263209  1794"),
    ("1 48578U 21041AB  21149.58335648  .01236474  00000-0  44433-1 0  9995",
     "2 48578  53.0366  53.4538 0004375 349.8314 356.7072 15.25269775  1792"),
    ("1 48580U 21041AD  21149.58335648  .01223970  00000-0  43920-1 0  9995",
     "2 48580  53.0356  53.4463 0001446  75.8212 273.4848 15.25341320  1793"),
    ("1 48582U 21041AF  21149.58335648  .01223735  00000-0  43880-1 0  9991",
     "2 48582  53.0359  53.4452 0003394  14.8633 335.7104 15.25371769  1797"),
    ("1 48589U 21041AN  21149.83335648  .01225221  00000-0  43286-1 0  9998",
     "2 48589  53.0361  52.2913 0001349  83.8951 196.8865 15.25858612  2555"),
    ("1 48599U 21041AY  21149.58335648  .01224326  00000-0  43963-1 0  9998",
     "2 48599  53.0356  53.4481 0001442  77.0237 271.4019 15.25317386  1793"),
]


def test_members_of_a_train_days_after_launch_keep_their_own_tracklets():
    observations, truth = launch_sightings(LAUNCH_MEMBERS, RADAR_SITES[1], 118500.0, 120800.0)
    tracklets = pure_cascade_tracklets(observations, truth)
    assert {truth[t.observations[0].id] for t in tracklets} == set(truth.values())
    assert sum(len(t.observations) for t in tracklets) >= 0.95 * len(observations)


class CircularOrbit:
    """A circular two-body orbit through the unit position direction `p` at `pass_time` seconds
    after START, moving toward the unit direction `q`: TEME position and velocity as the scenes'
    orbits give them."""

    def __init__(self, p, q, radius, pass_time):
        self.p, self.q, self.radius, self.pass_time = p, q, radius, pass_time
        self.rate = math.sqrt(sc.MU / radius ** 3)

    def teme(self, seconds):
        phase = self.rate * (seconds - self.pass_time)
        r = self.radius * (math.cos(phase) * self.p + math.sin(phase) * self.q)
        v = self.radius * self.rate * (math.cos(phase) * self.q - math.sin(phase) * self.p)
        return r, v


def crossing_pair(site, crossing_time, angle, lag, distances):
    """Two LEO objects `distances` km from the site whose lines of sight cross at about 60 deg
    elevation: the first at `crossing_time`, the second `lag` s later, their directions of motion
    in space `angle` rad apart, so that they cross on the sky at a few times that angle."""
    s, _ = sc.site_teme(*site, crossing_time)
    zenith = s / np.linalg.norm(s)
    east = np.cross([0.0, 0.0, 1.0], zenith)
    sight = zenith + 0.5 * east / np.linalg.norm(east)
    sight /= np.linalg.norm(sight)
    orbits = []
    near, far = distances
    for distance, turn, pass_time in [(near, 0.3, crossing_time), (far, 0.3 + angle, crossing_time + lag)]:
        r = s + distance * sight
        p = r / np.linalg.norm(r)
        north = np.array([0.0, 0.0, 1.0]) - p[2] * p
        north /= np.linalg.norm(north)
        orbits.append(CircularOrbit(p, math.cos(turn) * north + math.sin(turn) * np.cross(p, north),
                                    np.linalg.norm(r), pass_time))
    return orbits


def pure_cascade_tracklets(observations, truth):
    """The regime cascade's tracklets of at least three detections, each checked to hold one
    object's."""
    config = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(300))
    tracklets = Tracklet.get_formation_report(observations, config=config).tracklets
    for t in tracklets:
        assert len({truth[o.id] for o in t.observations}) == 1, sorted(o.id for o in t.observations)
    return tracklets


# Nineteen pairs of LEO objects crossing on the sky at 1 to 25 degrees, 0.05 to 3 s apart at
# the crossing, seen from one site every 10 s at 1 arcsec for five minutes about it: each object
# moves 0.2 to 6 degrees between frames near the zenith. Every tracklet holds one object's
# detections and nearly all are placed: a young track does not join detections of two objects
# made a minute apart in a slow rate band and then go on with whichever object's detections lie
# near it, and in the crossing frame, where the two detections lie 70 arcsec apart and the
# nearer object's predicted line of sight misses its own by 200, the two tracks do not exchange
# their detections. With the nearer object 800 km off and 0.05 s behind, the cubic through its
# last four detections misses its own next one by 110 arcsec and the other's, 95 arcsec from it,
# by 20, while the farther object's misses its own by 10: each track is judged by its own
# demonstrated misses, and neither takes the other's detection.
#
# With the objects 0.05 s apart at the crossing, 600 and 900 km off (or 700 and 1100 with other
# noise), each object's track took the other's detection in the crossing frame, 80 arcsec from its
# own: between its neighbours on both sides that detection lies tens of sigma off the track's own
# curve, and it ends in its own object's tracklet or in none (old code: 28 and 4 tracklets with
# the other object's detection).
@pytest.mark.parametrize("distances, lag, seed", [((700.0, 1100.0), 0.05, 1), ((700.0, 1100.0), 1.0, 1),
                                                  ((700.0, 1100.0), 3.0, 1), ((1500.0, 800.0), 0.05, 1),
                                                  ((1500.0, 800.0), 0.5, 1), ((1500.0, 800.0), 2.0, 1),
                                                  ((600.0, 900.0), 0.05, 1), ((700.0, 1100.0), 0.05, 3)])
def test_objects_crossing_on_the_sky_keep_their_own_tracklets(distances, lag, seed):
    site = (33.8, -106.7)
    sensor = sc.sensor("camera", ARCSECOND)
    rng = np.random.default_rng(seed)
    observations, truth = [], {}
    for j, degrees in enumerate(np.linspace(1.0, 25.0, 19)):
        crossing_time = 20000.0 + 400.0 * j
        for k, orbit in enumerate(crossing_pair(site, crossing_time, math.radians(degrees), lag, distances)):
            for t in np.arange(crossing_time - 150.0, crossing_time + 151.0, 10.0):
                if sc.elevation(orbit, *site, float(t)) > 15.0:
                    o = sc.sighting(orbit, *site, float(t), sensor, rng, f"{j}{'ab'[k]}-{int(t)}")
                    observations.append(o)
                    truth[o.id] = o.id.split("-")[0]
    tracklets = pure_cascade_tracklets(observations, truth)
    assert sum(len(t.observations) for t in tracklets) >= 0.98 * len(observations)


# Members of a train on one orbit (the first Starlink element set flown again 3 to 90 s later
# for each next member), seen from one site every 10 s at 1 arcsec through a pass: from the
# rotating site, one detection of each member, a lag apart, lines up as a slow object crossing
# the sky at some 60 arcsec/s; members closer than the frames' spacing line up frame after frame
# at a fraction of their rate (there the lags differ, as in a train days after its launch). Every
# tracklet holds one member's detections, and nearly all are placed.
@pytest.mark.parametrize("lags", [(20.0, 30.0, 45.0, 60.0, 90.0), (20.0,) * 5, (60.0,) * 4,
                                  (6.0, 4.0, 8.0, 5.0, 7.0, 3.0, 9.0, 6.0)])
def test_members_of_a_train_on_one_orbit_keep_their_own_tracklets(lags):
    zero = sc.Orbit(*TRAIN[0]).satrec.jdsatepoch + sc.Orbit(*TRAIN[0]).satrec.jdsatepochF
    members = [sc.Orbit(*TRAIN[0], lag=lag, zero=zero) for lag in np.cumsum((0.0,) + lags)]
    site = (33.8, -106.7)
    sensor = sc.sensor("camera", ARCSECOND)
    rng = np.random.default_rng(1)
    observations, truth = [], {}
    for t in np.arange(102560.0, 103160.0, 10.0):
        for k, orbit in enumerate(members):
            if sc.elevation(orbit, *site, float(t)) > 15.0:
                o = sc.sighting(orbit, *site, float(t), sensor, rng, f"m{k}-{int(t)}")
                observations.append(o)
                truth[o.id] = k
    tracklets = pure_cascade_tracklets(observations, truth)
    assert {truth[t.observations[0].id] for t in tracklets} == set(range(len(members)))
    assert sum(len(t.observations) for t in tracklets) >= 0.85 * len(observations)


def score(report, truth):
    """(objects recovered, false candidates): a candidate is its object's when at least 90 % of its
    observations are that object's, and false otherwise."""
    recovered, false = set(), 0
    for c in report.candidates:
        owners = [truth[i] for i in c.associated_observation_ids]
        best = max(set(owners), key=owners.count)
        if owners.count(best) >= 0.9 * len(owners):
            recovered.add(best)
        else:
            false += 1
    return recovered, false


# A GEO object (2017-01-15 element set) and a neighbour 0.05 deg ahead of it in its slot (37 km,
# some 400 times the noise) or 0.08 deg behind, seen over eight hours from three sites in six-shot
# tracklets at one arcsecond, one every 12 minutes per site. Two tracklets of the two objects fit some orbit, and
# grouping joins both objects' tracklets in its spans, which then fit no one orbit; only three
# or more tracklets tell the objects apart. Both objects are recovered, each in one candidate, and
# no candidate joins them.
GEO = ("1 25924U 99053A   17015.50661095 -.00000128  00000-0  00000-0 0  9999",
       "2 25924   0.0238   8.1079 0003031  56.5347 163.9720  1.00271694 79351")
GEO_SITES = [(28.3, -16.5), (48.0, 11.0), (-7.3, 72.4)]


@pytest.mark.parametrize("degrees", [0.05, -0.08])
def test_neighbours_in_one_geo_slot_are_both_recovered(degrees):
    rng = np.random.default_rng(3)
    observations, truth = [], {}
    for name, lag in [("a", 0.0), ("b", -86164.0 * degrees / 360.0)]:
        for o in sc.tracklets(sc.Orbit(*GEO, lag=lag), GEO_SITES, sc.sensor("optical", ARCSECOND), 0.0, 28800.0,
                              720.0, 6, 10.0, rng):
            o.id = name + o.id
            observations.append(o)
            truth[o.id] = name
    formation = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(300))
    report = UCTCandidateGenerator().with_tracklet_formation_config(formation).generate(observations)
    recovered, false = score(report, truth)
    assert recovered == {"a", "b"}
    assert false == 0
    assert len(report.candidates) == 2
    assert len(report.unassociated_observation_ids) <= 0.02 * len(observations)


# Six objects on one geostationary orbit, 0.05 to 1 degree apart in its slot (three of them
# evenly spaced, so that one detection of each in three successive frames lines up as a fast
# motion), seen from one site every 10 s for ten minutes: all at one instant with 15 % of the
# detections missing, or each at an instant of its own. Every tracklet holds one object's
# detections and all are placed: a slow object that misses a frame is not left to the fast
# bands, which would join the cluster's detections across objects.
@pytest.mark.parametrize("staggered", [False, True])
def test_a_cluster_of_geostationary_objects_keeps_one_object_per_tracklet(staggered):
    site = (28.3, -16.5)
    sensor = sc.sensor("camera", ARCSECOND)
    rng = np.random.default_rng(4)
    observations, truth = [], {}
    for k, degrees in enumerate((0.0, 0.05, 0.3, -0.2, 1.0, 0.12)):
        orbit = sc.Orbit(*GEO, lag=-86164.0 * degrees / 360.0)
        for t in np.arange(1000.0, 1600.0, 10.0) + (0.7 * k if staggered else 0.0):
            if staggered or rng.random() > 0.15:
                o = sc.sighting(orbit, *site, float(t), sensor, rng, f"g{k}-{t:.1f}")
                observations.append(o)
                truth[o.id] = k
    tracklets = pure_cascade_tracklets(observations, truth)
    assert sum(len(t.observations) for t in tracklets) == len(observations)


# Four members of a train in one plane, 8, 11 and 14 degrees apart (a Starlink element set of the
# launch above, raised to 550 km with a settled drag term, each member the one before it delayed),
# seen over two passes a revolution apart from three sites in six-shot tracklets at one arcsecond,
# one every two minutes per site. Grouping joins tracklets of different members in its spans
# and leaves most of the rest ungrouped, since each tracklet finds partners in every member: no
# span holds one member's tracklets. Each member is recovered in one candidate across both passes
# (its orbit flown numerically misses the sgp4 truth a revolution later by a few km, several times
# the noise), no candidate joins two of them, and nearly every detection is placed; so is a lone
# member.
TRAIN_PLANE = ("1 48553U 21041A   21149.58335648  .00001000  00000-0  10000-3 0  9993",
               "2 48553  53.0359  53.4596 0001430  80.9954 263.0331 15.05220958  1791")
TRAIN_SITES = [(37.2, -5.6), (28.3, -16.5), (48.0, 11.0)]


@pytest.mark.parametrize("lags", [[0.0, 8.0, 19.0, 33.0], [0.0]])
def test_members_of_a_same_plane_train_seen_over_two_passes_are_each_recovered(lags):
    period = 86400.0 / 15.05220958
    rng = np.random.default_rng(1)
    observations, truth = [], {}
    for m, degrees in enumerate(lags):
        orbit = sc.Orbit(*TRAIN_PLANE, lag=period * degrees / 360.0)
        for k, site in enumerate(TRAIN_SITES):
            for o in sc.tracklets(orbit, [site], sc.sensor(f"site{k}", ARCSECOND), 74800.0 + 40.0 * k, 82500.0, 120.0,
                                  6, 10.0, rng):
                o.id = f"m{m}-{k}{o.id[1:]}"
                observations.append(o)
                truth[o.id] = f"m{m}"
    report = UCTCandidateGenerator().generate(observations)
    recovered, false = score(report, truth)
    assert recovered == {f"m{m}" for m in range(len(lags))}
    assert false == 0
    assert len(report.candidates) == len(lags)
    assert len(report.unassociated_observation_ids) <= 0.05 * len(observations)


# SpaceBEE-44 and -56 (47466 and 47468, 2021-05-29 catalogue), flown together 2.6 km apart, and the
# tandem pair above 3.1 km apart, each through one pass over Kwajalein's radar (0.02 deg, 25 m,
# every 10 s). Away from the closest approach their ranges differ by hundreds of range sigma; near
# it they cross, and the two lie only 10 to 20 angle sigma apart across the line of sight, where a
# curve through a track's last four detections, carried one step on, admits either. Each object is
# recovered in a candidate of its own and no candidate joins the two (old code: no candidate of
# the SpaceBEEs, and one of the tandem pair).
SPACEBEE_PAIR = [("1 47466U 21006BF  21149.35926131  .00002599  00000-0  15393-3 0  9992",
                  "2 47466  97.4885 210.7152 0007702 163.2037 196.9450 15.12267607 19153"),
                 ("1 47468U 21006BH  21149.42542889  .00002401  00000-0  14252-3 0  9991",
                  "2 47468  97.4887 210.7835 0007770 163.0365 197.1127 15.12246335 19162")]


@pytest.mark.parametrize("pair, start, end", [(SPACEBEE_PAIR, -17190.0, -16830.0), (TANDEM, 11880.0, 12270.0)])
def test_a_radar_pass_of_a_close_pair_whose_ranges_cross_gives_a_candidate_of_each(pair, start, end):
    looks = [((9.4, 167.5), sc.sensor("kwajalein", math.radians(0.02), 0.025), start, end)]
    observations, truth = pair_sightings(pair, looks)
    report = UCTCandidateGenerator().generate(observations)
    recovered, false = score(report, truth)
    assert recovered == {lines[0][2:7] for lines in pair}
    assert false == 0
    assert len(report.candidates) == 2
