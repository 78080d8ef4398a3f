// SGP4 on the GPU against the CPU batch kernel: real element sets over three days,
// the failures at the same epochs, the frame pass, chunking and declines.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../propagation/verification_set.hpp"
#include "../support/data_dir.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/sgp4_gpu.hpp"
#include "gpu_device_fixture.hpp"
#include "propagation/sgp4/gp_record.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4_batch/batch_sgp4.hpp"

namespace tarvelo::propagation {
namespace {

const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

constexpr std::int64_t ns_per_day = 86'400'000'000'000;

UtcTime plus_minutes(UtcTime epoch, double minutes) {
    const std::int64_t ns = epoch.nanoseconds + std::llround(minutes * 60e9);
    const std::int64_t days = ns >= 0 ? ns / ns_per_day : -((-ns + ns_per_day - 1) / ns_per_day);
    return {epoch.days + days, ns - days * ns_per_day};
}

// The verification set at one common epoch inside the Earth-orientation fixture
// (MJD 57750), so that every regime (decay, Lyddane's branch, model failures) shows.
struct Verification {
    std::vector<gp::GpRecord> records;
    std::vector<BatchSGP4Input> inputs;
    UtcTime epoch{57750, 0};
};
const Verification& verification() {
    static const Verification v = [] {
        Verification out;
        std::set<int> seen;
        for (auto c : test::read_cases()) {
            if (!seen.insert(c.satnum).second) continue;
            c.elements.epoch = 57750.0 - 33281.0;  // days since 1950 January 0
            if (auto r = gp::initialize(c.elements)) out.records.push_back(*r);
        }
        for (std::size_t i = 0; i < out.records.size(); ++i) {
            out.inputs.push_back({"v" + std::to_string(i), &out.records[i], out.epoch});
        }
        return out;
    }();
    return v;
}

// 170 element sets of the 2021-05-29 catalogue with their own epochs.
struct Catalogue {
    std::vector<SGP4> propagators;
    std::vector<BatchSGP4Input> inputs;
};
const Catalogue& catalogue() {
    static const Catalogue c = [] {
        Catalogue out;
        std::ifstream in(test::fixture("gpu/catalog_sample.tle"));
        std::string l1, l2;
        while (std::getline(in, l1) && std::getline(in, l2)) {
            auto tle = elements::TLE::parse(l1, l2);
            if (!tle) continue;
            if (auto p = SGP4::create(*tle)) out.propagators.push_back(std::move(*p));
        }
        for (std::size_t i = 0; i < out.propagators.size(); ++i) {
            out.inputs.push_back(BatchSGP4Input::of("c" + std::to_string(i), &out.propagators[i]));
        }
        return out;
    }();
    return c;
}

std::vector<UtcTime> three_days(UtcTime start, double step_minutes) {
    std::vector<UtcTime> grid;
    for (double m = 0.0; m <= 3 * 1440.0; m += step_minutes) grid.push_back(plus_minutes(start, m));
    return grid;
}

// Double-single arithmetic carries about 48 bits, and the sine, cosine, arctangent and
// two-thirds power are evaluated to that precision, so GPU and CPU agree to well under a
// millimetre for ordinary orbits (measured over three days: 1e-7 km for the catalogue's
// LEO sets, 5e-7 km for its HEO sets, 4e-5 km for a verification set of e = 0.97 at
// 360,000 km). Near perigee of an eccentric orbit the Kepler solution amplifies rounding
// by about 1 / (1 - e)^2. Rows of e >= 0.98 are taken from the CPU kernel, so they must
// match it to the batch's own rounding. States beyond 10^6 km (a decaying set whose drag
// polynomials run away before it fails) are compared for their first seven digits.
bool within_double_single(const BatchSample& g, const BatchSample& c, double e) {
    auto norm = [](const std::array<double, 3>& a) { return std::hypot(a[0], a[1], a[2]); };
    auto diff = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    };
    if (e >= 0.98) return diff(g.position, c.position) <= 1e-9 && diff(g.velocity, c.velocity) <= 1e-12;
    const double r = norm(c.position);
    if (r > 1e6) return diff(g.position, c.position) <= 1e-7 * r && diff(g.velocity, c.velocity) <= 1e-7 * norm(c.velocity);
    const double amplification = 1.0 / ((1.0 - e) * (1.0 - e));
    return diff(g.position, c.position) <= 1e-10 * amplification * r + 1e-5 &&
           diff(g.velocity, c.velocity) <= 1e-10 * amplification * norm(c.velocity) + 1e-8;
}

struct Comparison {
    std::size_t compared = 0;
    std::size_t outside = 0;
    std::size_t failures = 0;
    std::size_t decayed = 0;  // rows failed by a radius below one Earth radius
};

// The GPU pass of one group against the CPU kernel over the same rows, state by
// state; a failure must sit at the same satellite-epoch on both.
Comparison compare_group(const BatchSGP4& batch, bool deep, std::span<const UtcTime> grid,
                         std::span<const std::optional<frames::TEMEFrameTransform>> transforms = {}) {
    Comparison d;
    const std::size_t rows = deep ? batch.non_resonant_count : batch.near_earth.rows;
    if (rows == 0) return d;
    auto gpu = batch.propagate_gpu(deep, grid, {}, transforms);
    if (!gpu) throw std::runtime_error("GPU pass declined");
    const SGP4Columns& block = deep ? batch.deep_space : batch.near_earth;
    const auto& indices = deep ? batch.deep_space_indices : batch.near_earth_indices;
    std::vector<std::optional<std::string>> no_failures(grid.size());
    const BatchSGP4ChunkContext context{grid, no_failures, batch.epochs, batch.catalogue_numbers, transforms};
    auto cpu = propagate_chunk({block.slice(0, rows), {indices.begin(), indices.begin() + rows}, deep}, context);
    for (std::size_t j = 0; j < rows; ++j) {
        bool failed = false;
        for (std::size_t k = 0; k < grid.size(); ++k) {
            const BatchSample& g = gpu->states.row(j)[k];
            const BatchSample& c = cpu.states.row(j)[k];
            const bool g_failed = std::isnan(g.position[0]);
            EXPECT_EQ(g_failed, std::isnan(c.position[0])) << "row " << j << " epoch " << k << (deep ? " deep" : "");
            if (g_failed) {
                ++d.failures;
                failed = true;
                continue;
            }
            ++d.compared;
            if (!within_double_single(g, c, block.ecco[j])) ++d.outside;
        }
        EXPECT_EQ(gpu->errors[j].has_value(), failed) << "row " << j;
        // The first failure of the row, a decay included, is the CPU kernel's.
        const auto cpu_error = std::ranges::find(cpu.errors, indices[j], &BatchSGP4ChunkError::position);
        if (gpu->errors[j] && cpu_error != cpu.errors.end()) {
            EXPECT_EQ(gpu->errors[j]->kind(), cpu_error->kind) << "row " << j;
            if (gpu->errors[j]->kind() == PropagationErrorKind::SatelliteDecayed) ++d.decayed;
        }
    }
    return d;
}

TEST(Sgp4Gpu, CatalogueNearAndDeepSpaceMatchTheCpuOverThreeDays) {
    const BatchSGP4 batch(catalogue().inputs);
    ASSERT_GT(batch.near_earth.rows, 100U);
    ASSERT_GT(batch.non_resonant_count, 5U);
    const auto grid = three_days({59365, 0}, 20.0);
    for (const bool deep : {false, true}) {
        const auto d = compare_group(batch, deep, grid);
        EXPECT_EQ(d.outside, 0U) << (deep ? "deep" : "near");
        EXPECT_GT(d.compared, 1000U);
    }
}

TEST(Sgp4Gpu, VerificationSetFailsAtTheSameEpochsAsTheCpu) {
    const BatchSGP4 batch(verification().inputs);
    const auto grid = three_days(verification().epoch, 10.0);
    std::size_t failures = 0, decayed = 0;
    for (const bool deep : {false, true}) {
        const auto d = compare_group(batch, deep, grid);
        EXPECT_EQ(d.outside, 0U) << (deep ? "deep" : "near");
        failures += d.failures;
        decayed += d.decayed;
    }
    EXPECT_GT(failures, 0U);  // the failing cases took part
    EXPECT_GT(decayed, 0U);   // and the decaying ones failed as decayed, emitting no state inside the Earth
}

TEST(Sgp4Gpu, FramePassMatchesTheCpuTransforms) {
    const BatchSGP4 batch(verification().inputs);
    std::vector<time::ModifiedJulianDate> grid_mjd;
    std::vector<UtcTime> grid;
    for (const auto& t : three_days(verification().epoch, 180.0)) {
        grid.push_back(t);
        grid_mjd.push_back(time::ModifiedJulianDate::from_parts(t.days, t.nanoseconds, time::TimeSystem::UTC));
    }
    using frames::ReferenceFrame;
    for (const auto frame : {ReferenceFrame::ITRF, ReferenceFrame::PEF, ReferenceFrame::J2000}) {
        const auto setup = BatchSGP4::prepare_epoch_transforms(grid_mjd, frame);
        for (const bool deep : {false, true}) {
            for (const auto& failure : setup.failures) ASSERT_FALSE(failure) << *failure;
            const auto d = compare_group(batch, deep, grid, setup.transforms);
            EXPECT_EQ(d.outside, 0U) << frames::to_string(frame);
            EXPECT_GT(d.compared, 0U);
        }
    }
    // GCRS is not a single rotation: the pass declines.
    const auto gcrs = BatchSGP4::prepare_epoch_transforms(grid_mjd, frames::ReferenceFrame::GCRS);
    EXPECT_FALSE(batch.propagate_gpu(false, grid, gcrs.failures, gcrs.transforms));
}

// The whole run, from the window to the ephemerides, in a rotating frame.
TEST(Sgp4Gpu, PropagateOnTheGpuGivesTheCpuEphemerides) {
    const BatchSGP4 batch(verification().inputs);
    const auto start = time::ModifiedJulianDate::from_parts(57750, 0, time::TimeSystem::UTC);
    const auto end = time::ModifiedJulianDate::from_parts(57751, 0, time::TimeSystem::UTC);
    const time::TimeSpan step = time::TimeSpan::from_seconds(3600.0);
    const auto gpu = batch.propagate(start, end, step, parallel::DevicePreference::GPU, frames::ReferenceFrame::ITRF);
    const auto cpu = batch.propagate(start, end, step, parallel::DevicePreference::CPU, frames::ReferenceFrame::ITRF);
    std::size_t compared = 0;
    for (std::size_t r = 0; r < batch.non_resonant_count; ++r) {
        const std::size_t p = batch.deep_space_indices[r];
        EXPECT_EQ(!gpu[p].outcome.has_value(),
                  !cpu[p].outcome.has_value())
            << p;
    }
    for (std::size_t j = 0; j < batch.near_earth.rows; ++j) {
        const std::size_t p = batch.near_earth_indices[j];
        const auto* g = (gpu[p].outcome ? &*gpu[p].outcome : nullptr);
        const auto* c = (cpu[p].outcome ? &*cpu[p].outcome : nullptr);
        ASSERT_EQ(g == nullptr, c == nullptr) << p;
        if (g == nullptr) continue;
        ASSERT_EQ(g->states.size(), 25U);
        for (std::size_t k = 0; k < g->states.size(); ++k) {
            const auto& gs = g->states[k];
            const auto& cs = c->states[k];
            EXPECT_EQ(gs.reference_frame, frames::ReferenceFrame::ITRF);
            EXPECT_EQ(gs.epoch, cs.epoch);
            const BatchSample gb{{gs.position.x, gs.position.y, gs.position.z},
                                 {gs.velocity->x, gs.velocity->y, gs.velocity->z}};
            const BatchSample cb{{cs.position.x, cs.position.y, cs.position.z},
                                 {cs.velocity->x, cs.velocity->y, cs.velocity->z}};
            EXPECT_TRUE(within_double_single(gb, cb, batch.near_earth.ecco[j])) << p << " at " << k;
            ++compared;
        }
    }
    EXPECT_GT(compared, 100U);
}

TEST(Sgp4Gpu, DeviceGpuRunsEveryNonResonantSatelliteAndRefusesTheResonantOnes) {
    const BatchSGP4 batch(verification().inputs);
    const auto grid = three_days(verification().epoch, 360.0);
    const auto results = batch.propagate_grid(grid, parallel::DevicePreference::GPU);
    std::size_t resonant = 0;
    for (std::size_t r = batch.non_resonant_count; r < batch.deep_space_indices.size(); ++r) {
        const auto* error = std::get_if<PropagationError>(&results[batch.deep_space_indices[r]].outcome);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), PropagationErrorKind::GpuUnsupportedSetting);
        ++resonant;
    }
    EXPECT_GT(resonant, 0U);
    for (const std::size_t p : batch.near_earth_indices) {
        if (const auto* error = std::get_if<PropagationError>(&results[p].outcome)) {
            if (error->kind() == PropagationErrorKind::SatelliteDecayed) {
                EXPECT_EQ(error->message(), "produced a decayed state with radius below one Earth radius");
            } else {
                // What the model said of its code, as the single evaluation says it.
                bool model_text = false;
                for (std::int32_t code : {1, 2, 3, 4, 7}) model_text = model_text || error->message() == gp::code_text(code);
                EXPECT_TRUE(model_text) << error->message();
            }
        }
    }
}

