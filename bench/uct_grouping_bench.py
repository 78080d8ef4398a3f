#!/usr/bin/env python3
"""Batch candidate grouping of a day-scale synthetic corpus under the measurement_first profile,
without blocking and behind the SkyRateTime scope: pairs scored and wall time of each, on one
worker and on all cores (each in a fresh interpreter, since the pool is sized once).

The corpus: GEO and MEO objects seen every minute for a day by three stations with
one-arcsecond noise, formed into tracklets of at most ten minutes (labelled delivery). Pairs
scored are the compatible plus incompatible verdicts plus the scorer's own abstentions; the
blocked run reports the pairs it withheld as cannot-judge, so its scored count is
n(n-1)/2 minus what blocking withheld, read from the scoring stage's pair list length.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/uct_grouping_bench.py [objects]
"""
import os
import subprocess
import sys
import textwrap

DRIVER = textwrap.dedent("""
    import math, os, shutil, sys, tempfile, time
    sys.path.insert(0, "tests/python")
    import _fixture_data
    _fixture_data.install()
    private = tempfile.mkdtemp()
    for name in os.listdir(os.environ["TARVELO_DATA_DIR"]):
        shutil.copy(os.path.join(os.environ["TARVELO_DATA_DIR"], name), private)
    for name in ["sun.441", "moon.441"]:
        shutil.copy(_fixture_data.DATA / "sun_moon" / name, private)
    os.environ["TARVELO_DATA_DIR"] = private
    import tarvelo
    tarvelo.set_thread_count({threads})
    from tarvelo import bodies, elements
    from tarvelo.elements import Tracklet
    from tarvelo.enums import OrbitRegime, TimeSystem, TrackletFormation, UCTPairBlocking
    from tarvelo.estimation import TrackletFormationConfig, UCTCandidateGroupingConfig
    from tarvelo.time import ModifiedJulianDate, TimeSpan
    stations = []
    for k, (lat, lon) in enumerate([(33.8, -106.7), (20.7, -156.3), (-7.3, 72.4)]):
        st = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.1))
        st.add_sensor(bodies.Sensor(4.848136811095359e-6).with_id(f"site{{k}}"))
        stations.append(st)
    population = [bodies.RegimePopulation(OrbitRegime.GEO, {objects} // 2),
                  bodies.RegimePopulation(OrbitRegime.MEO, {objects} - {objects} // 2)]
    config = bodies.SyntheticCorpusConfig(population, ModifiedJulianDate(57768, 0, TimeSystem.UTC),
                                          TimeSpan.from_seconds(86400), TimeSpan.from_seconds(60), 5)
    corpus = bodies.SyntheticCorpus.generate(config, stations)
    formation = TrackletFormationConfig(TrackletFormation.default(), 3, TimeSpan.from_seconds(600))
    tracklets = Tracklet.get_formation_report(corpus.labeled_observations, config=formation).tracklets
    n = len(tracklets)
    plain = UCTCandidateGroupingConfig.measurement_first()
    for name, cfg in [("unblocked", plain), ("sky_rate_time", plain.with_blocking(UCTPairBlocking.sky_rate_time()))]:
        Tracklet.get_candidate_grouping_report(tracklets[:50], cfg)
        t0 = time.perf_counter()
        r = Tracklet.get_candidate_grouping_report(tracklets, cfg)
        wall = time.perf_counter() - t0
        print(name, n, r.compatible_pair_count + r.incompatible_pair_count, r.cannot_judge_pair_count,
              len(r), f"{{wall:.3f}}", f"{{r.stages.scoring.in_seconds():.3f}}", flush=True)
""")


def main():
    objects = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    for threads in (1, 0):
        out = subprocess.run([sys.executable, "-c", DRIVER.format(threads=threads, objects=objects)],
                             capture_output=True, text=True, env=dict(os.environ), check=True).stdout
        for line in out.splitlines():
            name, n, decided, cannot, spans, wall, scoring = line.split()
            total = int(n) * (int(n) - 1) // 2
            print(f"threads={threads or 'all'} {name}: tracklets={n} pairs={total} decided={decided} "
                  f"cannot_judge={cannot} spans={spans} wall={wall}s scoring={scoring}s")


if __name__ == "__main__":
    main()
