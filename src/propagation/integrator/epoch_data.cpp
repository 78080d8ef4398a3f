/*
 * Packs, for each force epoch, the flat float block the GPU kernel reads: the TEME-to-Earth-fixed
 * rotation and the Sun and Moon positions as high and low float pairs, then time values and nine
 * space-weather values, closed by six zeros, 48 floats per epoch. Each pack_epoch_data call
 * appends one block and may update a caller-held DragInputsSlot caching prepared space weather for
 * a UTC day and 3-hour slot, so consecutive epochs in one slot prepare once.
 * pack_epoch_data_parallel_body packs chunks of epochs on the worker pool, and drag_inputs_cover
 * checks that every UTC day of a run can be prepared.
 */
#include "propagation/integrator/epoch_data.hpp"

#include <cmath>

#include "bodies/body_position.hpp"
#include "eop/finals.hpp"
#include "eop/space_weather.hpp"
#include "frames/earth_orientation.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::propagation {

namespace {

// Values packed when a date or space-weather source is missing: flux 150 and Ap 4 for the nine
// space-weather entries, day 172 and 43200 s into the day.
constexpr double DEFAULT_FLUX = 150.0;
constexpr double DEFAULT_AP = 4.0;
constexpr double DEFAULT_DAY_OF_YEAR = 172.0;
constexpr double DEFAULT_SECONDS_OF_DAY = 43200.0;

void push_pair(std::vector<float>& out, double x) {
    // hi is x rounded to a float and the second float is the part that rounding lost, so the two
    // added give more precision than one float holds.
    const auto hi = static_cast<float>(x);
    out.push_back(hi);
    out.push_back(static_cast<float>(x - static_cast<double>(hi)));
}

void push_position(std::vector<float>& out, bool wanted, bodies::CelestialBody body,
                   const time::ModifiedJulianDate& epoch, bool analytic) {
    std::optional<Eigen::Vector3d> p;
    if (wanted) p = bodies::body_position_at_epoch(body, epoch, analytic);
    // A body not wanted is sent as six zeros, keeping the block's layout fixed.
    for (int k = 0; k < 3; ++k) push_pair(out, p ? (*p)[k] : 0.0);
}

double fractional_mjd(const time::ModifiedJulianDate& e) {
    return static_cast<double>(e.days) + static_cast<double>(e.nanoseconds) / 8.64e13;
}

double reduce(double x, double period) {
    // fmod keeps the sign of x; adding the period puts the result in [0, period), so reduce(-3,
    // 24) is 21.
    double r = std::fmod(x, period);
    if (r < 0.0) r += period;
    return r;
}

// The Gregorian year of a Julian day number (Meeus, Astronomical Algorithms, ch. 7).
std::int64_t gregorian_year(std::int64_t jd) {
    double a = static_cast<double>(jd);
    if (jd >= 2299161) {
        const double alpha = std::floor((static_cast<double>(jd) - 1867216.25) / 36524.25);
        a = static_cast<double>(jd) + 1.0 + alpha - std::floor(alpha / 4.0);
    }
    const double b = a + 1524.0;
    const double c = std::floor((b - 122.1) / 365.25);
    const double d = std::floor(365.25 * c);
    const double e = std::floor((b - d) / 30.6001);
    const double month = e < 14.0 ? e - 1.0 : e - 13.0;
    return static_cast<std::int64_t>(month > 2.0 ? c - 4716.0 : c - 4715.0);
}

double day_of_year(const time::ModifiedJulianDate& utc) {
    // MJD d starts at JD d + 2400000.5, so the Julian day number of that civil date is d +
    // 2400001.
    const std::int64_t year = gregorian_year(utc.days + 2400001);
    // Division rounding toward minus infinity, so the calendar formula also holds for negative
    // values.
    const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const std::int64_t y = year + 4799;
    // The Julian day number of January 1 of that year, shifted by half a day and 2400000.5 to the
    // MJD of its midnight: for 2000 it is 2451545, giving MJD 51544.
    const double january_first = static_cast<double>(365 * year + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) +
                                                     1719897) -
                                 0.5 - 2400000.5;
    // Days since January 1, plus one, truncated: MJD 51544 at noon gives 1.5, so day 1.
    return std::trunc(static_cast<double>(utc.days) - january_first + 1.0 + static_cast<double>(utc.nanoseconds) / 8.64e13);
}

