#!/usr/bin/env python3
"""The pair-scoring stage of the UCT candidate generator's grouping, alone: the corpus of
bench/uct_generate_bench.py (objects split over LEO, MEO and GEO, four stations with one-arcsecond
optical sensors, angles only) formed into tracklets as the generator forms them (RegimeCascade,
three observations, five minutes), then grouped with the generator's built-in grouping profile
(ParticleMahalanobis, gate 16) behind the sky-rate-time scope, on one worker and on all cores
(each in a fresh interpreter, since the pool is sized once).

Reported: tracklets, pairs decided (compatible plus incompatible, densification included), the
wall times of the evidence, scoring and assembly stages (assembly scores the pairs of
densification) and of the whole grouping, pair_ms = (scoring + assembly) per decided pair in
milliseconds of wall time (on one worker, the CPU cost of a pair), and a digest of the spans (ids,
scores, members), ungrouped ids and pair counts, which must change neither with the worker count
nor with the scorer's implementation.

Figures on an 8-core machine shared with other virtual machines (so single runs vary by 10-25 %),
"before" being the exhaustive closest-pair walk of every pair the prefilter passes; the digests
were identical throughout:
- 20 objects, 1 h (270 tracklets, 5,688 decided pairs), 1 worker, the least of 15 interleaved runs
  each: pair_ms 0.927 before, 0.348 now (2.7x). Most of what is left is carrying one cloud of
  about 256 hypotheses to the other's epoch for each pair, about 1 us a hypothesis.
- 20 objects, 4 h (51,884 decided pairs), 1 worker: pair_ms 2.345 before, 0.465 now (5.0x).
- 50 objects, 6 h (3,206 tracklets, 270,487 decided pairs), 1 worker: grouping 705.1 s before
  (pair_ms 2.597), 137.1 s now (pair_ms 0.499): 5.2x. On 8 workers: 87.4 s before, 17.6 s now
  (5.0x; 7.8 times the one-worker speed).
The longer the window, the more hypothesis pairs pass the prefilter and the more the pruned search
saves: pairs are solved in order of a lower bound of d2 and the search stops once none can win,
and a pair whose position share of d2 already exceeds the gate is not solved at all.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/uct_grouping_scoring_bench.py [objects=20] [window_s=3600] [threads=1,0]
"""
import os
import subprocess
import sys
import textwrap

DRIVER = textwrap.dedent("""
    import hashlib, sys, time
    sys.path.insert(0, "tests/python")
    import _uct_corpus as uc
    uc.use_sun_and_moon()
    import tarvelo
    tarvelo.set_thread_count({threads})
    from tarvelo.elements import Tracklet
    from tarvelo.enums import TrackletFormation, UCTPairBlocking
    from tarvelo.estimation import TrackletFormationConfig, UCTCandidateGroupingConfig
    from tarvelo.time import TimeSpan
    observations = uc.angles_only(uc.bench_corpus({objects}, {window}).observations)
    formation = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(300))
    tracklets = Tracklet.get_formation_report(observations, config=formation).tracklets
    config = UCTCandidateGroupingConfig.default().with_blocking(UCTPairBlocking.sky_rate_time())
    t0 = time.perf_counter()
    r = Tracklet.get_candidate_grouping_report(tracklets, config)
    wall = time.perf_counter() - t0
    digest = hashlib.sha256(repr((r.compatible_pair_count, r.incompatible_pair_count, r.cannot_judge_pair_count,
                                  [(s.id, s.score.hex(), list(s.tracklet_ids)) for s in r.spans],
                                  list(r.ungrouped_tracklet_ids))).encode()).hexdigest()[:16]
    decided = r.compatible_pair_count + r.incompatible_pair_count
    stages = r.stages
    print(tarvelo.get_thread_count(), len(tracklets), decided, f"{{stages.evidence.in_seconds():.3f}}",
          f"{{stages.scoring.in_seconds():.3f}}", f"{{stages.assembly.in_seconds():.3f}}", f"{{wall:.3f}}", digest)
""")


def main():
    args = sys.argv[1:] + [None] * 3
    objects = int(args[0] or 20)
    window = float(args[1] or 3600.0)
    threads = [int(t) for t in (args[2] or "1,0").split(",")]
    for count in threads:
        script = DRIVER.format(threads=count, objects=objects, window=window)
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=dict(os.environ),
                             check=True).stdout
        workers, tracklets, decided, evidence, scoring, assembly, wall, digest = out.split()
        per_pair = (float(scoring) + float(assembly)) * 1e3 / max(int(decided), 1)
        print(f"workers={workers} objects={objects} window={window}s: tracklets={tracklets} decided_pairs={decided} "
              f"evidence={evidence}s scoring={scoring}s assembly={assembly}s grouping_wall={wall}s "
              f"pair_ms={per_pair:.4f} digest={digest}", flush=True)


if __name__ == "__main__":
    main()
