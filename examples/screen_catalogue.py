"""Screen a catalogue of element sets for close approaches over a day and give each approach a
collision probability.

    python3 examples/screen_catalogue.py [catalogue.tle] [threshold_km] [hours] [start]

Without arguments it screens 50 real satellites of the public catalogue of 2021-05-29 that pass
close to each other (tests/data/constellation). The window starts at `start` (ISO, UTC, e.g.
2021-05-29T00:00:00) or else at the catalogue's latest element-set epoch: element sets are
predictions from their epochs, and starting at the oldest would propagate the fresh ones
backwards. The call screens on a 300 s cache, which places a LEO position to about 0.1 km. Element sets carry no covariance, so each object
gets an assumed 1-sigma uncertainty of 100 m in position and 0.1 m/s in velocity (inertial axes)
and a hard-body radius of 5 m: the probabilities illustrate the calculation, they are not an
operational assessment.
"""
import sys
from pathlib import Path

from tarvelo import bodies, catalogs, estimation, events, get_thread_count, set_thread_count, time
from tarvelo.enums import CovarianceType, ReferenceFrame

HERE = Path(__file__).resolve().parent
catalogue = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests/data/constellation/screening_subset.txt"
threshold = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
hours = float(sys.argv[3]) if len(sys.argv) > 3 else 24.0
given_start = time.ModifiedJulianDate.from_iso(sys.argv[4]) if len(sys.argv) > 4 else None
HARD_BODY_RADIUS_M = 5.0

set_thread_count(0)  # one worker per logical CPU
constellation = bodies.Constellation.from_tle_catalog(catalogs.TLECatalog.from_tle_file(str(catalogue)))
start = given_start or max(constellation[key].tle.epoch for key in constellation.keys())
end = start + time.TimeSpan.from_seconds(3600.0 * hours)
report = constellation.get_ca_report_vs_many(start, end, threshold)
approaches = sorted(report.close_approaches, key=lambda a: a.distance)
print(f"{len(constellation)} objects, {hours:g} h from {start.to_iso()}, {get_thread_count()} workers: "
      f"{len(approaches)} approaches within {threshold:g} km")

assumed = estimation.CovarianceMatrix([0.1] * 3 + [1e-4] * 3,  # 1-sigma: km, km/s
                                      CovarianceType.Inertial(ReferenceFrame.TEME))
print(f"{'TCA (UTC)':27} {'primary':>10} {'secondary':>10} {'miss km':>9} {'Pc':>10}")
for approach in approaches:
    a = constellation[approach.primary_id].get_state_at_epoch(approach.epoch)
    b = constellation[approach.secondary_id].get_state_at_epoch(approach.epoch)
    pc = events.CloseApproachReport.get_probability_of_collision(a, b, assumed, assumed, HARD_BODY_RADIUS_M,
                                                                 HARD_BODY_RADIUS_M)
    print(f"{approach.epoch.to_iso():27} {approach.primary_id:>10} {approach.secondary_id:>10} "
          f"{approach.distance:9.3f} {pc:10.3e}")
