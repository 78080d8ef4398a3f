"""Long calls (screening, caching, scheduling) report their progress and stop on an interrupt, leaving
their objects usable."""
import functools
import math
import os
import shutil
from pathlib import Path

import pytest

import _fixture_data
from _interrupts import seconds_to_stop
from _filter_scenario import sun_and_moon  # noqa: F401
from tarvelo import bodies, catalogs, elements, events
from tarvelo.enums import SensorOptimizer, SensorTaskType, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
SUBSET = Path(__file__).resolve().parents[1] / "data" / "constellation" / "screening_subset.txt"
GROUPED_OBJECTS, GROUPED_HOURS = 12, 12  # per regime; hours seen
# The interrupted grouping's: four times the objects, sixteen times the pairs. One grouping of them runs
# seconds even on eight idle cores, so a grouping deaf to Ctrl-C would end long after the bound.
INTERRUPTED_GROUPED_OBJECTS = 48


def subset():
    return bodies.Constellation.from_tle_catalog(catalogs.TLECatalog.from_tle_file(str(SUBSET)))


def window(days):
    c = subset()
    start = max(c[key].tle.epoch for key in c.keys())
    return c, start, start + TimeSpan.from_seconds(86400.0 * days)


def vs_one(c, start, end):
    # Uncached members are propagated pair by pair against VANGUARD 1, whose eccentric orbit
    # crosses every shell: seconds of work in many small items.
    return c.get_ca_report_vs_one(c["5"], start, end, 10.0)


def progress_records(run_fresh, interval, calls, label):
    """The progress records of the long calls named `label`, run by `calls` (lines with this module as `t`)
    in a fresh interpreter: the bridge keeps each logger's level from its first record."""
    out = run_fresh(f"""
        import logging, os, sys
        os.environ["TARVELO_PROGRESS_INTERVAL"] = "{interval}"
        logging.basicConfig(level=logging.INFO, stream=sys.stdout, format="%(name)s|%(message)s")
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        import test_long_calls as t
    """ + calls)
    progress = [line.split("|", 1)[1] for line in out.splitlines() if line.startswith(f"tarvelo.parallel|{label}")]
    assert progress, out
    return progress


def test_a_long_call_logs_its_progress(run_fresh):
    progress = progress_records(run_fresh, 0.05, """
        c, start, end = t.window(10)
        t.vs_one(c, start, end)
    """, "Constellation.")
    assert all(m.startswith("Constellation.get_ca_report_vs_one: ") and "% done, " in m and "s elapsed" in m
               for m in progress), progress
    assert any("remaining" in m for m in progress), progress


def many_members(c, count):
    """`count` members cycled from `c`'s (the first of each keeps its key): work spread over many members."""
    keys = c.keys()
    out = bodies.Constellation()
    for k in range(count):
        key = keys[k % len(keys)]
        out[key if k < len(keys) else f"{key}/{k}"] = c[key]
    return out


def cached_members(count):
    """`count` members cached over a day inside the fixture Earth-orientation tables (those that fail are dropped):
    the calls on them go straight to their per-site or per-member work."""
    c = many_members(subset(), count)
    start = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    end = start + TimeSpan.from_seconds(86400.0)
    c.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0), purge_on_fail=True)
    return c, start, end


TWO_SITES = [elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.0) for lat, lon in [(-30, 0), (40, 20)]]


def site_sensor():
    s = bodies.Sensor()
    s.constraints = bodies.SensorConstraints(minimum_earth_angle=math.radians(100.0))
    return s


# Two sites against thousands of members: the pool has a few items, each of seconds, or one chunk of members per
# worker, so a call that looks for an interrupt only between items would end long after the bound.
SITE_CALLS = {
    "coverage-grid": lambda c, start, end: c.get_coverage_grid(site_sensor(), TWO_SITES, start, end,
                                                               TimeSpan.from_seconds(60.0)),
    "placement": lambda c, start, end: c.optimize_sensor_locations([site_sensor()], TWO_SITES, start, end,
                                                                   TimeSpan.from_seconds(60.0)),
    "horizon-access": lambda c, start, end: c.get_horizon_access_report(TWO_SITES, start, end, math.radians(10.0),
                                                                        TimeSpan.from_seconds(60.0)),
}


