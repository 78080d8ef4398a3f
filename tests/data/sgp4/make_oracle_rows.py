#!/usr/bin/env python3
"""Regenerates the oracle fixtures beside SGP4-VER.TLE with the `sgp4` package.

- mode_a_23599.txt: object 23599 is the one case whose published rows (tcppver.out,
  operation mode 'i') differ from operation mode 'a'; its rows are recomputed here
  in mode 'a' at the same minutes, as "tsince x y z vx vy vz" (km, km/s, TEME).
- expected_errors.txt: for every case, the first minute of its start/stop/step run
  at which the model reports an error, as "satnum minutes code".

Run: python3 make_oracle_rows.py   (needs `pip install sgp4`; tested with 2.27)
"""
from pathlib import Path

from sgp4.api import WGS72, Satrec

here = Path(__file__).parent


def cases():
    line1 = None
    for line in (here / "SGP4-VER.TLE").read_text().splitlines():
        if line.startswith("1 "):
            line1 = line
        elif line.startswith("2 "):
            start, stop, step = (float(x) for x in line[69:].split()[:3])
            yield line1, line[:69], start, stop, step


def mode_a(line1, line2):
    parsed = Satrec.twoline2rv(line1, line2, WGS72)
    sat = Satrec()
    epoch = parsed.jdsatepoch + parsed.jdsatepochF - 2433281.5
    sat.sgp4init(WGS72, "a", parsed.satnum, epoch, parsed.bstar, parsed.ndot, parsed.nddot, parsed.ecco,
                 parsed.argpo, parsed.inclo, parsed.mo, parsed.no_kozai, parsed.nodeo)
    return sat


def minutes(start, stop, step):
    # The verification driver: 0 first, then start..stop by step, then stop.
    out = [0.0] if start != 0.0 else []
    t = start
    while (step > 0 and t < stop) or (step < 0 and t > stop):
        out.append(t)
        t += step
    out.append(stop)
    return out


def tcppver_minutes(satnum):
    rows, current = {}, None
    for line in (here / "tcppver.out").read_text().splitlines():
        if "xx" in line:
            current = int(line.split()[0])
            rows.setdefault(current, [])
        elif line.strip():
            rows[current].append(float(line.split()[0]))
    return rows[satnum]


def main():
    errors = []
    for line1, line2, start, stop, step in cases():
        sat = mode_a(line1, line2)
        satnum = int(line1[2:7])
        if satnum == 23599:
            with open(here / "mode_a_23599.txt", "w") as out:
                out.write("# object 23599 in operation mode 'a' (sgp4 package, WGS-72): tsince x y z vx vy vz\n")
                for t in tcppver_minutes(satnum):
                    e, r, v = sat.sgp4_tsince(t)
                    assert e == 0
                    out.write(f"{t:.8f} {r[0]:.12f} {r[1]:.12f} {r[2]:.12f} {v[0]:.15f} {v[1]:.15f} {v[2]:.15f}\n")
        for t in minutes(start, stop, step):
            e, _, _ = sat.sgp4_tsince(t)
            if e != 0:
                errors.append((satnum, t, e))
                break
    with open(here / "expected_errors.txt", "w") as out:
        out.write("# first failing minute of each verification case (sgp4 package, mode 'a'): satnum minutes code\n")
        for satnum, t, e in errors:
            out.write(f"{satnum} {t:.8f} {e}\n")


if __name__ == "__main__":
    main()
