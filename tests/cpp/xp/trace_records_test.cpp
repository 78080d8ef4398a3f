// The XP theory's trace records, written only when the trace level is on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "propagation/xp/derivs.hpp"

namespace xp = tarvelo::propagation::xp;
namespace tlog = tarvelo::log;

namespace {

// A function-local static, so every sink call appends to the same list for the whole test binary.
std::vector<std::string>& records() {
    static std::vector<std::string> all;
    return all;
}

void sink(const tlog::Record& r) {
    // Stores the target and the message joined by a space, the form the prefix checks below match
    // against.
    records().push_back(std::string(r.target) + " " + std::string(r.message));
}

}  // namespace

TEST(XpTrace, DerivativeRecordsInOrderOnlyAtTrace) {
    tlog::install_sink(&sink);
    xp::XpDerivContext ctx;
    ctx.epoch_ds50 = 20000.0;
    const double n = xp::EGM96_XKE / std::pow(1.08, 1.5);
    const std::vector<double> state = {n, 0.3, 0.4, 0.001, 0.002, 1.0};

    // At Debug the derivative records are filtered out, so a successful call leaves the list
    // empty.
    tlog::set_max_level(tlog::LevelFilter::Debug);
    ASSERT_TRUE(xp::xp_derivs(state, ctx, xp::xp_routines(), 0.0));
    EXPECT_TRUE(records().empty());

    tlog::set_max_level(tlog::LevelFilter::Trace);
    ASSERT_TRUE(xp::xp_derivs(state, ctx, xp::xp_routines(), 0.0));
    // Logging is switched off before the checks so that nothing else adds records.
    tlog::set_max_level(tlog::LevelFilter::Off);
    ASSERT_EQ(records().size(), 5u);
    const char* prefixes[] = {"xp_derivs n=", "xp_derivs gdotz=[", "xp_derivs lsdata=[0,", "xp_derivs lsdotz=[0,",
                              "xp_derivs out=["};
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(records()[k].rfind(std::string("tarvelo::propagation::xp::derivs ") + prefixes[k], 0), 0u)
            << records()[k];
}
