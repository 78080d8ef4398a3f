"""Times parsing a 30,000-entry element-set catalogue: tarvelo's TLECatalog.from_tle_file
(parallel, on the worker pool) against the sgp4 package's twoline2rv loop on the same file.

Usage: PYTHONPATH=build/dev/python python3 bench/tle_catalog_parse.py
"""
import pathlib
import tempfile
import time

from sgp4.api import WGS72, Satrec

from tarvelo import catalogs, elements

SOURCE = pathlib.Path(__file__).resolve().parents[1] / "tests" / "data" / "elements" / "SGP4-VER.TLE"
COUNT = 30_000


def base_sets():
    first = None
    for line in SOURCE.read_text().splitlines():
        if line.startswith("1 "):
            first = line[:69]
        elif line.startswith("2 "):
            yield elements.TLE(first, line[:69])


def write_catalogue(path):
    sets = list(base_sets())
    lines = []
    for i in range(COUNT):
        tle = sets[i % len(sets)]
        number = f"{i + 1:5d}"  # distinct catalogue numbers, so every entry is kept
        l1 = tle.line1[:2] + number + tle.line1[7:]
        l2 = tle.line2[:2] + number + tle.line2[7:]
        lines += [f"SAT {i}", l1, l2]
    path.write_text("\n".join(lines) + "\n")
    return lines


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "catalogue.tle"
        lines = write_catalogue(path)
        start = time.perf_counter()
        catalog = catalogs.TLECatalog.from_tle_file(str(path))
        ours = time.perf_counter() - start
        assert catalog.count == COUNT
        start = time.perf_counter()
        text = path.read_text().splitlines()
        parsed = [Satrec.twoline2rv(text[i + 1], text[i + 2], WGS72) for i in range(0, len(text), 3)]
        theirs = time.perf_counter() - start
        assert len(parsed) == COUNT == len(lines) // 3
        print(f"tarvelo TLECatalog.from_tle_file: {ours * 1e3:8.1f} ms for {COUNT} sets")
        print(f"sgp4 Satrec.twoline2rv loop:      {theirs * 1e3:8.1f} ms for {COUNT} sets")


if __name__ == "__main__":
    main()