// Beyond 36525 days from its element epoch a set is refused on the GPU as on the CPU, with the
// same message, although SGP4 itself (no drag) would give a state there without an error code.
TEST(Sgp4Gpu, EpochsPastTheHundredYearLimitAreRefusedAsOnTheCpu) {
    std::vector<gp::GpRecord> records;
    std::set<int> seen;
    for (auto c : test::read_cases()) {
        if (!seen.insert(c.satnum).second) continue;
        c.elements.epoch = 57750.0 - 33281.0;
        c.elements.bstar = 0.0;
        if (auto r = gp::initialize(c.elements)) records.push_back(*r);
    }
    std::vector<BatchSGP4Input> inputs;
    for (std::size_t i = 0; i < records.size(); ++i) inputs.push_back({"z" + std::to_string(i), &records[i], {57750, 0}});
    const BatchSGP4 batch(inputs);
    ASSERT_GT(batch.near_earth.rows, 0U);
    ASSERT_GT(batch.non_resonant_count, 0U);
    std::vector<std::size_t> gpu_rows(batch.near_earth_indices.begin(), batch.near_earth_indices.end());
    gpu_rows.insert(gpu_rows.end(), batch.deep_space_indices.begin(),
                    batch.deep_space_indices.begin() + static_cast<std::ptrdiff_t>(batch.non_resonant_count));
    for (const double days : {36600.0, -36600.0}) {
        const std::vector<UtcTime> grid{{57750, 0}, plus_minutes({57750, 0}, days * 1440.0)};
        const auto gpu = batch.propagate_grid(grid, parallel::DevicePreference::GPU);
        const auto cpu = batch.propagate_grid(grid, parallel::DevicePreference::CPU);
        for (const std::size_t p : gpu_rows) {
            const auto* g = std::get_if<PropagationError>(&gpu[p].outcome);
            const auto* c = std::get_if<PropagationError>(&cpu[p].outcome);
            ASSERT_NE(g, nullptr) << "row " << p << " at " << days << " days";
            ASSERT_NE(c, nullptr) << "row " << p << " at " << days << " days";
            EXPECT_EQ(g->kind(), PropagationErrorKind::InvalidSGP4State);
            EXPECT_EQ(g->message(), c->message()) << "row " << p;
            EXPECT_TRUE(c->message().starts_with(fmt::format("Element set {} SGP4 propagation is limited to 36525 days "
                                                             "(100 years) from the element-set epoch",
                                                             batch.catalogue_numbers[p])))
                << c->message();
        }
    }
}

