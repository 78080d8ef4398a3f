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

Figures on a shared 8-core machine under a load of 20 to 35 from other builds (so the 8-worker
runs get far fewer than 8 cores), before and after the closest-pair search was pruned by a lower
bound and pair scoring was cut into 32 chunks per worker; the digests were identical:
- 20 objects, 1 h (270 tracklets, 5,688 decided pairs), three interleaved runs each: 1 worker
  pair_ms 1.23 / 1.37 / 1.49 before, 0.48 / 0.59 / 0.65 after (2.4x), grouping 7.2-8.9 s before,
  3.0-4.0 s after; 8 workers pair_ms 1.05-1.44 before, 0.45-0.56 after, grouping 6.2-8.5 s before,
  2.8-3.4 s after.
- 50 objects, 4 h (2,185 tracklets, 150,454 decided pairs), 8 workers: grouping 595.6 s before
  (scoring 162.2 s, about 3.9 ms of wall per pair with assembly), 202.2 s after (scoring 102.0 s,
  assembly 96.1 s, 1.32 ms per pair): 2.9x.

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
