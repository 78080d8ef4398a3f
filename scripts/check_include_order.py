#!/usr/bin/env python3
"""Fails when a file under src/ includes a header from a folder above its own.

Dependencies point down only. Each folder of src/ has a rank; a file takes the
rank of the longest folder in RANKS that contains it (src/bodies/atmosphere is
ranked as src/bodies), and each #include "..." it writes must name a header of
equal or lower rank. Folders of equal rank may include each other.

The order, bottom to top. The core subsystems call each other downward in the
order of their numbers: time, frames and elements under the propagators;
propagators under satellites and constellations; those under estimation,
events and exchange formats.

  common            shared constants, text and JSON helpers, the logger
  time              epochs, spans, calendars, the time-conversion error
  atomic_file       atomic replacement of files
  parallel          the shared worker pool
  math              numerical routines
  data              the file store: data directory, download, cache state,
                    claim; it fetches files without knowing their formats
  eop, config       the tables (with their file declarations and readers),
                    the configuration file
  frames            epoch-level frame rotations
  elements          states, element sets, ephemerides, states between frames
  bodies, catalogs  Earth and Sun/Moon models, element-set catalogues
  bodies/sensor     sensors, observations, residuals, partials (on time, frames,
                    elements and the Sun and Moon only, so estimators sit above)
  data_catalog      every managed file with its format: the catalogue,
                    preload steps, load_data_files
  propagation       the propagators of one object (sgp4, ppt3, xp, integrator)
                    over the force models of bodies
  gpu               devices and compute kernels over the propagators' data
  propagation/sgp4_batch, xp_batch, batch_integrator
                    batch drivers, on the CPU pool or the GPU
  bodies/satellite, bodies/photometry/periodicity
                    satellites over their propagators; light-curve analysis
  events/probability_of_collision
                    collision probability, used by conjunction screening
  bodies/constellation
  bodies/sensor_network
  estimation        observations against catalogues, the diagonal covariance record
  estimation/filters, estimation/tracklets, estimation/iod
                    extended, unscented, ensemble and particle filters with their
                    shared algebra; tracklet formation, fitting and correlation;
                    initial orbit determination
  estimation/batch_least_squares
                    batch least squares over the filters' state vector, with the
                    orbit-determination report and element-set fitting
  estimation/filters/adaptive_orbit_estimator
                    the adaptive estimator: a filter refitted by batch least squares
  estimation/uct    uncorrelated-track candidates and their settings
  events, events/sensor_schedule
  events/launch
  propagation/rpo, propagation/targeting
  schemas, schemas/ccsds
                    exchange formats
  bindings          the Python layer, over everything

Run from anywhere: python3 scripts/check_include_order.py
"""
import pathlib
import re
import sys

RANKS = {
    "common": 0,
    "time": 10,
    "atomic_file": 20,
    "parallel": 30,
    "math": 40,
    "data": 50,
    "eop": 60,
    "config": 60,
    "frames": 70,
    "elements": 80,
    "bodies": 90,
    "catalogs": 90,
    "bodies/sensor": 90,
    "data_catalog": 100,
    "propagation": 110,
    "gpu": 120,
    "propagation/sgp4_batch": 130,
    "propagation/xp_batch": 130,
    "propagation/batch_integrator": 130,
    "bodies/satellite": 140,
    "bodies/photometry/periodicity": 140,
    "events/probability_of_collision": 150,
    "bodies/constellation": 160,
    "bodies/sensor_network": 170,
    "estimation": 180,
    "estimation/filters": 182,
    "estimation/tracklets": 182,
    "estimation/iod": 182,
    "estimation/batch_least_squares": 184,
    "estimation/filters/adaptive_orbit_estimator": 186,
    "estimation/uct": 190,
    "events": 200,
    "events/sensor_schedule": 200,
    "events/launch": 210,
    "propagation/rpo": 220,
    "propagation/targeting": 220,
    "schemas": 230,
    "schemas/ccsds": 230,
    "bindings": 240,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path: str) -> str | None:
    """The longest ranked folder that holds `path` (relative to src/)."""
    parts = path.split("/")[:-1]
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in RANKS:
            return folder
    return None


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in {".hpp", ".cpp", ".h", ".inc"}:
            continue
        own_path = file.relative_to(src).as_posix()
        own = folder_of(own_path)
        if own is None:
            faults.append(f"src/{own_path}: its folder has no rank in {pathlib.Path(__file__).name}")
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = folder_of(match.group(1))
            if target is None:
                if (file.parent / match.group(1)).exists():
                    continue  # a file beside it, named relative to its own folder
                faults.append(f"src/{own_path}:{number}: includes \"{match.group(1)}\", which is in no ranked folder")
            elif RANKS[target] > RANKS[own]:
                faults.append(f"src/{own_path}:{number}: {own} (rank {RANKS[own]}) includes \"{match.group(1)}\" "
                              f"from {target} (rank {RANKS[target]}), which is above it")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the dependency order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