def flown_member_and_grid(count):
    """One member flown by the integrator from a state (so each site's scan propagates for milliseconds) and
    `count` sites spread over the globe, over an hour: the work lies in one member's loop over the sites, so a
    call that looks for an interrupt only between members ends seconds after the bound."""
    for name in ("sun.441", "moon.441"):  # the default force model of a Cartesian satellite reads them
        shutil.copy(_fixture_data.SUN_MOON / name, _fixture_data.install() / name)
    start = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    c = subset()
    flown = bodies.Constellation()
    flown["flown"] = bodies.Satellite().with_id("flown").with_cartesian_state(c[c.keys()[1]].get_state_at_epoch(start))
    sites = [elements.GeodeticPosition(math.radians(-89.5 + 1.79 * (k % 100)), math.radians(-180.0 + 3.6 * (k // 100)),
                                       0.0) for k in range(count)]
    return flown, sites, start, start + TimeSpan.from_seconds(3600.0)


def one_member_and_degree_grid():
    """One catalogue member propagated by SGP4 and the 64,800 sites of a one-degree grid over 12 hours: laying the
    sites on the time grid and scanning them take seconds each, all for the one member, so a call that looks for an
    interrupt only between members ends seconds after the bound."""
    c = subset()
    one = bodies.Constellation()
    one["one"] = c[c.keys()[1]]
    sites = [elements.GeodeticPosition(math.radians(-89.5 + lat), math.radians(-179.5 + lon), 0.0)
             for lat in range(180) for lon in range(360)]
    start = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    return one, sites, start, start + TimeSpan.from_seconds(12 * 3600.0)


def interrupted(call):
    """How long `call` ran on after an interrupt 0.3 s into it; the constellation is as before and still serves."""
    if call == "plot-data":
        # Inside the fixture Earth-orientation tables, which the plot's geodetic rows read: outside them every
        # member fails at once and the call ends before the interrupt.
        c = many_members(subset(), 3000)
        start = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
        end = start + TimeSpan.from_seconds(2 * 86400.0)
        run = functools.partial(c.get_plot_data, start, end, TimeSpan.from_seconds(60.0))
    elif call in ("horizon-grid", "satellite-horizon-grid"):
        c, sites, start, end = flown_member_and_grid(10000)
        target = c if call == "horizon-grid" else c["flown"]
        run = functools.partial(target.get_horizon_access_report, sites, start, end, math.radians(10.0),
                                TimeSpan.from_seconds(60.0))
    elif call in ("horizon-degree-grid", "satellite-horizon-degree-grid"):
        c, sites, start, end = one_member_and_degree_grid()
        target = c if call == "horizon-degree-grid" else c["one"]
        run = functools.partial(target.get_horizon_access_report, sites, start, end, math.radians(10.0),
                                TimeSpan.from_seconds(60.0))
    elif call in SITE_CALLS:
        c, start, end = cached_members(3000)
        run = functools.partial(SITE_CALLS[call], c, start, end)
    elif call == "close-approach":
        # Uncached, sampled every minute over the whole window before the minimum is taken.
        c, start, end = window(2000)
        run = functools.partial(c["5"].get_close_approach, c[c.keys()[1]], start, end, 10.0)
    else:
        c, start, end = window(120)
        run = (functools.partial(vs_one, c, start, end) if call == "screen"
               else functools.partial(c.cache_ephemeris, start, end, TimeSpan.from_seconds(10.0)))
    before = (c.ephemeris_cache_start, c.ephemeris_cache_end, len(c))
    stopped = seconds_to_stop(run, from_child=call.endswith("degree-grid"))
    assert (c.ephemeris_cache_start, c.ephemeris_cache_end, len(c)) == before
    if "horizon" in call and call.endswith("grid"):
        short = c.get_horizon_access_report(TWO_SITES, start, start + TimeSpan.from_seconds(600.0), 0.0,
                                            TimeSpan.from_seconds(0.0))
    else:
        short = vs_one(c, start, start + TimeSpan.from_seconds(600.0))
    assert short.start == start
    return stopped


# Each runs in a fresh interpreter whose loggers are first used at `level`: a record forwarded to
# Python's logging on the calling thread once ran the interrupt's handler there and dropped its
# KeyboardInterrupt as a failing log handler's error.
@pytest.mark.parametrize("call, level", [("screen", "WARNING"), ("cache", "WARNING"), ("cache", "INFO"),
                                         ("plot-data", "INFO"), ("plot-data", "WARNING"),
                                         ("close-approach", "WARNING"), ("coverage-grid", "WARNING"),
                                         ("placement", "INFO"), ("horizon-access", "WARNING"),
                                         ("horizon-grid", "WARNING"), ("satellite-horizon-grid", "WARNING"),
                                         ("horizon-degree-grid", "WARNING"),
                                         ("satellite-horizon-degree-grid", "WARNING")])
def test_an_interrupt_stops_a_long_call_within_a_second(run_fresh, call, level):
    out = run_fresh(f"""
        import logging, sys
        logging.basicConfig(level=logging.{level})
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        import test_long_calls as t
        print(t.interrupted({call!r}))
    """)
    assert float(out.split()[-1]) < 1.0, out


def test_an_interrupt_met_while_a_record_is_logged_reaches_the_caller(run_fresh):
    # A log handler on the calling thread meets the interrupt, as a Ctrl-C arriving while a record
    # is logged does: the call raises it rather than dropping it as a failing handler's error.
    out = run_fresh(f"""
        import logging, signal, sys
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        import test_long_calls as t

        class Interrupting(logging.Handler):
            def emit(self, record):
                signal.raise_signal(signal.SIGINT)

        logging.getLogger("tarvelo").addHandler(Interrupting())
        logging.getLogger("tarvelo").setLevel(logging.INFO)
        try:
            t.subset()
            print("returned")
        except KeyboardInterrupt:
            print("interrupted")
    """)
    assert out.split()[-1] == "interrupted", out


def schedule_call(hours, optimizer):
    """Hourly Samples of every subset object (epochs moved into the fixture Earth-orientation
    tables) from two sensors at one site over `hours`: the network, the requests, the horizon and
    the options. The constraint-programming search over a day's thousand soft looks runs for minutes."""
    from test_events_scheduling import ROWS, T0, moved
    sats = [bodies.Satellite.from_tle(elements.TLE(*moved(ROWS[i + 1], ROWS[i + 2]))) for i in range(0, len(ROWS), 3)]
    start, end = T0, T0 + TimeSpan.from_seconds(3600.0 * hours)
    station = bodies.GroundStation(elements.GeodeticPosition(math.radians(40.0), math.radians(-105.3), 1.6))
    for k in range(2):
        sensor = bodies.Sensor().with_id(f"radar-{k}")
        sensor.constraints = bodies.SensorConstraints(minimum_earth_angle=math.radians(100.0))
        sensor.steering_constraints = bodies.SensorSteeringConstraints(slew_rate=math.radians(2.0), settle_time=10.0)
        station.add_sensor(sensor)
    net = bodies.SensorNetwork()
    net.add_ground_station(station)
    hourly = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(3600.0))
    requests = [events.SensorTaskRequest(sat, 5, [hourly]) for sat in sats]
    options = events.SensorSchedulingOptions(optimizer=getattr(SensorOptimizer, optimizer))
    return net, requests, start, end, options


def test_a_schedule_logs_its_progress(run_fresh):
    progress = progress_records(run_fresh, 0.001, """
        net, requests, start, end, options = t.schedule_call(6, "Greedy")
        net.schedule(requests, start, end, options)
    """, "SensorNetwork.")
    assert all(m.startswith("SensorNetwork.schedule: ") and "% done, " in m for m in progress), progress


def test_an_interrupt_stops_a_schedule_within_a_second():
    net, requests, start, end, options = schedule_call(24, "ConstraintProgramming")
    context = net.prepare_scheduling_context(requests, start, end)
    assert seconds_to_stop(lambda: net.schedule_with_context(context, requests, options)) < 1.0
    # The context still serves.
    assert net.schedule_with_context(context, requests[:2], events.SensorSchedulingOptions()).scheduled_tasks


def revisit_interrupted():
    """How long a day's schedule of a 1 s Dwell revisited every second ran on after an interrupt a second into it,
    past its first placements: 86,400 occurrences of each of four targets, nearly all of them finding no room
    (one target alone is scheduled within the second, four take seconds). The network still schedules afterwards."""
    from test_events_scheduling import LINES, T0, network
    second = TimeSpan.from_seconds(1.0)
    requests = [events.SensorTaskRequest(bodies.Satellite.from_tle(elements.TLE(*line)), 1,
                                         [SensorTaskType.Dwell(second, second)]) for line in LINES[:4]]
    net, options = network(), events.SensorSchedulingOptions()
    stopped = seconds_to_stop(lambda: net.schedule(requests, T0, T0 + TimeSpan.from_seconds(86400.0), options), 1.0)
    assert net.schedule(requests, T0, T0 + TimeSpan.from_seconds(60.0), options).horizon[0] == T0
    return stopped


def test_an_interrupt_stops_a_fine_revisit_within_a_second(run_fresh):
    out = run_fresh(f"""
        import sys
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        import test_long_calls as t
        print(t.revisit_interrupted())
    """)
    assert float(out.split()[-1]) < 1.0, out


@functools.cache
def _observations():
    # Observations days apart: every step flies the state, its sigma points or its particles for
    # days, which takes seconds. Made once, inside the first test that needs them.
    import _filter_scenario as scenario

    return scenario.observations(3, 10 * 86400.0)


@functools.cache
def _tracklets(objects=GROUPED_OBJECTS):
    """Tracklets of `objects` GEO and as many MEO objects seen every minute for hours from two sites: the
    default (unblocked) grouping scores every pair of them."""
    from tarvelo.enums import OrbitRegime, TimeSystem, TrackletFormation
    from tarvelo.estimation import TrackletFormationConfig
    from tarvelo.time import ModifiedJulianDate

    stations = []
    for k, (lat, lon) in enumerate([(33.8, -106.7), (20.7, -156.3)]):
        station = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.1))
        station.add_sensor(bodies.Sensor(4.848136811095359e-6).with_id(f"site{k}"))
        stations.append(station)
    population = [bodies.RegimePopulation(OrbitRegime.GEO, objects), bodies.RegimePopulation(OrbitRegime.MEO, objects)]
    config = bodies.SyntheticCorpusConfig(population, ModifiedJulianDate(57768, 0, TimeSystem.UTC),
                                          TimeSpan.from_seconds(GROUPED_HOURS * 3600.0), TimeSpan.from_seconds(60), 5)
    corpus = bodies.SyntheticCorpus.generate(config, stations)
    formation = TrackletFormationConfig(TrackletFormation.default(), 3, TimeSpan.from_seconds(600))
    return elements.Tracklet.get_formation_report(corpus.labeled_observations, config=formation).tracklets


