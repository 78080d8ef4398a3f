/*
 * Lists the tracklet pairs that a sky blocking scope admits without testing all n² combinations.
 * It first builds one key per indexed tracklet, timed from the earliest fit epoch. It then files
 * each key into hashed cells: time bin by rate band by sky cell for located keys, time bin by
 * band, unlocated time bins, and optional pole time bins. A sweep gathers each entry's later
 * partners from the time bins and sky cells that could hold an admissible partner, and each
 * candidate goes through `admits`. Cells only narrow the candidates; `admits` alone decides, and
 * pairs come out ordered by entry position and then partner position.
 */
#include "estimation/uct/pair_blocking/blocking_index.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "common/constants.hpp"
#include "estimation/uct/pair_blocking/pair_blocking.hpp"

namespace tarvelo::estimation {
namespace {

// This is the lower clamp on the grid's half height, so the row count never exceeds ceil(pi /
// arcsecond).
constexpr double ARCSECOND = 4.84813681109536e-6;  // rad: the finest declination row
constexpr std::uint8_t BANDS = 5;                  // rate bands 0-3 and the unbounded band 4

// Floor of x / cell as a saturated signed 64-bit bin; 0 when not finite.
std::int64_t bin_of(double x, double cell) {
    // For example, x = 5000 s with a 1800 s cell gives floor(2.78) = bin 2. NaN and infinite
    // quotients fall into bin 0.
    const double q = std::floor(x / cell);
    if (!std::isfinite(q)) return 0;
    // Quotients at or beyond the signed 64-bit range saturate, because converting an out-of-range
    // double to an integer is undefined.
    if (q >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (q <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(q);
}

// This steps one bin without overflow. At an extreme, the neighbour repeats the bin itself, which
// the later deduplication or the stamp absorbs.
std::int64_t step(std::int64_t bin, int by) {
    if (by > 0 && bin == std::numeric_limits<std::int64_t>::max()) return bin;
    if (by < 0 && bin == std::numeric_limits<std::int64_t>::min()) return bin;
    return bin + by;
}

struct SkyCell {
    std::int64_t time;
    std::uint8_t band;
    std::uint64_t row, column;
    bool operator==(const SkyCell&) const = default;
};

// Cells are looked up only, never iterated, so the hashing affects no result.
struct CellHash {
    std::size_t operator()(const SkyCell& c) const {
        std::uint64_t h = static_cast<std::uint64_t>(c.time) * 0x9e3779b97f4a7c15ULL;
        h ^= (c.row * 0xc2b2ae3d27d4eb4fULL + c.band) + (h << 6) + (h >> 2);
        h ^= c.column * 0x165667b19e3779f9ULL + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
    // Band cells use the same hasher, as a sky cell with row and column 0.
    std::size_t operator()(const std::pair<std::int64_t, std::uint8_t>& c) const {
        return (*this)(SkyCell{c.first, c.second, 0, 0});
    }
};

using Cells = std::vector<std::size_t>;  // entry positions, ascending

// The declination rows and right-ascension bins of the sky cells.
struct SkyGrid {
    std::uint64_t rows = 1;
    double height = constants::PI;  // rad

    explicit SkyGrid(double half_height) {
        // A non-finite half height, or one above pi / 4, gives at least 4 rows, and one below an
        // arcsecond is raised to it.
        const double h = std::isfinite(half_height) ? std::clamp(half_height, ARCSECOND, constants::PI / 4.0) : constants::PI / 4.0;
        rows = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(constants::PI / h)), 1);
        // The height is re-derived so that the rows tile pi exactly. For example, h = 0.1 gives 32
        // rows of 0.0982 rad, never taller than h.
        height = constants::PI / static_cast<double>(rows);
    }
    [[nodiscard]] std::uint64_t row(double declination) const {
        const double r = std::floor((declination + constants::PI / 2.0) / height);
        // A NaN or below-pole declination lands in row 0, and the cap keeps +pi/2 in the last row.
        if (!(r > 0.0)) return 0;
        return std::min(static_cast<std::uint64_t>(std::min(r, 1e18)), rows - 1);
    }
    // Bins follow the row's circumference at its edge nearer the equator, so cells stay roughly square.
    [[nodiscard]] std::uint64_t columns(std::uint64_t r) const {
        const double lower = static_cast<double>(r) * height - constants::PI / 2.0, upper = lower + height;
        // The edge nearer the equator is the wider one, so the columns are no narrower than the
        // row height. For example, with 32 rows, row 0 has cos(1.473) × 2 pi / 0.0982, which is 6
        // columns.
        const double c = lower <= 0.0 && 0.0 <= upper ? 2.0 * constants::PI
                                                      : 2.0 * constants::PI * std::cos(std::min(std::abs(lower), std::abs(upper)));
        return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(std::floor(c / height), 0.0)), 1);
    }
    [[nodiscard]] std::uint64_t column(std::uint64_t r, double right_ascension) const {
        const std::uint64_t n = columns(r);
        const double c = std::floor(right_ascension / (2.0 * constants::PI) * static_cast<double>(n));
        // A negative or NaN right ascension takes column 0, and 2 pi or more takes the last
        // column.
        if (!(c > 0.0)) return 0;
        return std::min(static_cast<std::uint64_t>(c), n - 1);
    }
};

}  // namespace

