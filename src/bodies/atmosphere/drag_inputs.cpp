#include "bodies/atmosphere/drag_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "eop/space_weather.hpp"

namespace tarvelo::bodies {
namespace {

// A value the table left blank falls back to the next candidate.
double present(double value, double fallback) { return std::isnan(value) ? fallback : value; }

}  // namespace

double kp_from_ap(double ap) {
    // Kp in thirds (0o, 0+, 1-, ...) and the ap of each step.
    constexpr double kAp[] = {0, 2, 3, 4, 5, 6, 7, 9, 12, 15, 18, 22, 27, 32, 39, 48, 56, 67, 80, 94, 111, 132, 154, 179, 207, 236, 300, 400};
    if (!(ap > 0.0)) return 0.0;
    const std::size_t n = std::size(kAp);
    if (ap >= kAp[n - 1]) return 9.0;
    std::size_t i = 0;
    while (kAp[i + 1] <= ap) ++i;
    return (static_cast<double>(i) + (ap - kAp[i]) / (kAp[i + 1] - kAp[i])) / 3.0;
}

std::expected<DragInputs, eop::EopError> DragInputs::prepare(double utc_mjd) {
    const auto table = eop::SpaceWeather::get_or_load();
    if (!table) return std::unexpected(table.error());
    return prepare(**table, utc_mjd);
}

std::expected<DragInputs, eop::EopError> DragInputs::prepare(const eop::SpaceWeatherTable& table, double utc_mjd) {
    if (!std::isfinite(utc_mjd))
        return std::unexpected(eop::EopError::space_weather_out_of_bounds(utc_mjd, table.rows.front().mjd, table.rows.back().mjd));
    DragInputs out;
    const double day = std::floor(utc_mjd);
    out.day = static_cast<std::int64_t>(std::clamp(day, -9.0e15, 9.0e15));
    const double hours = (utc_mjd - day) * 24.0;
    out.slot = std::clamp(static_cast<int>(hours / 3.0), 0, 7);

    const auto today = table.at_mjd(day);
    if (!today) return std::unexpected(today.error());
    // Days -3 .. +1 around the day; days the table lacks take the nearest known day's values.
    std::optional<eop::SpaceWeatherValues> days[5];
    for (int k = 0; k < 5; ++k) {
        if (k == 3) days[k] = *today;
        else if (auto v = table.at_mjd(day + k - 3)) days[k] = *v;
    }
    for (int k = 2; k >= 0; --k)
        if (!days[k]) days[k] = days[k + 1];
    if (!days[4]) days[4] = days[3];
    // The models read the Ap of days -3 .. 0 and the F10.7 of the day: a value the file leaves
    // blank (its monthly predicted rows give F10.7 only) fails, never standing in for quiet
    // conditions. The next day's values only shape the day's interpolation: blanks take the day's.
    for (int k = 3; k >= 0; --k)
        if (std::isnan(days[k]->ap_avg)) return std::unexpected(table.missing_value("AP_AVG", out.day + k - 3));
    if (std::isnan(today->f107)) return std::unexpected(table.missing_value("F10.7_ADJ", out.day));
    if (std::isnan(today->f107_centred81)) return std::unexpected(table.missing_value("F10.7_ADJ_CENTER81", out.day));
    auto& next = *days[4];
    if (std::isnan(next.ap_avg)) {
        next.ap_avg = today->ap_avg;
        next.ap = today->ap;
    }
    if (std::isnan(next.f107)) next.f107 = today->f107;
    if (std::isnan(next.f107_centred81)) next.f107_centred81 = today->f107_centred81;

    for (int k = 0; k < 5; ++k) {
        const double daily = days[k]->ap_avg;
        for (int s = 0; s < 8; ++s) out.ap_3h[static_cast<std::size_t>(8 * k + s)] = present(days[k]->ap[static_cast<std::size_t>(s)], daily);
    }
    for (int k = 0; k < 2; ++k) {
        const auto& d = *days[3 + k];
        out.f107_previous_day[static_cast<std::size_t>(k)] = present(days[2 + k]->f107, d.f107);
        out.f107_average[static_cast<std::size_t>(k)] = d.f107_centred81;
        out.ap_daily[static_cast<std::size_t>(k)] = d.ap_avg;
    }
    return out;
}

PreparedValues DragInputs::interpolate(const DragInputs& p, double utc_mjd) {
    // Fraction of the way from the day to the next day, and the 3-hour slot in ap_3h.
    const double offset = utc_mjd - static_cast<double>(p.day);
    const double since = std::isnan(offset) ? 0.0 : std::clamp(offset, 0.0, 2.0 - 1e-12);
    const double w = std::min(since, 1.0);
    const int current = 24 + static_cast<int>(since * 8.0);
    auto ap = [&](int k) { return p.ap_3h[static_cast<std::size_t>(std::clamp(k, 0, 39))]; };
    auto mean = [&](int from, int to) {
        double sum = 0.0;
        for (int k = from; k <= to; ++k) sum += ap(k);
        return sum / (to - from + 1);
    };
    PreparedValues v{};
    v[0] = p.f107_average[0] + w * (p.f107_average[1] - p.f107_average[0]);
    v[1] = p.f107_previous_day[0] + w * (p.f107_previous_day[1] - p.f107_previous_day[0]);
    v[2] = kp_from_ap(ap(current));
    v[3] = since < 1.0 ? p.ap_daily[0] : p.ap_daily[1];
    v[4] = ap(current);
    v[5] = ap(current - 1);
    v[6] = ap(current - 2);
    v[7] = ap(current - 3);
    v[8] = mean(current - 11, current - 4);
    v[9] = mean(current - 19, current - 12);
    return v;
}

}  // namespace tarvelo::bodies