def group(tracklets):
    from tarvelo.estimation import UCTCandidateGroupingConfig

    return elements.Tracklet.get_candidate_grouping_report(tracklets, UCTCandidateGroupingConfig.default())


def test_candidate_grouping_logs_its_progress(run_fresh):
    # The module's import installs the bare tables; the corpus needs the Sun and Moon beside them.
    progress = progress_records(run_fresh, 0.05, f"""
        os.environ["TARVELO_DATA_DIR"] = {os.environ["TARVELO_DATA_DIR"]!r}
        t.group(t._tracklets())
    """, "Tracklet.")
    assert all(m.startswith("Tracklet.get_candidate_grouping_report: ") and "% done, " in m for m in progress), \
        progress
    assert any("remaining" in m for m in progress), progress


def _subject(name):
    """(object, the call, what must read as before it)"""
    import _filter_scenario as scenario
    from tarvelo import estimation
    from tarvelo.enums import PcSampleMotion

    if name == "ppt3-sweep":
        from test_propagation_ppt3 import far_sweep
        return far_sweep()
    prior = scenario.a_priori()
    if name in ("ekf", "ukf"):
        kind = estimation.ExtendedKalmanFilter if name == "ekf" else estimation.UnscentedKalmanFilter
        return kind(_observations(), prior), lambda f: f.solve(), lambda f: (f.epoch, f.accepted_observation_ids)
    if name.startswith("particle"):
        f = estimation.ParticleFilter(_observations(), prior)
        f.num_particles = 2000
        far = scenario.T0 + TimeSpan.from_seconds(20 * 86400.0)
        call = (lambda p: p.solve()) if name == "particle-solve" else (lambda p: p.advance_to_epoch(far))
        return f, call, lambda p: (p.epoch, p.effective_sample_size)
    if name == "batch-least-squares":
        fit = estimation.BatchLeastSquares(_observations(), prior)
        return fit, lambda b: b.solve(), lambda b: (b.iteration_count, b.weighted_rms)
    if name == "candidate-grouping":
        return _tracklets(INTERRUPTED_GROUPED_OBJECTS), group, lambda ts: [t.id for t in ts]
    a = scenario.TRUTH_STATE
    b = scenario.state_of((6878.05, 0.0, 0.02), (0.0, -7.0, 1.2), scenario.T0)
    cov = estimation.CovarianceMatrix([0.1] * 3 + [1e-4] * 3,
                                      scenario.CovarianceType.Inertial(scenario.ReferenceFrame.TEME))
    settings = events.MonteCarloPcSettings(samples=100_000_000, motion=PcSampleMotion.TwoBody)
    return (settings, lambda s: events.CloseApproachReport.get_monte_carlo_probability_of_collision(
        a, b, cov, cov, 10.0, 10.0, s), repr)


