#!/usr/bin/env python3
"""BatchSGP4 on the CPU against the `sgp4` package's SatrecArray and heyoka's SGP4.

Synthesises a catalogue by perturbing the verification element sets (tests/data/sgp4),
about 85 % near-earth and 15 % deep space, all with epochs within two days of
2006-06-25, and propagates every satellite over a one-minute grid of one day.
Each library runs on the same elements and the same epochs, single-threaded and
on all cores (SatrecArray is single-threaded only), and reports seconds and
nanoseconds per state; for tarvelo also the process CPU seconds, which show
the work added by parallel execution independently of how busy the host is.

Run from the repository root: python3 bench/sgp4_batch_bench.py [satellites] [epochs]
It builds the bench programs (bench/CMakeLists.txt) in build/bench, Release.
"""
import os
import random
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
from sgp4.api import WGS72, Satrec, SatrecArray

root = Path(__file__).resolve().parent.parent
build = root / "build" / "bench"
satellites = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
epochs = int(sys.argv[2]) if len(sys.argv) > 2 else 1440
cores = os.cpu_count()


def verification_sets():
    line1 = None
    for line in (root / "tests/data/sgp4/SGP4-VER.TLE").read_text().splitlines():
        if line.startswith("1 "):
            line1 = line
        elif line.startswith("2 "):
            yield Satrec.twoline2rv(line1, line[:69], WGS72)


def catalogue():
    rng = random.Random(20060625)
    base_epoch = 20629.0  # 2006-06-25 0h, days since 1949 Dec 31
    sources = list(verification_sets())
    near = [s for s in sources if 2 * np.pi / s.no_kozai < 225]
    deep = [s for s in sources if 2 * np.pi / s.no_kozai >= 225]
    out = []
    while len(out) < satellites:
        src = rng.choice(near) if rng.random() < 0.85 else rng.choice(deep)
        epoch = base_epoch + rng.uniform(-2.0, 0.0)
        fields = (epoch, src.bstar, src.ndot, src.nddot, min(0.99, src.ecco * rng.uniform(0.95, 1.05)),
                  rng.uniform(0, 2 * np.pi), src.inclo, rng.uniform(0, 2 * np.pi),
                  src.no_kozai * rng.uniform(0.995, 1.005), rng.uniform(0, 2 * np.pi))
        sat = Satrec()
        sat.sgp4init(WGS72, "a", 1, *fields)
        end_jd = 2433281.5 + base_epoch + epochs / 1440.0
        if sat.error or any(sat.sgp4(jd, 0.0)[0] for jd in (sat.jdsatepoch + sat.jdsatepochF, end_jd)):
            continue
        out.append((fields, sat))
    return out


def build_driver():
    subprocess.run(["cmake", "-S", str(root / "bench"), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", str(build), "-j4", "sgp4_batch_bench"], check=True, stdout=subprocess.DEVNULL)
    return build / "sgp4_batch_bench"


def best_of(fn, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    exe = build_driver()
    cat = catalogue()
    path = build / "catalogue.txt"
    path.write_text("".join(" ".join(repr(v) for v in fields) + "\n" for fields, _ in cat))
    sats = [s for _, s in cat]
    n_states = satellites * epochs
    grid_jd = 2433281.5 + 20629.0 + np.arange(epochs) / 1440.0
    rows = []
    cpu = {}

    for threads in (1, 0):
        out = subprocess.run([str(exe), str(path), str(threads), str(epochs)], check=True, capture_output=True,
                             text=True).stdout
        fields = dict(item.split("=") for item in out.split())
        rows.append((f"tarvelo BatchSGP4 ({fields['threads']} threads)", int(fields["threads"]),
                     float(fields["seconds"])))
        cpu[threads] = float(fields["cpu"])

    array = SatrecArray(sats)
    jd = np.floor(grid_jd)
    fr = grid_jd - jd
    rows.append(("sgp4 SatrecArray (1 thread)", 1, best_of(lambda: array.sgp4(jd, fr))))
    del array

    try:
        import heyoka as hy
    except ImportError:
        print("heyoka is not installed: skipped")
    else:
        prop = hy.model.sgp4_propagator(sats)
        dates = np.zeros((epochs, satellites), dtype=prop.jdtype)
        dates["jd"] = jd[:, None]
        dates["frac"] = fr[:, None]
        out = np.empty((epochs, prop.nouts, satellites))
        prop(dates, out=out)  # compile and warm up
        for threads in (1, cores):
            hy.set_nthreads(threads)
            rows.append((f"heyoka sgp4_propagator ({threads} threads)", threads,
                         best_of(lambda: prop(dates, out=out))))
        hy.set_nthreads(0)

    print(f"{satellites} satellites x {epochs} epochs = {n_states} states, {cores} cores")
    print(f"{'library':44} {'seconds':>9} {'ns/state':>9} {'ns/state/core':>14}")
    for name, threads, seconds in rows:
        per_state = seconds / n_states * 1e9
        print(f"{name:44} {seconds:9.3f} {per_state:9.1f} {per_state * threads:14.1f}")
    single = rows[0][2]
    parallel = rows[1]
    print(f"tarvelo parallel efficiency on {parallel[1]} threads: {single / (parallel[2] * parallel[1]):.0%} of wall time; "
          f"CPU seconds {cpu[1]:.2f} on 1 thread, {cpu[0]:.2f} on {parallel[1]} "
          f"({cpu[0] / parallel[2]:.1f} cores busy: on a shared host the wall time reflects the cores it got)")


if __name__ == "__main__":
    main()
