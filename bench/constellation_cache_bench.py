#!/usr/bin/env python3
"""Constellation ephemeris caching from Python against the BatchSGP4 kernel alone.

The same element sets (the first 20,000 of the public catalogue of 2021-05-29 in
../shared/data/catalog that initialise) and the same grid (one state per minute over one
day from 0h UTC of the day of the latest epoch) go through:

- the C++ kernel: bench/sgp4_batch_bench.cpp, TEME states into one flat buffer, timed
  without the batch's construction;
- Python: `Constellation.from_tle_catalog` (untimed), then `cache_ephemeris` over the
  window (timed: the whole call from Python, states kept per member), then one
  member's positions read back as a flat column.

Each is run once untimed and then three times; medians at 1 thread and on all cores,
alternating the two paths so both see the same machine load. The ratio is of wall times;
the ratio of process CPU times beside it is steadier on a shared machine.

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/constellation_cache_bench.py [count]
"""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import sgp4_batch_bench as kernel_bench  # noqa: E402  (catalogue reading and the driver's build)

EPOCHS = 1440


def real_lines(count):
    """The first `count` two-line sets that initialise, with their sgp4 fields."""
    from sgp4.api import WGS72, Satrec
    lines, fields, line1 = [], [], None
    for line in kernel_bench.real_catalogue.read_text().splitlines():
        if line.startswith("1 "):
            line1 = line
        elif line.startswith("2 ") and line1:
            f = kernel_bench.fields_of(Satrec.twoline2rv(line1, line, WGS72))
            if kernel_bench.satrec(f).error == 0 and kernel_bench.satrec(f, "i").error == 0:
                lines.append((line1, line))
                fields.append(f)
            if len(lines) == count:
                break
    return lines, fields


def python_cache_seconds(tle_path, start_mjd, threads):
    import tarvelo
    from tarvelo import bodies, catalogs
    from tarvelo.time import ModifiedJulianDate, TimeSpan
    from tarvelo.enums import TimeSystem
    tarvelo.set_thread_count(threads)
    constellation = bodies.Constellation.from_tle_catalog(catalogs.TLECatalog.from_tle_file(str(tle_path)))
    start = ModifiedJulianDate(start_mjd, 0, TimeSystem.UTC)
    end = start + TimeSpan.from_seconds(60.0 * (EPOCHS - 1))
    step = TimeSpan.from_seconds(60.0)
    first = constellation.keys()[0]

    def run():
        constellation.cache_ephemeris(start, end, step)
        return len(constellation.get_ephemeris_positions(first)) // 3

    cpu = []

    def timed_run():
        start_cpu = time.process_time()
        run()
        cpu.append(time.process_time() - start_cpu)

    seconds = kernel_bench.median_time(timed_run)
    return seconds, sorted(cpu[1:])[1], run()


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] != "--child" else 20000
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        seconds, cpu, states = python_cache_seconds(Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
        print(f"seconds={seconds} cpu={cpu} states={states} peak_mib={kernel_bench.peak_mib()}")
        return
    exe = kernel_bench.build_driver()
    lines, fields = real_lines(count)
    start_mjd = kernel_bench.grid_start(fields)
    with tempfile.TemporaryDirectory() as tmp:
        tle_path, field_path = Path(tmp) / "sets.tle", Path(tmp) / "sets.txt"
        tle_path.write_text("".join(f"{a}\n{b}\n" for a, b in lines))
        kernel_bench.write_catalogue(field_path, fields)
        print(f"{len(lines)} element sets x {EPOCHS} epochs from MJD {start_mjd}; load average {os.getloadavg()[0]:.1f}")
        for threads in (1, kernel_bench.cores):
            out = kernel_bench.run_child([str(exe), str(field_path), str(threads), str(EPOCHS), str(start_mjd)])
            kernel = dict(item.split("=") for item in out.split())
            out = kernel_bench.run_child([sys.executable, __file__, "--child", str(tle_path), str(start_mjd),
                                          str(threads)])
            python = dict(item.split("=") for item in out.split())
            k, p = float(kernel["seconds"]), float(python["seconds"])
            kc, pc = float(kernel["cpu"]), float(python["cpu"])
            print(f"threads {threads}: kernel {k:.3f} s, CPU {kc:.3f} s ({float(kernel['peak_kib']) / 1024:.0f} MiB), "
                  f"Constellation.cache_ephemeris {p:.3f} s, CPU {pc:.3f} s ({float(python['peak_mib']):.0f} MiB, "
                  f"{python['states']} states per member): ratio {p / k:.2f} (CPU {pc / kc:.2f}); "
                  f"load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
