#!/usr/bin/env python3
"""UCTCandidateGenerator.generate on a one-day synthetic corpus of 50 objects observed every minute
by four stations with one-arcsecond optical sensors (angles only), on one worker and on all cores
(each in a fresh interpreter, since the pool is sized once): the wall time of the call and the
stage durations of its diagnostics.

The population is split over LEO, MEO and GEO (GEO and MEO are seen for hours at a time, LEO in
short passes) and delivered unlabelled, with no a-priori catalogue unless `catalogued` objects are
given (the first ids in sorted order), which turns on the pre-filter and the post-check.

Grouping dominates. The default profile scores every pair of tracklets with particle clouds: on a
three-hour slice of this corpus (1654 tracklets) it took 264 s on eight workers of a shared machine, so a day (about
13,000 tracklets, 64 times the pairs) is out of reach of a bench; the day runs with the grouping
behind the sky-rate-time blocking scope (`blocking` sky_rate_time, the default here), and `none`
gives the unblocked default profile for shorter windows. No peer library does this; the figures
stand alone.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/uct_generate_bench.py [objects=50] [window_s=86400] [blocking=sky_rate_time]
                                        [catalogued=0] [threads=1,0]
"""
import os
import subprocess
import sys
import textwrap

DRIVER = textwrap.dedent("""
    import sys, time
    sys.path.insert(0, "tests/python")
    import _uct_corpus as uc
    uc.use_sun_and_moon()
    import tarvelo
    tarvelo.set_thread_count({threads})
    from tarvelo.enums import UCTPairBlocking
    from tarvelo.estimation import UCTCandidateGenerator, UCTCandidateGroupingConfig
    corpus = uc.bench_corpus({objects}, {window})
    observations = uc.angles_only(corpus.observations)
    generator = UCTCandidateGenerator()
    if "{blocking}" == "sky_rate_time":
        grouping = UCTCandidateGroupingConfig.default().with_blocking(UCTPairBlocking.sky_rate_time())
        generator = generator.with_candidate_grouping_config(grouping)
    if {catalogued}:
        ids = sorted(set(corpus.get_truth_object(o.id) for o in observations))
        generator = generator.with_a_priori_satellites(uc.catalogue(ids[:{catalogued}]))
    t0 = time.perf_counter()
    report = generator.generate(observations)
    wall = time.perf_counter() - t0
    d = report.diagnostics
    print("observations", len(observations))
    print("threads", tarvelo.get_thread_count())
    print("tracklets", d.tracklet_count)
    print("spans", d.candidate_span_count)
    print("candidates", len(report))
    print("unassociated", len(report.unassociated_observation_ids))
    print("catalogue_claims", len(report.catalog_associated_observations))
    for stage in ["catalog_prefilter", "tracklet_formation", "tracklet_fitting", "candidate_grouping",
                  "hypothesis_generation", "refinement", "expansion", "catalog_postcheck"]:
        print(stage, f"{{getattr(d, stage + '_duration').in_seconds():.3f}}")
    print("wall", f"{{wall:.3f}}")
""")


def main():
    args = sys.argv[1:] + [None] * 5
    objects = int(args[0] or 50)
    window = float(args[1] or 86400.0)
    blocking = args[2] or "sky_rate_time"
    catalogued = int(args[3] or 0)
    threads = [int(t) for t in (args[4] or "1,0").split(",")]
    for count in threads:
        script = DRIVER.format(threads=count, objects=objects, window=window, blocking=blocking,
                               catalogued=catalogued)
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=dict(os.environ),
                             check=True).stdout
        print(f"workers={count or 'all'} objects={objects} window={window}s blocking={blocking} "
              f"catalogued={catalogued}: " + " ".join("=".join(line.split()) for line in out.splitlines()),
              flush=True)


if __name__ == "__main__":
    main()
