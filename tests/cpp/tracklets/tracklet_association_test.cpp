/*
 * Tests tracklet-to-satellite association: grading a set of gates into a confidence, linear fits
 * of residual series over an arc, the choice of active gates, and the ranking of catalogue
 * candidates by get_associations. Each AssociationGate holds a magnitude followed by its high,
 * medium and low cutoffs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "estimation/tracklets/tracklet_association.hpp"
#include "tracklet_catalogue_fixture.hpp"

namespace tracklet_association_test {

using namespace tarvelo;
using bodies::AssociationConfidence;
using bodies::ObservationResidual;
using estimation::AssociationGate;
using estimation::TrackletAssociationConfig;
using test::at;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Each cutoff is inclusive: a magnitude equal to high grades High, just above it Medium, equal to
// low grades Low, above low rejects, and the grade is the worst over all gates. normalized_offset
// is the largest magnitude / low, e.g. 1e-4 / 1e-2 = 1e-2 and 1.00001e-2 / 1e-2 = 1.00001.
TEST(TrackletAssociationGrade, WorstTierOverInclusiveCutoffs) {
    using Confidence = std::optional<AssociationConfidence>;
    const AssociationGate angle_high{1e-4, 1e-4, 1e-3, 1e-2};
    const AssociationGate angle_medium{1.0001e-4, 1e-4, 1e-3, 1e-2};
    const AssociationGate angle_low{1e-2, 1e-4, 1e-3, 1e-2};
    const AssociationGate angle_out{1.00001e-2, 1e-4, 1e-3, 1e-2};
    const AssociationGate not_a_number{NaN, 1e-4, 1e-3, 1e-2};
    const struct {
        std::vector<AssociationGate> gates;
        Confidence confidence;
        double offset;
    } cases[] = {
        {{}, std::nullopt, 0.0},  // no gated statistic never associates
        {{angle_high}, AssociationConfidence::High, 1e-2},
        {{angle_medium}, AssociationConfidence::Medium, 1.0001e-2},
        {{angle_low}, AssociationConfidence::Low, 1.0},
        {{angle_low, angle_medium}, AssociationConfidence::Low, 1.0},  // Low is not raised back
        {{angle_high, angle_out}, std::nullopt, 1.00001},
        {{angle_medium, not_a_number}, std::nullopt, 1.0001e-2},  // NaN rejects, and is not ranked
        // low <= 0 ranks by the raw magnitude but grades any non-zero magnitude as rejected
        {{{3.0, 0.0, 0.0, 0.0}}, std::nullopt, 3.0},
        {{{0.0, 0.0, 0.0, 0.0}}, AssociationConfidence::High, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrackletAssociationConfig::grade(c.gates), c.confidence) << c.gates.size();
        EXPECT_DOUBLE_EQ(TrackletAssociationConfig::normalized_offset(c.gates), c.offset) << c.gates.size();
    }
}

// Builds one residual whose channels are straight lines in t, so the fits below have known means
// and slopes; tdoa is left unset.
ObservationResidual residual_at(double t) {
    ObservationResidual r;
    r.epoch = at(t);
    r.right_ascension = 2e-4 + 3e-6 * t;
    r.declination = -5e-5 - 1e-7 * t;
    r.range = 0.25 * (t - 30.0);  // zero mean over t = 0..60
    r.range_rate = 0.02 + 1e-3 * t;
    r.fdoa = 4.0 + 0.5 * t;
    return r;
}

TEST(TrackletArcLinearFits, MeansSlopesGroupsAndGates) {
    const std::vector<double> t{0.0, 10.0, 20.0, 40.0, 60.0};
    std::vector<ObservationResidual> series;
    for (const double s : t) series.push_back(residual_at(s));
    // Scale applied to the right-ascension channel and its slope but not to declination.
    const double c = std::cos(0.3);
    const auto r = estimation::tracklet_arc_linear_fits(series, t, c);
    ASSERT_TRUE(r);
    const double mean_t = 26.0;  // arc mean of t: the mean is the plain mean, not the line at mid-arc
    EXPECT_NEAR(*r->right_ascension, c * (2e-4 + 3e-6 * mean_t), 1e-15);
    EXPECT_NEAR(*r->right_ascension_slope, c * 3e-6, 1e-15);
    EXPECT_NEAR(*r->declination, -5e-5 - 1e-7 * mean_t, 1e-15);
    EXPECT_NEAR(*r->angular_position, std::hypot(*r->right_ascension, *r->declination), 1e-18);
    EXPECT_NEAR(*r->range, 0.25 * (mean_t - 30.0), 1e-12);
    EXPECT_NEAR(*r->range_slope, 0.25, 1e-12);
    EXPECT_NEAR(*r->range_rate, 0.02 + 1e-3 * mean_t, 1e-12);
    EXPECT_NEAR(*r->fdoa_slope, 0.5, 1e-12);
    EXPECT_FALSE(r->tdoa);
    // The mid epoch is the middle of the span 0..60 s, not the mean time 26 s.
    EXPECT_EQ(r->mid_epoch, at(30.0));
    EXPECT_EQ(r->observation_count, 5u);

    // FDOA gates only when all three of its cutoffs are set.
    TrackletAssociationConfig config;
    EXPECT_EQ(config.active_gates(*r).size(), 5u);
    config.high_fdoa = 1.0;
    config.low_fdoa = 100.0;
    EXPECT_EQ(config.active_gates(*r).size(), 5u);
    config.medium_fdoa = 10.0;
    const auto gates = config.active_gates(*r);
    ASSERT_EQ(gates.size(), 6u);
    // The FDOA gate's magnitude is the absolute fitted FDOA.
    EXPECT_DOUBLE_EQ(gates.back().magnitude, std::abs(*r->fdoa));

    // A channel missing from one residual leaves its group out; no group at all is no residual.
    series[2].range.reset();
    EXPECT_FALSE(estimation::tracklet_arc_linear_fits(series, t, c)->range);
    // Default residuals carry no channels at all, so no fit is produced.
    std::vector<ObservationResidual> bare(2);
    EXPECT_FALSE(estimation::tracklet_arc_linear_fits(bare, {0.0, 1.0}, 1.0));
    EXPECT_FALSE(estimation::tracklet_arc_linear_fits({series[0]}, {0.0}, 1.0));
    EXPECT_FALSE(estimation::tracklet_arc_linear_fits({series[0], series[1]}, {5.0, 5.0}, 1.0));  // one epoch
    // A time count that differs from the residual count gives no fit.
    EXPECT_FALSE(estimation::tracklet_arc_linear_fits({series[0], series[1]}, {0.0, 1.0, 2.0}, 1.0));
}

// An arc simulated for object 25546 from a site at the geocentre must rank that object first with
// High confidence and angles-only residuals, and a satellite with no state source must not appear.
TEST(TrackletAssociations, ProducingObjectFirstAndUnpredictableMembersLeftOut) {
    auto catalogue = test::iss_catalogue();
    const elements::CartesianVector site{0.0, 0.0, 0.0};
    const auto arc = test::sighted_arc(catalogue, "25546", "geo-centre", site, 600.0, 10.0, 12);
    catalogue.add_satellite("dead", bodies::Satellite{});  // no state source
    const auto rows = estimation::get_associations(arc, catalogue);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().satellite_id, "25546");
    EXPECT_EQ(rows.front().confidence, AssociationConfidence::High);
    const auto& r = rows.front().residual;
    EXPECT_LT(*r.angular_position, 1e-6);
    EXPECT_FALSE(r.range || r.range_rate || r.tdoa || r.fdoa);
    for (const auto& row : rows) EXPECT_NE(row.satellite_id, "dead");
    // The rows follow the normalized offset of the default gates.
    double previous = 0.0;
    for (const auto& row : rows) {
        // This takes the default low cutoffs as 1e-2 for angular position and 1e-5 for angular
        // rate.
        const double offset = std::max(*row.residual.angular_position / 1e-2, *row.residual.angular_rate / 1e-5);
        EXPECT_GE(offset, previous);
        previous = offset;
    }

    // One observation, or a fit of one epoch only, supports no statistic.
    auto single = arc;
    single.observations.resize(1);
    EXPECT_TRUE(estimation::get_associations(single, catalogue).empty());
    auto same_epoch = single;
    same_epoch.observations.push_back(single.observations.front());
    // The copy gets its own id, leaving two observations at one epoch.
    same_epoch.observations.back().id = "twin";
    EXPECT_TRUE(estimation::get_associations(same_epoch, catalogue).empty());
}

}  // namespace tracklet_association_test
