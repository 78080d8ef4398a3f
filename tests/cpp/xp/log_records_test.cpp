// The log records of the XP theory (trace level) and of its batch (info level).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "propagation/xp/derivs.hpp"
#include "propagation/xp/forces_runtime.hpp"
#include "propagation/xp/tesseral_table.hpp"
#include "propagation/xp_batch/batch_xp.hpp"

namespace xp = tarvelo::propagation::xp;
namespace tlog = tarvelo::log;

namespace {

// Every record the sink has seen, stored as "target message". It is a function-local static
// because the sink is a plain function. It is shared by all tests, so each test clears it after
// installing the sink.
std::vector<std::string>& records() {
    static std::vector<std::string> all;
    return all;
}

void sink(const tlog::Record& r) {
    records().push_back(std::string(r.target) + " " + std::string(r.message));
}

}  // namespace

TEST(XpTrace, DerivativeRecordsInOrderOnlyAtTrace) {
    tlog::install_sink(&sink);
    records().clear();
    xp::XpDerivContext ctx;
    ctx.epoch_ds50 = 20000.0;
    const double n = xp::EGM96_XKE / std::pow(1.08, 1.5);
    const std::vector<double> state = {n, 0.3, 0.4, 0.001, 0.002, 1.0};

    // At Debug the derivative records, which are trace-level, must not be produced at all.
    tlog::set_max_level(tlog::LevelFilter::Debug);
    ASSERT_TRUE(xp::xp_derivs(state, ctx, xp::xp_routines(), 0.0));
    EXPECT_TRUE(records().empty());

    tlog::set_max_level(tlog::LevelFilter::Trace);
    ASSERT_TRUE(xp::xp_derivs(state, ctx, xp::xp_routines(), 0.0));
    // Logging is turned off before the checks so nothing else lands in records.
    tlog::set_max_level(tlog::LevelFilter::Off);
    // Five records per derivative call, in the fixed order of the prefixes below.
    ASSERT_EQ(records().size(), 5u);
    const char* prefixes[] = {"xp_derivs n=", "xp_derivs gdotz=[", "xp_derivs lsdata=[0,", "xp_derivs lsdotz=[0,",
                              "xp_derivs out=["};
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(records()[k].rfind(std::string("tarvelo::propagation::xp::derivs ") + prefixes[k], 0), 0u)
            << records()[k];
}

TEST(XpTrace, ResonanceRecords) {
    tlog::install_sink(&sink);
    records().clear();
    // An eccentricity-function table built with 2 and 0.01, then filled with inclination functions
    // for 0.96, matching the eccentricity and inclination in kep.
    auto table = xp::xp_eccentricity_function_table(2, 0.01);
    xp::xp_inclination_functions(table, 0.96);
    const std::vector<double> kep = {4.16, 0.01, 0.96, 1.0, 2.0, 0.5};
    tlog::set_max_level(tlog::LevelFilter::Trace);
    (void)xp::tesral(kep, 2, table, 0.3);
    // Cutting the table to 1674 entries makes the second call index past its end. That read is
    // reported as a tdbl_oob record with int_index 3348 and len 1674.
    table.resize(1674);
    (void)xp::tesral(kep, 2, table, 0.3);
    tlog::set_max_level(tlog::LevelFilter::Off);
    const char* prefixes[] = {"xp_tesral res2 base a=4.160000000000000 e=0.010000000000000 inc=0.960000000000000 "
                              "m=0.500000000000000 node=1.000000000000000 argp=2.000000000000000 theta=0.300000000000000",
                              "xp_tesral res2 coeff t31=", "xp_tesral res2 rot rot1c=", "xp_tesral res2 z z0=",
                              "xp_tesral res2 sums l0=", "xp_tesral res2 sums pre_tail=[",
                              "xp_tesral tdbl_oob int_index=3348 i=1674 len=1674"};
    // The short table still reads the (2,2) terms, so their four records come first.
    ASSERT_EQ(records().size(), 11u);
    // Only the first call's six records and the final out-of-bounds record are checked; the four
    // in between are not.
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(records()[k].rfind(std::string("tarvelo::propagation::xp::forces_runtime ") + prefixes[k], 0), 0u)
            << records()[k];
    EXPECT_EQ(records()[10], std::string("tarvelo::propagation::xp::forces_runtime ") + prefixes[6]);
}

TEST(XpBatchLog, RequestAndSummaryLines) {
    tlog::install_sink(&sink);
    records().clear();
    const tarvelo::time::ModifiedJulianDate start{60000, 0, tarvelo::time::TimeSystem::UTC};
    tlog::set_max_level(tlog::LevelFilter::Info);
    // An empty batch still logs its build, request and summary lines.
    auto batch = tarvelo::propagation::BatchXP::create({});
    (void)batch.propagate(start, start.add_span({1, 0}), {0, 3'600'000'000'000},
                          tarvelo::frames::ReferenceFrame::TEME, tarvelo::parallel::DevicePreference::CPU);
    // A zero step logs nothing.
    (void)batch.propagate(start, start.add_span({1, 0}), {0, 0}, tarvelo::frames::ReferenceFrame::TEME,
                          tarvelo::parallel::DevicePreference::CPU);
    tlog::set_max_level(tlog::LevelFilter::Off);
    const std::string target = "tarvelo::propagation::xp_batch ";
    std::vector<std::string> lines;  // other families (the pool, the configuration) may log too
    // Only lines whose target starts with the batch family are kept.
    for (const auto& r : records())
        if (r.rfind(target, 0) == 0) lines.push_back(r);
    // Three lines: the build at create, then the request and summary of the first call only.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], target + "Building BatchXP from 0 XP satellites");
    // One day by one hour gives hours 0 to 23 plus the end, 25 epochs.
    EXPECT_EQ(lines[1], target + "BatchXP propagating 0 satellites over 1.00 days (25 epochs, frame=TEME)");
    EXPECT_EQ(lines[2], target + "BatchXP propagation complete: all 0 satellites succeeded");
}
