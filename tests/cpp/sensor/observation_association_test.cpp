#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/sensor/observation_association.hpp"

namespace {

using tarvelo::bodies::AssociationConfidence;
using tarvelo::bodies::grade_residual;
using tarvelo::bodies::ObservationResidual;
using tarvelo::config::AssociationConfig;
using enum AssociationConfidence;

struct Case {
    const char* name;
    ObservationResidual residual;
    std::optional<AssociationConfidence> confidence;
    double score;
};

ObservationResidual with(std::optional<double> range, std::optional<double> range_rate = std::nullopt,
                         std::optional<double> closure = std::nullopt) {
    ObservationResidual r;
    r.range = range;
    r.range_rate = range_rate;
    r.cross_line_of_sight = closure;
    return r;
}

// The default tiers; a value equal to a cutoff belongs to that cutoff's tier.
TEST(GradeResidual, TierBoundaries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ObservationResidual rates;
    rates.right_ascension_rate = 3e-8;
    rates.declination_rate = 4e-8;
    ObservationResidual dec_rate_only;
    dec_rate_only.declination_rate = -2e-7;
    ObservationResidual tdoa_only;
    tdoa_only.tdoa = 1e-9;
    ObservationResidual fdoa;
    fdoa.fdoa = -0.5;
    const std::vector<Case> cases = {
        {"range at high cutoff", with(5.0), High, 5.0},
        {"range above high", with(std::nextafter(5.0, 6.0)), Medium, std::nextafter(5.0, 6.0)},
        {"range at low cutoff", with(-500.0), Low, 500.0},
        {"range above low", with(std::nextafter(500.0, 600.0)), std::nullopt, 0},
        {"worst channel sets tier", with(3.0, 5e-4), Medium, 3.0},
        {"one channel beyond rejects", with(3.0, 0.02), std::nullopt, 0},
        {"range preferred to closure", with(-4.0, std::nullopt, 900.0), High, 4.0},
        {"closure without range", with(std::nullopt, std::nullopt, 60.0), Low, 60.0},
        {"angle rates without cos dec", rates, Medium, 5e-8},
        {"one angle rate", dec_rate_only, Low, 2e-7},
        {"fdoa at high cutoff", fdoa, High, 0.5},
        {"tdoa is not graded", tdoa_only, std::nullopt, 0},
        {"NaN rejects", with(nan), std::nullopt, 0},
        {"nothing to grade", ObservationResidual{}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto grade = grade_residual(AssociationConfig{}, c.residual);
        ASSERT_EQ(grade.has_value(), c.confidence.has_value()) << c.name;
        if (!grade) continue;
        EXPECT_EQ(grade->confidence, *c.confidence) << c.name;
        EXPECT_DOUBLE_EQ(grade->score, c.score) << c.name;
    }
}

TEST(GradeResidual, CutoffsAreTakenAsGiven) {
    AssociationConfig tiers;
    tiers.high_range = 100.0;  // wider than medium: the order is not checked
    const auto grade = grade_residual(tiers, with(70.0));
    ASSERT_TRUE(grade);
    EXPECT_EQ(grade->confidence, High);
}

}  // namespace