TEST(Sgp4Gpu, BuffersBeyondTheLimitAreChunkedOrDeclined) {
    const BatchSGP4 batch(catalogue().inputs);
    const auto grid = three_days({59365, 0}, 120.0);
    const std::size_t rows = batch.near_earth.rows;
    const std::uint64_t constants_bytes = 8 * 36 * rows;  // six epochs of output per submission
    ASSERT_EQ(gpu::sgp4_epochs_per_chunk(rows, grid.size(), 36, constants_bytes), 6U);
    auto whole = batch.propagate_gpu(false, grid, {}, {});
    auto chunked = batch.propagate_gpu(false, grid, {}, {}, constants_bytes);
    ASSERT_TRUE(whole && chunked);
    for (std::size_t j = 0; j < rows; ++j) {
        for (std::size_t k = 0; k < grid.size(); ++k) {
            EXPECT_EQ(whole->states.row(j)[k].position, chunked->states.row(j)[k].position) << j << " " << k;
        }
    }
    // Constants that cannot fit: nothing is created, the rows stay for the CPU.
    EXPECT_FALSE(batch.propagate_gpu(false, grid, {}, {}, constants_bytes - 8));
    EXPECT_FALSE(gpu::sgp4_epochs_per_chunk(rows, grid.size(), 36, 48 * rows - 1));
}