std::vector<TrackletPair> enumerate_blocked_pairs(const GroupingEvidence& evidence,
                                                  const std::vector<Tracklet>& tracklets,
                                                  const UCTPairBlocking& scope, bool restrict_to_same_sensor,
                                                  const std::vector<std::size_t>& indices) {
    const auto envelope = BlockingEnvelope::of(scope);
    // A scope without a sky envelope cannot be indexed, so calling this with one is a usage error.
    if (!envelope) throw std::logic_error("the blocking index needs a sky scope");
    const std::size_t n = indices.size();
    std::vector<TrackletPair> pairs;
    if (n < 2) return pairs;

    // Keys, with offsets from the earliest fit epoch.
    const auto fit_of = [&](std::size_t index) -> const TrackletFit& {
        // Every listed index must have a fit and a motion step, and also a tracklet when pairs are
        // restricted to one sensor.
        if (index >= evidence.fits.size() || !evidence.fits[index] || index >= evidence.motion_steps.size() ||
            (restrict_to_same_sensor && index >= tracklets.size()))
            throw std::logic_error("valid index has a fit");
        return *evidence.fits[index];
    };
    time::ModifiedJulianDate reference = fit_of(indices[0]).epoch;
    // Taking the earliest epoch keeps every relatable offset non-negative.
    for (const std::size_t index : indices) reference = std::min(reference, fit_of(index).epoch);
    std::vector<SkyBlockingKey> keys;
    keys.reserve(n);
    double largest_observer = 0.0, max_offset = 0.0;
    for (const std::size_t index : indices) {
        // An index beyond the pole-cap list has no cap.
        const auto cap = index < evidence.pole_caps.size() ? evidence.pole_caps[index] : std::nullopt;
        SkyBlockingKey key = pair_blocking_sky_key(fit_of(index), evidence.motion_steps[index].rate_bound, cap);
        key.tracklet_index = index;
        // A fit epoch the time tables cannot relate to the reference leaves the entry unlocated at
        // offset 0: all such entries share one time bin and so meet each other, and `admits`
        // refuses their pairs with entries it cannot relate them to either.
        const auto offset = key.epoch.sub(reference);
        const double seconds = offset ? offset->in_seconds() : std::numeric_limits<double>::quiet_NaN();
        key.valid = key.valid && std::isfinite(seconds);
        key.offset = std::isfinite(seconds) ? seconds : 0.0;
        // The largest offset bounds how many sidereal-day folds the sweep must probe.
        max_offset = std::max(max_offset, key.offset);
        const double norm = key.observer_position.norm();
        // Only finite observer distances enter the parallax baseline.
        if (std::isfinite(norm)) largest_observer = std::max(largest_observer, norm);
        keys.push_back(key);
    }

    // The cells are sized from the scope's own windows so that none separates an admitted pair.
    const BlockingEnvelope& e = *envelope;
    const double window = std::fmax(e.max_gap, e.cross_night_tolerance);  // a NaN side ignored
    // A cell as wide as the window puts any two entries within the window in the same bin or
    // adjacent bins. For example, offsets of 1700 s and 1900 s with a 1800 s window fall in bins 0
    // and 1.
    const double time_cell = window > 0.0 && std::isfinite(window) ? window : 1.0;
    // This is half the smallest band-0 reach, ignoring parallax, so a sky cell is never taller
    // than that half.
    const SkyGrid grid((e.angular_slack + e.reach_factor * RATE_BAND_ENVELOPES[0] * window) / 2.0);
    const double pole_cell = e.has_pole_stage && e.long_gap > 0.0 && std::isfinite(e.long_gap) ? e.long_gap : 1.0;
    const double baseline = 2.0 * largest_observer;
    double parallax = 0.0;
    if (baseline > 0.0 && std::isfinite(baseline))
        parallax = baseline / (2.0 * e.min_range) >= 1.0 ? constants::PI : 2.0 * std::asin(baseline / (2.0 * e.min_range));
    std::vector<double> folds;
    if (e.cross_night_tolerance > 0.0) {
        // Folds of plus and minus i sidereal days, for i up to k, cover every multiple-day gap the
        // offsets can reach. A largest offset just over three sidereal days gives k = 4.
        const double k = std::ceil((max_offset + e.cross_night_tolerance) / SIDEREAL_DAY);
        const auto count = std::isfinite(k) && k > 0.0 ? static_cast<std::int64_t>(std::min(k, 1e9)) : 0;
        for (std::int64_t i = 1; i <= count; ++i) folds.insert(folds.end(), {double(i), -double(i)});
    }

    // Fill the cells in ascending entry position.
    std::unordered_map<SkyCell, Cells, CellHash> sky_cells;
    std::unordered_map<std::pair<std::int64_t, std::uint8_t>, Cells, CellHash> band_cells;
    std::unordered_map<std::int64_t, Cells> unlocated_cells, pole_cells;
    // Entries are filed in ascending position, so every cell list is ascending. An unlocated entry
    // goes only to the unlocated bins, while every entry enters the pole bins.
    for (std::size_t p = 0; p < n; ++p) {
        const auto& k = keys[p];
        const std::int64_t t = bin_of(k.offset, time_cell);
        if (k.valid) {
            const std::uint64_t r = grid.row(k.declination);
            sky_cells[{t, k.rate_band, r, grid.column(r, k.right_ascension)}].push_back(p);
            band_cells[{t, k.rate_band}].push_back(p);
        } else {
            unlocated_cells[t].push_back(p);
        }
        if (e.has_pole_stage) pole_cells[bin_of(k.offset, pole_cell)].push_back(p);
    }

    // Sweep: collect each entry's later partners once (a stamp of p + 1 per entry, never cleared),
    // admit them through the eligibility test, emit in ascending position.
    std::vector<std::size_t> stamp(n, 0), candidates, admitted;
    std::vector<std::int64_t> time_bins;
    const auto take = [&](std::size_t p, const Cells* cells) {
        if (!cells) return;
        for (const std::size_t q : *cells)
            if (q > p && stamp[q] != p + 1) {
                stamp[q] = p + 1;
                candidates.push_back(q);
            }
    };
    const auto find = [](const auto& map, const auto& key) -> const Cells* {
        const auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    };
    for (std::size_t p = 0; p < n; ++p) {
        const auto& kp = keys[p];
        candidates.clear();
        time_bins.clear();
        const std::int64_t t = bin_of(kp.offset, time_cell);
        // The bins come from the entry's own bin and its neighbours, plus the neighbours of each
        // fold-shifted offset. Sorting and deduplicating avoids probing the same bins twice.
        time_bins.insert(time_bins.end(), {step(t, -1), t, step(t, 1)});
        for (const double k : folds) {
            const std::int64_t tk = bin_of(k * SIDEREAL_DAY + kp.offset, time_cell);
            time_bins.insert(time_bins.end(), {step(tk, -1), tk, step(tk, 1)});
        }
        std::sort(time_bins.begin(), time_bins.end());
        time_bins.erase(std::unique(time_bins.begin(), time_bins.end()), time_bins.end());

        if (kp.valid) {
            for (std::uint8_t b = 0; b < BANDS; ++b) {
                // A pair's reach is set by its faster band, and band 4 reaches the whole sky.
                const std::uint8_t m = std::max(kp.rate_band, b);
                const double reach =
                    m >= 4 ? constants::PI : e.reach_factor * RATE_BAND_ENVELOPES[m] * window + e.angular_slack + parallax;
                const std::uint64_t lo = grid.row(std::max(kp.declination - reach, -constants::PI / 2.0));
                const std::uint64_t hi = grid.row(std::min(kp.declination + reach, constants::PI / 2.0));
                // When the rows span about half the grid or more, taking whole band cells costs no
                // more than probing sky cells.
                const bool full = !std::isfinite(reach) || reach >= constants::PI || 2 * (hi - lo) + 2 >= grid.rows;
                if (full) {
                    for (const auto tb : time_bins) take(p, find(band_cells, std::pair{tb, b}));
                    continue;
                }
                const double sin_reach = std::sin(reach), cos_dec = std::cos(kp.declination);
                const double half_angle = cos_dec <= sin_reach || reach >= constants::PI / 2.0
                                              ? constants::PI
                                              : std::asin(std::clamp(sin_reach / cos_dec, -1.0, 1.0));
                for (const auto tb : time_bins) {
                    const Cells* band = find(band_cells, std::pair{tb, b});
                    if (!band) continue;
                    // The sky cells of this window only narrow the band cell: when there are more of
                    // them to probe than entries in the band cell, the band cell itself is cheaper and
                    // `admits` decides all the same.
                    std::uint64_t probes = 0;
                    // The count stops as soon as it exceeds the band cell's size.
                    for (std::uint64_t r = lo; r <= hi && probes <= band->size(); ++r) {
                        const std::uint64_t columns = grid.columns(r);
                        // The extra column covers where the centre sits inside its own bin. For
                        // example, 64 columns with a half angle of 0.1 give ceil(1.02) + 1 = 3, so
                        // 7 columns are probed.
                        const auto w = static_cast<std::uint64_t>(
                                           std::max(std::ceil(double(columns) * half_angle / (2.0 * constants::PI)), 0.0)) +
                                       1;
                        probes += columns <= 2 * w + 1 ? columns : 2 * w + 1;
                    }
                    if (probes > band->size()) {
                        take(p, band);
                        continue;
                    }
                    for (std::uint64_t r = lo; r <= hi; ++r) {
                        const std::uint64_t columns = grid.columns(r);
                        const auto w = static_cast<std::uint64_t>(
                                           std::max(std::ceil(double(columns) * half_angle / (2.0 * constants::PI)), 0.0)) +
                                       1;
                        if (columns <= 2 * w + 1) {
                            for (std::uint64_t c = 0; c < columns; ++c) take(p, find(sky_cells, SkyCell{tb, b, r, c}));
                            continue;
                        }
                        const std::uint64_t centre = grid.column(r, kp.right_ascension);
                        for (std::uint64_t o = 0; o <= 2 * w; ++o) {
                            // Adding `columns` before subtracting w keeps the unsigned arithmetic
                            // from wrapping, since here columns exceeds 2w + 1.
                            const std::uint64_t c = (centre + columns - w + o) % columns;  // wraps at 0 and 2 pi
                            take(p, find(sky_cells, SkyCell{tb, b, r, c}));
                        }
                    }
                }
            }
            // A located entry also meets the nearby unlocated entries, and `admits` settles those
            // pairs.
            for (const auto tb : time_bins) take(p, find(unlocated_cells, tb));
        } else {
            // An unlocated entry has no sky position to narrow by, so it meets every band and
            // every unlocated cell in its time bins.
            for (const auto tb : time_bins) {
                for (std::uint8_t b = 0; b < BANDS; ++b) take(p, find(band_cells, std::pair{tb, b}));
                take(p, find(unlocated_cells, tb));
            }
        }
        if (e.has_pole_stage) {
            const std::int64_t tp = bin_of(kp.offset, pole_cell);
            // Pole bins as wide as long_gap catch any gap up to long_gap, whatever the sky
            // separation.
            for (const std::int64_t pb : {step(tp, -1), tp, step(tp, 1)}) take(p, find(pole_cells, pb));
        }

        admitted.clear();
        for (const std::size_t q : candidates)
            if (admits(e, kp, keys[q])) admitted.push_back(q);
        // Candidates arrive in probe order, and sorting them makes the output order depend only on
        // entry positions.
        std::sort(admitted.begin(), admitted.end());
        for (const std::size_t q : admitted) {
            const std::size_t a = kp.tracklet_index, b = keys[q].tracklet_index;
            // The sensor filter is applied after `admits`, so it never widens what the scope
            // admits.
            if (restrict_to_same_sensor && tracklets[a].sensor_id != tracklets[b].sensor_id) continue;
            pairs.emplace_back(a, b);
        }
    }
    return pairs;
}

}  // namespace tarvelo::estimation
