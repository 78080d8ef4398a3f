// Fused XP on the GPU against the CPU batch: every regime of the model (drag and
// radiation pressure in LEO, the four resonance types, the long-period luni-solar
// mode) over a week that starts before the element epochs and passes through one;
// per-satellite failures; chunked dispatches equal to one dispatch.
#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "../support/data_dir.hpp"
#include "../xp/xp_elsets.hpp"
#include "gpu/gpu_context.hpp"
#include "propagation/xp_batch/batch_xp.hpp"

namespace tarvelo::propagation {
namespace xp_fused_test {

using time::ModifiedJulianDate;
using time::TimeSpan;

const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);

// Line 2 with columns 53-63 (revolutions per day) replaced.
std::string with_mean_motion(std::string line2, double rev_per_day) {
    char field[16];
    std::snprintf(field, sizeof field, "%11.8f", rev_per_day);
    line2.replace(52, 11, field);
    return line2;
}

// Line 1 with the B-term field (columns 54-61) replaced.
std::string with_b_term(std::string line1, const char* field) {
    line1.replace(53, 8, field);
    return line1;
}

struct Roster {
    std::vector<std::string> names;
    std::vector<SGP4> propagators;
    std::vector<std::pair<std::string, const SGP4*>> pairs() const {
        std::vector<std::pair<std::string, const SGP4*>> out;
        for (std::size_t k = 0; k < propagators.size(); ++k) out.emplace_back(names[k], &propagators[k]);
        return out;
    }
    void add(std::string name, const std::string& l1, const std::string& l2) {
        auto tle = elements::TLE::parse(l1, l2);
        ASSERT_TRUE(tle) << name;
        auto p = SGP4::create(*tle);
        ASSERT_TRUE(p) << name;
        ASSERT_TRUE(p->is_xp()) << name;
        names.push_back(std::move(name));
        propagators.push_back(std::move(*p));
    }
};

// LEO with drag and radiation pressure (no resonance); GPS and Molniya (type 2); the
// GPS orbit moved to 3 and 1.4 revolutions a day (types 3 and 4); GEO (type 1 and the
// long-period luni-solar mode).
Roster regimes() {
    Roster r;
    const auto sets = test::xp_elsets();
    r.add("leo", sets[0].line1, sets[0].line2);
    r.add("gps", sets[1].line1, sets[1].line2);
    r.add("molniya", sets[2].line1, sets[2].line2);
    r.add("geo", sets[3].line1, sets[3].line2);
    r.add("type3", sets[1].line1, with_mean_motion(sets[1].line2, 3.0));
    r.add("type4", sets[1].line1, with_mean_motion(sets[1].line2, 1.4));
    return r;
}

const gpu::GpuContext& require_gpu() {
    const gpu::GpuContext* context = gpu::GpuContext::get();
    if (context == nullptr) throw std::runtime_error("no GPU context: " + gpu::wgpu_unavailable_reason());
    return *context;
}

// A week by hours from a day before the LEO element epoch, so that the LEO set has
// epochs before, exactly at and after its element epoch, and the others cross theirs.
BatchWindow week() {
    const ModifiedJulianDate leo_epoch = *test::parse_xp(test::xp_elsets()[0]).epoch.to_system(time::TimeSystem::UTC);
    const ModifiedJulianDate start = leo_epoch.add_span(TimeSpan{-1, 0});
    return {start, start.add_span(TimeSpan{8, 0}), TimeSpan{0, 3'600'000'000'000}, frames::ReferenceFrame::TEME,
            parallel::DevicePreference::CPU};
}

double distance(const elements::CartesianVector& a, const elements::CartesianVector& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// The largest position and velocity differences [km, km/s] between the GPU and the CPU batch
// over `window` for a roster of one member; infinite where either run fails or their epochs differ.
std::pair<double, double> worst_gpu_cpu_gap(const Roster& r, BatchWindow window) {
    window.device = parallel::DevicePreference::CPU;
    const auto cpu = BatchXP::create(r.pairs()).propagate(window);
    window.device = parallel::DevicePreference::GPU;
    const auto gpu_outcomes = BatchXP::create(r.pairs()).propagate(window);
    constexpr std::pair<double, double> failed{INFINITY, INFINITY};
    EXPECT_TRUE(cpu[0].outcome) << cpu[0].outcome.error().message();
    EXPECT_TRUE(gpu_outcomes[0].outcome) << gpu_outcomes[0].outcome.error().message();
    if (!cpu[0].outcome || !gpu_outcomes[0].outcome) return failed;
    const auto& c = cpu[0].outcome->states;
    const auto& g = gpu_outcomes[0].outcome->states;
    EXPECT_EQ(g.size(), c.size());
    if (g.size() != c.size()) return failed;
    std::pair<double, double> worst{0.0, 0.0};
    for (std::size_t k = 0; k < c.size(); ++k) {
        if (g[k].epoch != c[k].epoch) return failed;
        worst.first = std::max(worst.first, distance(g[k].position, c[k].position));
        worst.second = std::max(worst.second, distance(*g[k].velocity, *c[k].velocity));
    }
    return worst;
}

TEST(XpFusedGpu, EveryRegimeAgreesWithTheCpuBatchOverAWeek) {
    ASSERT_TRUE(require_gpu().shader_f64);
    const Roster r = regimes();
    BatchWindow window = week();
    const auto cpu = BatchXP::create(r.pairs()).propagate(window);
    window.device = parallel::DevicePreference::GPU;
    const auto gpu_outcomes = BatchXP::create(r.pairs()).propagate(window);
    ASSERT_EQ(gpu_outcomes.size(), cpu.size());
    for (std::size_t s = 0; s < cpu.size(); ++s) {
        SCOPED_TRACE(r.names[s]);
        ASSERT_TRUE(cpu[s].outcome) << cpu[s].outcome.error().message();
        ASSERT_TRUE(gpu_outcomes[s].outcome) << gpu_outcomes[s].outcome.error().message();
        const auto& c = cpu[s].outcome->states;
        const auto& g = gpu_outcomes[s].outcome->states;
        ASSERT_EQ(g.size(), c.size());
        EXPECT_EQ(gpu_outcomes[s].outcome->norad_id, 99999);
        double worst_r = 0.0, worst_v = 0.0;
        for (std::size_t k = 0; k < c.size(); ++k) {
            ASSERT_EQ(g[k].epoch, c[k].epoch);
            worst_r = std::max(worst_r, distance(g[k].position, c[k].position));
            worst_v = std::max(worst_v, distance(*g[k].velocity, *c[k].velocity));
        }
        // Measured on lavapipe: 2e-9 km (the LEO set too, whose stage two days out meets a
        // shadow crossing that the last bits of sqrt and cbrt once decided).
        EXPECT_LE(worst_r, 1e-7);
        EXPECT_LE(worst_v, 1e-10);
    }
}

// A catalogue set of e = 0.21 re-typed as above with radiation pressure and (negative) drag,
// over a week from three weeks past its epoch: its shadow exit drifts through perigee, where
// the quartic's root in cos(nu) lies near 1 and rounding alone used to decide whether the
// crossing passed the residual test (tens of metres apart a week on).
TEST(XpFusedGpu, ShadowExitThroughPerigeeAgreesWithTheCpuBatch) {
    ASSERT_TRUE(require_gpu().shader_f64);
    const std::string line1 = "1 28265U 66052E   21127.54682377 -.00001167  10000-1 -16615-1 4  9994";
    const std::string line2 = "2 28265  40.8673  68.5250 2052360 233.5289 105.8509 10.50609905682413";
    Roster r;
    r.add("eccentric", line1, line2);
    const ModifiedJulianDate epoch = *test::parse_xp({"", line1, line2}).epoch.to_system(time::TimeSystem::UTC);
    const BatchWindow window{epoch.add_span(TimeSpan{22, 0}), epoch.add_span(TimeSpan{29, 0}),
                             TimeSpan{0, 3'600'000'000'000}, frames::ReferenceFrame::TEME,
                             parallel::DevicePreference::CPU};
    const auto [worst_r, worst_v] = worst_gpu_cpu_gap(r, window);
    EXPECT_LE(worst_r, 1e-7);
    EXPECT_LE(worst_v, 1e-10);
}

// Two months of the fixed 95-minute step of the long-period mode: over two thousand
// steps, with every resonance term evaluated at each, run to the end (a driver that caps
// loop iterations would otherwise stop the integration early).
TEST(XpFusedGpu, GeostationaryOverTwoMonths) {
    ASSERT_TRUE(require_gpu().shader_f64);
    Roster r;
    const auto geo = test::xp_elsets()[3];
    r.add("geo", geo.line1, geo.line2);
    const ModifiedJulianDate epoch = *test::parse_xp(geo).epoch.to_system(time::TimeSystem::UTC);
    const BatchWindow window{epoch.add_span(TimeSpan{-1, 0}), epoch.add_span(TimeSpan{60, 0}), TimeSpan{1, 0},
                             frames::ReferenceFrame::TEME, parallel::DevicePreference::CPU};
    EXPECT_LE(worst_gpu_cpu_gap(r, window).first, 1e-6);
}

// A set whose drag brings it down within the week fails with its code; the others in
// the same dispatch keep the states they have alone.
TEST(XpFusedGpu, DecayingSatelliteFailsAloneAndChunksEqualOneDispatch) {
    ASSERT_TRUE(require_gpu().shader_f64);
    Roster r = regimes();
    const auto sets = test::xp_elsets();
    r.add("decaying", with_b_term(sets[0].line1, " 50000+0"), with_mean_motion(sets[0].line2, 16.3));
    BatchWindow window = week();
    std::vector<ModifiedJulianDate> grid;
    for (auto e = window.start; e < window.end; e = e.add_span(window.step)) grid.push_back(e);
    grid.push_back(window.end);
    const BatchXP batch = BatchXP::create(r.pairs());
    const auto whole = batch.propagate_gpu_fused(grid);
    ASSERT_TRUE(whole) << whole.error().message();
    const auto& decaying = whole->back().outcome;
    ASSERT_FALSE(decaying);
    EXPECT_TRUE(decaying.error().message().starts_with("GPU XP fused propagation returned error code"))
        << decaying.error().message();

    // One satellite per dispatch: every buffer of two would exceed the limit.
    const auto chunked = batch.propagate_gpu_fused(grid, 112 * grid.size() + 64);
    ASSERT_TRUE(chunked) << chunked.error().message();
    ASSERT_EQ(chunked->size(), whole->size());
    for (std::size_t s = 0; s + 1 < whole->size(); ++s) {
        SCOPED_TRACE(r.names[s]);
        ASSERT_TRUE((*whole)[s].outcome);
        ASSERT_TRUE((*chunked)[s].outcome);
        const auto& a = (*whole)[s].outcome->states;
        const auto& b = (*chunked)[s].outcome->states;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].position.x, b[k].position.x);
            EXPECT_EQ(a[k].position.z, b[k].position.z);
            EXPECT_EQ(a[k].velocity->y, b[k].velocity->y);
        }
    }
    EXPECT_EQ((*chunked).back().outcome.error().message(), decaying.error().message());

    // A satellite whose own buffers cannot fit fails the whole call.
    const auto refused = batch.propagate_gpu_fused(grid, 1024);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), static_cast<std::uint8_t>(PropagationErrorKind::GpuUnavailable));
}

}  // namespace xp_fused_test
}  // namespace tarvelo::propagation
