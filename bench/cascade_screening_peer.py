"""ESA's cascade on the objects of constellation_screening_bench, as a peer for its timings.

Usage: cascade_screening_peer.py <states file> <days> <threshold km> [threads (0: all)] [collisional step s]

The states file is the one constellation_screening_bench writes (each member's TEME state at the
window start, from our propagation). cascade then propagates them with its own dynamics over the
window, detecting conjunctions closer than the threshold, and this prints
"threads=<n> objects=<n> simulated=<n> removed=<n> days=<d> sim_s=<s> conjunctions=<n> pairs=<n>":
the objects read, those simulated (the others start inside the Earth or beyond 100,000 km), those
removed on reaching either, wall seconds of the simulation (set-up excluded), conjunction events
(cascade reports every local minimum below the threshold) and the distinct pairs among them.

cascade is a bench-only peer, installed apart from the project, e.g.
    python3 -m venv --system-site-packages /work/venv-cascade
    /work/venv-cascade/bin/pip install --no-deps esa-cascade==0.1.7
Its Python layer imports heyoka.py only to convert dynamics given as heyoka expressions; unless the
matching heyoka.py (3.0, not installable here) is present, a stand-in module lets it load (another
heyoka.py breaks its JIT), and the simulation keeps cascade's default Keplerian dynamics, in units
where mu = 1.
"""

import ctypes
import glob
import importlib.metadata
import importlib.util
import os
import sys
import time
import types

import numpy as np

MU = 398600.4418  # km^3/s^2
LENGTH = 6378.137  # km: the unit of length
TIME = (LENGTH**3 / MU) ** 0.5  # s: the unit of time, so that mu = 1
EARTH_RADIUS = 6378.137  # km
EXIT_RADIUS = 100000.0  # km


def import_cascade():
    try:
        matching = importlib.metadata.version("heyoka").startswith("3.0.")
    except importlib.metadata.PackageNotFoundError:
        matching = False
    if not matching:
        stand_in = types.ModuleType("heyoka")
        stand_in.expression = object
        sys.modules["heyoka"] = stand_in
        # heyoka.py would load SLEEF into the global namespace, where cascade's JIT-compiled
        # dynamics look up its vector functions: load the copy the cascade wheel bundles.
        origin = os.path.dirname(importlib.util.find_spec("cascade").origin)
        for library in glob.glob(os.path.join(origin, "..", "esa_cascade.libs", "libsleef*")):
            ctypes.CDLL(library, mode=ctypes.RTLD_GLOBAL)
    import cascade

    return cascade


def read_states(path):
    keys, rows = [], []
    with open(path) as f:
        for line in f:
            key, *values = line.split()
            keys.append(key)
            rows.append([float(v) for v in values])
    states = np.array(rows, dtype=float)
    finite = np.all(np.isfinite(states), axis=1)
    return [k for k, ok in zip(keys, finite) if ok], states[finite]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    path, days, threshold = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    threads = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    step = float(sys.argv[5]) if len(sys.argv) > 5 else 60.0
    csc = import_cascade()
    if threads > 0:
        csc.set_nthreads(threads)
    keys, states = read_states(path)

    # Objects inside the Earth or far outside near-Earth space (decayed or diverging element
    # sets) are left out, and those that reach either during the run are removed there, as
    # cascade's own examples do: their orbits would only stall the integration.
    radius = np.linalg.norm(states[:, :3], axis=1)
    kept = (radius > EARTH_RADIUS) & (radius < EXIT_RADIUS)
    ids = [k for k, ok in zip(keys, kept) if ok]
    # Point particles (size 0): no collisions stop the run, only conjunctions are recorded.
    state = np.zeros((len(ids), 7))
    state[:, :3] = states[kept, :3] / LENGTH
    state[:, 3:6] = states[kept, 3:6] / (LENGTH / TIME)
    sim = csc.sim(
        state,
        step / TIME,
        conj_thresh=threshold / LENGTH,
        reentry_radius=EARTH_RADIUS / LENGTH,
        exit_radius=EXIT_RADIUS / LENGTH,
    )

    end = days * 86400.0 / TIME
    pairs, events, removed, seen = set(), 0, 0, 0
    t0 = time.perf_counter()
    while True:
        outcome = sim.propagate_until(end)
        # Conjunction indices are those of the particles before any removal below.
        conjunctions = sim.conjunctions
        for i, j in zip(conjunctions["i"][seen:], conjunctions["j"][seen:]):
            pairs.add(tuple(sorted((ids[i], ids[j]))))
        events += len(conjunctions) - seen
        seen = len(conjunctions)
        if outcome == csc.outcome.time_limit or sim.time >= end:
            break
        if outcome in (csc.outcome.reentry, csc.outcome.exit):
            gone = sim.interrupt_info
            sim.remove_particles([gone])
            del ids[gone]
            removed += 1
            seen = len(sim.conjunctions)
            continue
        sys.exit(f"cascade stopped with {outcome} ({sim.interrupt_info}) at t = {sim.time * TIME:.0f} s")
    elapsed = time.perf_counter() - t0
    print(
        f"threads={threads or os.cpu_count()} objects={len(keys)} simulated={int(kept.sum())} removed={removed} "
        f"days={days:g} sim_s={elapsed:.3f} conjunctions={events} pairs={len(pairs)}"
    )


if __name__ == "__main__":
    main()