@pytest.mark.parametrize("name", ["ekf", "ukf", "particle-solve", "particle-advance", "batch-least-squares",
                                  "monte-carlo-pc", "candidate-grouping", "ppt3-sweep"])
def test_an_interrupt_stops_a_filter_or_fit_within_a_second(name):
    subject, call, state = _subject(name)
    before = state(subject)
    # Each call runs a second or more uninterrupted, so an interrupt seen only at its return fails.
    assert seconds_to_stop(lambda: call(subject)) < 0.5
    assert state(subject) == before


def test_horizon_access_over_a_degree_grid_keeps_memory_bounded(run_fresh):
    # Every site's states on the time grid at once took 120 bytes per site and step: 1.4 GB for these 64,800
    # sites over 3 hours, 11 GB over a day. Sites are scanned in bounded batches, so the peak stays near what the
    # windows themselves need (some 0.2 GB here, Python objects included).
    out = run_fresh(f"""
        import math, sys
        sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
        import test_long_calls as t
        from tarvelo.time import TimeSpan
        c, sites, start, _ = t.one_member_and_degree_grid()
        end = start + TimeSpan.from_seconds(3 * 3600.0)
        for target in (c["one"], c):
            assert target.get_horizon_access_report(sites, start, end, math.radians(10.0),
                                                    TimeSpan.from_seconds(60.0)).accesses
        # This process's own peak: ru_maxrss would carry over a large parent's from before the exec.
        print(next(line.split()[1] for line in open("/proc/self/status") if line.startswith("VmHWM:")))
    """)
    assert int(out.split()[-1]) < 1_000_000, out  # kB
