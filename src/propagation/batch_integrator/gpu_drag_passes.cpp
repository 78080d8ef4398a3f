/*
 * Computes on the host the NRLMSISE-00 density table the GPU kernel reads, one density per
 * satellite and force epoch, from trajectory rows the GPU produced. It also reads the environment
 * switches that choose the passes and the device. epoch_contexts runs once, serially, over the
 * force epochs to fix each epoch's Earth rotation and interpolated space-weather inputs.
 * host_density_table then maps each force epoch of each satellite to a position with
 * preview_position, and density_at turns that position and context into a density.
 */
#include "propagation/batch_integrator/gpu_drag_passes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <Eigen/Core>

#include "bodies/atmosphere/drag_inputs.hpp"
#include "bodies/atmosphere/nrlmsise00.hpp"
#include "parallel/pool.hpp"
#include "propagation/integrator/epoch_data.hpp"

namespace tarvelo::propagation {
namespace {

// Force epochs 0 to 40 are the start-up span: epoch 0, then five stages for each of the 8 steps
// between rows 0 and 8 (1 + 8 × 5 = 41).
constexpr std::size_t STARTUP_EPOCHS = 41;
// Where each of a start-up step's five force epochs lies between its two rows, as a fraction of
// the step; the last stage lands on the later row.
constexpr double STAGE_FRACTION[] = {0.2, 0.3, 0.8, 0.8888888888888888, 1.0};
constexpr double DRAG_DEGREES_PER_RADIAN = 57.29577951308232;

// What density_at needs of one force epoch: the UTC date as a fractional MJD, the prepared space
// weather (both empty when the epoch has no UTC form), and the body-fixed rotation.
struct EpochContext {
    std::optional<double> utc_mjd;
    std::optional<bodies::PreparedValues> inputs;
    time::ModifiedJulianDate epoch;
    Eigen::Matrix3d rotation;
};

// Inputs prepared once per UTC day and 3-hour slot, in force-epoch order.
std::vector<EpochContext> epoch_contexts(std::span<const time::ModifiedJulianDate> epochs) {
    std::vector<EpochContext> out;
    out.reserve(epochs.size());
    // Cache of the prepared inputs for one UTC day and 3-hour slot. They are prepared again only
    // when the slot changes, or, after a failed preparation leaves last empty, at every following
    // epoch until one succeeds.
    std::optional<bodies::DragInputs> last;
    std::int64_t last_day = 0;
    int last_slot = 0;
    for (const auto& epoch : epochs) {
        EpochContext c{std::nullopt, std::nullopt, epoch, Eigen::Matrix3d::Identity()};
        const auto utc = epoch.to_system(time::TimeSystem::UTC);
        // The rotation is read at the UTC date of the epoch, as the kernel's epoch blocks are.
        const auto& at = utc ? *utc : epoch;
        const auto m = epoch_data_rotation(at.days, at.nanoseconds);
        // The rotation comes back row-major: element i is row i / 3, column i % 3.
        for (int i = 0; i < 9; ++i) c.rotation(i / 3, i % 3) = m[static_cast<std::size_t>(i)];
        if (utc) {
            const double mjd = static_cast<double>(utc->days) + static_cast<double>(utc->nanoseconds) / 8.64e13;
            c.utc_mjd = mjd;
            // The day fraction is in [0, 1), so hour is in [0, 24) and slot in 0..7; MJD 60000.6
            // gives hour 14.4, slot 4.
            double hour = std::fmod((mjd - std::floor(mjd)) * 24.0, 24.0);
            const auto day = static_cast<std::int64_t>(std::floor(mjd));
            const int slot = static_cast<int>(std::floor(hour / 3.0));
            if (!(last && last_day == day && last_slot == slot)) {
                auto prepared = bodies::DragInputs::prepare(mjd);
                last = prepared ? std::optional(*prepared) : std::nullopt;
                last_day = day;
                last_slot = slot;
            }
            // The slot's inputs are prepared once but interpolated to each epoch's own MJD.
            if (last) c.inputs = bodies::DragInputs::interpolate(*last, mjd);
        }
        out.push_back(std::move(c));
    }
    return out;
}

Eigen::Vector3d row_position(std::span<const double> rows, std::size_t s, std::size_t points, std::size_t row) {
    const double* r = rows.data() + 6 * (s * points + row);
    return {r[0], r[1], r[2]};
}

// Force epoch e of satellite s: row 0 for e = 0; within start-up, e = 7 gives j = 6, step 1, and
// 0.3 of the way from row 1 to row 2; after it, e = 41 is row 9 and each later epoch the next row.
Eigen::Vector3d preview_position(std::span<const double> rows, std::size_t s, std::size_t points, std::size_t e) {
    if (e == 0) return row_position(rows, s, points, 0);
    if (e < STARTUP_EPOCHS) {
        const std::size_t j = e - 1;
        const std::size_t step = j / 5;
        const Eigen::Vector3d pa = row_position(rows, s, points, step);
        const Eigen::Vector3d pb = row_position(rows, s, points, step + 1);
        return pa + STAGE_FRACTION[j % 5] * (pb - pa);
    }
    return row_position(rows, s, points, 9 + (e - STARTUP_EPOCHS));
}

double density_at(const Eigen::Vector3d& p, const EpochContext& c, double r_eq) {
    // A zero position (r = 0) would divide by zero below, so it is given no density.
    if (p.squaredNorm() == 0.0) return 0.0;
    const Eigen::Vector3d q = c.rotation * p;
    const double r = q.norm();
    const double s = q.z() / r;
    // Height above a surface whose radius depends on the sine s of the latitude: at s = 0 the
    // factor is sqrt(0.99330562 / 0.99330562) = 1, so height is r - r_eq, and at s = ±1 the factor
    // falls to sqrt(0.99330562).
    const double height = r - r_eq * std::sqrt(0.9933056200098587 / (1.0 - 0.0066943799901413165 * (1.0 - s * s)));
    // From 1500 km up the density is zero without calling the model.
    if (height >= 1500.0) return 0.0;
    bodies::DensityInputs inputs;
    inputs.altitude_km = height;
    // Rounding can put |s| just above 1; the clamp keeps asin defined.
    inputs.latitude_deg = std::asin(std::clamp(s, -1.0, 1.0)) * DRAG_DEGREES_PER_RADIAN;
    inputs.longitude_deg = std::atan2(q.y(), q.x()) * DRAG_DEGREES_PER_RADIAN;
    inputs.position_body_fixed = q;
    inputs.utc_mjd = c.utc_mjd;
    inputs.prepared = c.inputs;
    inputs.epoch = c.epoch;
    inputs.use_space_weather = true;
    return std::max(bodies::nrlmsise00_density(inputs), 0.0);
}

}  // namespace

std::vector<double> host_density_table(std::span<const double> rows, std::size_t n_sats, std::size_t points,
                                       std::span<const time::ModifiedJulianDate> force_epochs, double r_eq) {
    // Built serially before the parallel loop because each context depends on the slot cache left
    // by the epochs before it.
    const auto contexts = epoch_contexts(force_epochs);
    const std::size_t e_count = force_epochs.size();
    std::vector<double> table(n_sats * e_count, 0.0);
    // Each satellite writes only its own e_count entries, so no two workers touch the same table
    // element.
    parallel::parallel_for(n_sats, [&](std::size_t s) {
        for (std::size_t e = 0; e < e_count; ++e) {
            table[s * e_count + e] = density_at(preview_position(rows, s, points, e), contexts[e], r_eq);
        }
    });
    return table;
}

bool fused_density_requested() {
    const char* text = std::getenv("TARVELO_GPU_FUSED_NRLMSISE");
    // Set, not empty and not "0": "1", "yes" and "false" all request it.
    return text != nullptr && *text != '\0' && std::string_view(text) != "0";
}

bool host_density_requested() {
    const char* text = std::getenv("TARVELO_GPU_NRLMSISE_DENSITY_DEVICE");
    // Only the exact text "cpu"; "CPU" or "cpu " do not match.
    return text != nullptr && std::string_view(text) == "cpu";
}

unsigned density_table_passes() {
    const char* text = std::getenv("TARVELO_GPU_NRLMSISE_TABLE_PASSES");
    if (text == nullptr) return 1;
    std::string_view v(text);
    // from_chars takes no sign for an unsigned value, so one leading '+' is dropped first.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be a number from 1 to 3: "+2" gives 2, while "", "-1", "2x" and "4" give
    // 1.
    if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || n < 1 || n > 3) return 1;
    return n;
}

}  // namespace tarvelo::propagation