// Whether two runs hold the same outcomes: the same failures and bit-equal states.
bool same_results(const std::vector<BatchSGP4Result>& a, const std::vector<BatchSGP4Result>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t p = 0; p < a.size(); ++p) {
        const auto* x = std::get_if<BatchStateList>(&a[p].outcome);
        const auto* y = std::get_if<BatchStateList>(&b[p].outcome);
        if ((x == nullptr) != (y == nullptr)) return false;
        if (x == nullptr) continue;
        if (x->size() != y->size()) return false;
        for (std::size_t k = 0; k < x->size(); ++k) {
            if ((*x)[k].position != (*y)[k].position || (*x)[k].velocity != (*y)[k].velocity) return false;
        }
    }
    return true;
}

// A child forked after the parent opened the GPU inherits a device whose driver threads
// did not survive the fork: it must not call into it (it would wait for ever), so its GPU
// run reports the GPU unavailable and its Auto run is the CPU's. The parent's device
// still works afterwards.
TEST(Sgp4Gpu, AChildForkedAfterGpuUseRunsOnTheCpu) {
    const BatchSGP4 batch(catalogue().inputs);
    const auto grid = three_days({59365, 0}, 2.0);
    ASSERT_GE(batch.near_earth.rows * grid.size(), sgp4_gpu_threshold());
    const auto cpu = batch.propagate_grid(grid, parallel::DevicePreference::CPU);
    ASSERT_NE(gpu::GpuContext::get(), nullptr);
    // Auto takes the GPU at this size: its states differ from the CPU's in the last bits.
    EXPECT_FALSE(same_results(batch.propagate_grid(grid, parallel::DevicePreference::Auto), cpu));

    const auto status = test::exit_status_in_forked_child(
        [&] {
            const auto forced = batch.propagate_grid(grid, parallel::DevicePreference::GPU);
            for (const std::size_t p : batch.near_earth_indices) {
                const auto* error = std::get_if<PropagationError>(&forced[p].outcome);
                if (error == nullptr || error->kind() != PropagationErrorKind::GpuUnavailable) return 2;
            }
            return same_results(batch.propagate_grid(grid, parallel::DevicePreference::Auto), cpu) ? 0 : 3;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the forked child hung or did not exit";
    EXPECT_EQ(*status, 0) << "2: the GPU run did not report the GPU unavailable; 3: Auto is not the CPU's";
    EXPECT_TRUE(batch.propagate_gpu(false, grid, {}, {}));
}

}  // namespace
}  // namespace tarvelo::propagation