// f107a, f107 and the seven Ap values.
std::array<double, 9> space_weather(const time::ModifiedJulianDate& epoch, bool nrlmsise,
                                    std::optional<DragInputsSlot>& slot) {
    std::array<double, 9> out{DEFAULT_FLUX, DEFAULT_FLUX, DEFAULT_AP, DEFAULT_AP, DEFAULT_AP,
                              DEFAULT_AP,   DEFAULT_AP,   DEFAULT_AP, DEFAULT_AP};
    // Defaults are packed when NRLMSISE-00 is off or the epoch has no UTC form.
    if (!nrlmsise) return out;
    const auto utc = epoch.to_system(time::TimeSystem::UTC);
    if (!utc) return out;
    const double mjd = fractional_mjd(*utc);
    const double hours = reduce((mjd - std::trunc(mjd)) * 24.0, 24.0);
    const auto day = static_cast<std::int64_t>(std::floor(mjd));
    const auto three_hour = static_cast<std::int32_t>(std::floor(hours / 3.0));
    // The slot is prepared again when the day or 3-hour slot changes, and also while its last
    // preparation failed.
    if (!(slot && slot->inputs && slot->day == day && slot->slot == three_hour)) {
        auto prepared = bodies::DragInputs::prepare(mjd);
        slot = DragInputsSlot{day, three_hour, prepared ? std::optional(*prepared) : std::nullopt};
    }
    if (slot->inputs) {
        const auto v = bodies::DragInputs::interpolate(*slot->inputs, mjd);
        out[0] = v[0];
        out[1] = v[1];
        // The interpolated vector's entries 0, 1 and 3 to 9 fill the nine outputs; entry 2 is not
        // packed.
        for (int k = 0; k < 7; ++k) out[2 + k] = v[3 + k];
        return out;
    }
    // Without prepared inputs, the day's row of the space-weather table is read directly.
    const auto row = eop::SpaceWeather::at_mjd(mjd);
    if (!row) return out;
    out[0] = row->f107_centred81;
    out[1] = row->f107;
    out[2] = out[7] = out[8] = row->ap_avg;
    // Entries 3 to 6 take the row's 3-hour Ap for the current slot and for the slots 3, 6 and 9
    // hours earlier, wrapped within the same row: at 01:30, k = 1 gives 22.5 h and index 7, and
    // min(7, ...) keeps the index among the eight values.
    for (int k = 0; k < 4; ++k) {
        const double h = reduce(hours - 3.0 * k, 24.0);
        out[3 + k] = row->ap[static_cast<std::size_t>(std::min(7.0, std::floor(h / 3.0)))];
    }
    return out;
}

}  // namespace

std::array<double, 9> epoch_data_rotation(std::int64_t day, std::int64_t nanoseconds) {
    const double mjd = static_cast<double>(day) + static_cast<double>(nanoseconds) / 8.64e13;
    Eigen::Matrix3d m;
    const auto table = eop::Finals1980::table();
    // A missing table, or no values for this date, falls back to the TEME-to-PEF rotation without
    // polar motion or the UT1 offset.
    const auto values = table ? (*table)->at_mjd(false, mjd) : std::unexpected(table.error());
    if (values)
        m = frames::teme_to_itrf_matrix(mjd + values->ut1_utc / 8.64e13, values->polar_x, values->polar_y);
    else
        m = frames::teme_to_pef_matrix(mjd);
    std::array<double, 9> out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[static_cast<std::size_t>(3 * i + j)] = m(i, j);
    return out;
}

std::expected<void, eop::EopError> drag_inputs_cover(const std::vector<time::ModifiedJulianDate>& epochs) {
    std::optional<std::int64_t> checked;  // the last day prepared; the epochs ascend
    for (const auto& epoch : epochs) {
        const auto utc = epoch.to_system(time::TimeSystem::UTC);
        if (!utc) return std::unexpected(utc.error());
        // Only the previous day is remembered, which prepares each day once because the epochs
        // ascend.
        if (checked == utc->days) continue;
        checked = utc->days;
        // Preparation is tried at each day's start; the first failure, or the first epoch with no
        // UTC form, is returned.
        if (auto prepared = bodies::DragInputs::prepare(static_cast<double>(utc->days)); !prepared)
            return std::unexpected(std::move(prepared.error()));
    }
    return {};
}

void pack_epoch_data(std::vector<float>& out, const time::ModifiedJulianDate& epoch, const EpochDataFlags& flags,
                     std::optional<DragInputsSlot>& drag_slot) {
    // The rotation tables are read by UTC date: an epoch in another system is converted first.
    const auto utc_epoch = epoch.to_system(time::TimeSystem::UTC);
    const auto& rotation_epoch = utc_epoch ? *utc_epoch : epoch;
    for (const double x : epoch_data_rotation(rotation_epoch.days, rotation_epoch.nanoseconds)) push_pair(out, x);
    // Any ephemeris_source other than 1 selects analytic Sun and Moon positions.
    const bool analytic = flags.ephemeris_source != 1;
    push_position(out, flags.sun, bodies::CelestialBody::Sun, epoch, analytic);
    push_position(out, flags.moon, bodies::CelestialBody::Moon, epoch, analytic);

    const auto tt = epoch.to_system(time::TimeSystem::TT);
    // Days from JD 2451545.0 in TT as one float, or 0 when the epoch has no TT form.
    out.push_back(tt ? static_cast<float>(fractional_mjd(*tt) + 2400000.5 - 2451545.0) : 0.0f);

    if (const auto utc = epoch.to_system(time::TimeSystem::UTC)) {
        const double mjd = fractional_mjd(*utc);
        out.push_back(static_cast<float>(day_of_year(*utc)));
        // Seconds into the UTC day, in [0, 86400).
        out.push_back(static_cast<float>(reduce((mjd - std::trunc(mjd)) * 86400.0, 86400.0)));
    } else {
        out.push_back(static_cast<float>(DEFAULT_DAY_OF_YEAR));
        out.push_back(static_cast<float>(DEFAULT_SECONDS_OF_DAY));
    }
    for (const double x : space_weather(epoch, flags.nrlmsise, drag_slot)) out.push_back(static_cast<float>(x));
    // Six zero floats close the block, bringing it to 48 floats.
    out.insert(out.end(), 6, 0.0f);
}

std::vector<std::vector<float>> pack_epoch_data_parallel_body(const std::vector<time::ModifiedJulianDate>& epochs,
                                                              std::size_t chunk_length, const EpochDataFlags& flags) {
    if (epochs.empty()) return {};
    // A chunk length of 0 is treated as 1.
    const std::size_t length = std::max<std::size_t>(chunk_length, 1);
    // Ceiling division: 10 epochs in chunks of 4 give 3 chunks of 4, 4 and 2.
    const std::size_t chunks = (epochs.size() + length - 1) / length;
    return parallel::parallel_map<std::vector<float>>(chunks, [&](std::size_t c) {
        const std::size_t first = c * length;
        const std::size_t last = std::min(epochs.size(), first + length);
        std::vector<float> block;
        block.reserve((last - first) * EPOCH_DATA_STRIDE);
        // Each chunk starts with an empty slot, so chunks share no cache and the first epoch of
        // each chunk prepares its inputs.
        std::optional<DragInputsSlot> slot;
        for (std::size_t k = first; k < last; ++k) pack_epoch_data(block, epochs[k], flags, slot);
        return block;
    });
}

}  // namespace tarvelo::propagation
