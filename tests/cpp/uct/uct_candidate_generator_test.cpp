/*
 * Pins the default profile of the UCT candidate generator, checks that its with_* builders hand
 * back altered copies while the receiver keeps every default, and checks that generating from an
 * empty batch gives an empty report whose counters and stage timings are all zero. The generator
 * is read through public fields and through the accessors of the nested tracklet-formation and
 * candidate-grouping configs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "estimation/uct/pipeline/uct_candidate_generator.hpp"

namespace tarvelo {
namespace {

using namespace estimation;

// 1 arcsec/s in rad/s.
constexpr double ARCSEC_PER_S = M_PI / (180.0 * 3600.0);

// Every default the generator carries, stage by stage: tracklet formation, admissible-region
// bounds and sampling, candidate grouping, then IOD, refinement and expansion.
TEST(UCTCandidateGenerator, DefaultProfile) {
    const UCTCandidateGenerator g;
    // std::get throws if the default strategy is not the regime cascade, so a change of strategy
    // kind fails here rather than in the checks below.
    const auto& cascade = std::get<FormRegimeCascade>(g.tracklet_formation.strategy().variant);
    ASSERT_EQ(cascade.rate_bands.size(), 4U);
    const double bands[] = {40.0, 400.0, 4000.0, 8000.0};
    // Rate bands are stored in rad/s and converted back to arcsec/s for comparison. For example,
    // 40 arcsec/s is about 1.939e-4 rad/s. The tolerance is relative, 1e-9 of each band.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(cascade.rate_bands[i] / ARCSEC_PER_S, bands[i], 1e-9 * bands[i]);
    EXPECT_EQ(cascade.k_sigma_gate, 5.0);
    EXPECT_EQ(cascade.max_gap, time::TimeSpan::from_seconds(300.0));
    EXPECT_EQ(cascade.fit_window, time::TimeSpan::from_seconds(120.0));
    EXPECT_EQ(g.tracklet_formation.min_obs_in_track(), 3U);
    EXPECT_EQ(g.tracklet_formation.max_track_duration(), time::TimeSpan::from_seconds(300.0));

    EXPECT_EQ(g.ar_bounds.perigee_altitude_min, 150.0);
    EXPECT_EQ(g.ar_bounds.apogee_altitude_max, 50000.0);
    EXPECT_EQ(g.ar_bounds.eccentricity_max, 0.99);
    EXPECT_EQ(g.ar_bounds.curvature_k_sigma, 5.0);
    EXPECT_EQ(g.ar_sampling, (AdmissibleRegionSampling{SamplingQuasiMonteCarlo{256}}));

    const auto& grouping = g.candidate_grouping;
    EXPECT_EQ(grouping.pair_scoring(), (UCTPairScoring{ScoreParticleMahalanobis{16.0}}));
    EXPECT_EQ(grouping.assembly(), (UCTSpanAssembly{AssembleContradictionSplit{}}));
    EXPECT_EQ(grouping.ambiguity_score_margin(), 0.05);
    // The grouping config keeps its own copy of the sampling, which must match the generator's.
    EXPECT_EQ(grouping.ar_sampling(), g.ar_sampling);
    EXPECT_EQ(grouping.ar_bounds().eccentricity_max, 0.99);
    // The default profile runs no leftover recovery; accuracy_first, used further down, does.
    EXPECT_FALSE(grouping.leftover_recovery().has_value());

    EXPECT_EQ(g.iod_method, UCTIODMethod::Auto);
    EXPECT_EQ(g.refinement, UCTRefinementMethod::BLS);
    EXPECT_FALSE(g.refinement_config.reject_bad_observations);
    EXPECT_EQ(g.refinement_config.max_iterations, 50U);
    EXPECT_FALSE(g.refinement_config.innovation_gate_chi_squared.has_value());
    EXPECT_FALSE(g.refinement_config.innovation_gate_escalation.has_value());
    EXPECT_FALSE(g.refinement_config.estimate_drag);
    EXPECT_FALSE(g.refinement_config.estimate_srp);
    EXPECT_EQ(g.expansion, (UCTExpansionMethod{ExpansionMahalanobisGate{9.0}}));
    EXPECT_EQ(g.max_expansion_iterations, 5U);
    EXPECT_FALSE(g.a_priori_satellites.has_value());
}

TEST(UCTCandidateGenerator, BuildersReplaceOneFieldOfACopy) {
    const UCTCandidateGenerator base;
    // Only three bounds are passed; curvature_k_sigma comes back as 5.0.
    const auto bounds = base.with_ar_bounds(300.0, 2000.0, 0.2);
    EXPECT_EQ(bounds.ar_bounds.perigee_altitude_min, 300.0);
    EXPECT_EQ(bounds.ar_bounds.apogee_altitude_max, 2000.0);
    EXPECT_EQ(bounds.ar_bounds.eccentricity_max, 0.2);
    EXPECT_EQ(bounds.ar_bounds.curvature_k_sigma, 5.0);

    ARBounds no_curvature;
    no_curvature.curvature_k_sigma.reset();
    UCTCandidateGenerator edited = base;
    edited.ar_bounds = no_curvature;
    // The receiver's curvature gate was cleared, yet the builder still yields 5.0, so
    // with_ar_bounds does not carry over the receiver's curvature setting.
    EXPECT_EQ(edited.with_ar_bounds(150.0, 50000.0, 0.99).ar_bounds.curvature_k_sigma, 5.0);
    // Unchecked by design: impossible bounds are stored as given.
    EXPECT_TRUE(std::isnan(base.with_ar_bounds(NAN, -1.0, 2.0).ar_bounds.perigee_altitude_min));

    // Each builder returns a new generator, so the chain replaces one field per call on a
    // succession of copies.
    const auto changed = base.with_iod_method(UCTIODMethod::Gauss)
                             .with_refinement(UCTRefinementMethod::EKF)
                             .with_expansion(UCTExpansionMethod{ExpansionARRespawn{4.0, 10.0, 0.01}})
                             .with_max_expansion_iterations(0)
                             .with_ar_sampling(AdmissibleRegionSampling{SamplingGrid{8, 8}})
                             .with_refinement_config(UCTRefinementConfig::make(true, 7, 9.0, {}, true, false).value())
                             .with_tracklet_formation_config(TrackletFormationConfig{})
                             .with_candidate_grouping_config(UCTCandidateGroupingConfig::accuracy_first())
                             .with_a_priori_satellites(bodies::Constellation{"catalogue"});
    EXPECT_EQ(changed.iod_method, UCTIODMethod::Gauss);
    EXPECT_EQ(changed.refinement, UCTRefinementMethod::EKF);
    EXPECT_EQ(changed.expansion.kind(), UCTExpansionKind::ARRespawn);
    EXPECT_EQ(changed.max_expansion_iterations, 0U);
    EXPECT_EQ(changed.ar_sampling.kind(), AdmissibleRegionSamplingKind::Grid);
    EXPECT_EQ(changed.refinement_config.max_iterations, 7U);
    // A default TrackletFormationConfig asks for 2 observations per track, against the generator's
    // 3, which shows the whole config was replaced.
    EXPECT_EQ(changed.tracklet_formation.min_obs_in_track(), 2U);
    // accuracy_first brings leftover recovery with it.
    EXPECT_TRUE(changed.candidate_grouping.leftover_recovery().has_value());
    ASSERT_TRUE(changed.a_priori_satellites.has_value());
    EXPECT_EQ(changed.a_priori_satellites->name, "catalogue");
    // Calling with_a_priori_satellites with no argument clears the catalogue.
    EXPECT_FALSE(changed.with_a_priori_satellites().a_priori_satellites.has_value());

    // The receiver is untouched by every builder above.
    const UCTCandidateGenerator fresh;
    // base was the receiver of every builder above and must still equal a fresh default.
    EXPECT_EQ(base.iod_method, fresh.iod_method);
    EXPECT_EQ(base.refinement, fresh.refinement);
    EXPECT_EQ(base.expansion, fresh.expansion);
    EXPECT_EQ(base.max_expansion_iterations, fresh.max_expansion_iterations);
    EXPECT_EQ(base.ar_sampling, fresh.ar_sampling);
    EXPECT_EQ(base.ar_bounds.perigee_altitude_min, 150.0);
    EXPECT_EQ(base.refinement_config.max_iterations, 50U);
    EXPECT_EQ(base.tracklet_formation.min_obs_in_track(), 3U);
    EXPECT_FALSE(base.candidate_grouping.leftover_recovery().has_value());
    EXPECT_FALSE(base.a_priori_satellites.has_value());
}

TEST(UCTCandidateGenerator, EmptyBatchGivesAnEmptyReport) {
    const auto report = UCTCandidateGenerator{}.generate({});
    EXPECT_TRUE(report.candidates.empty());
    EXPECT_TRUE(report.unassociated_observation_ids.empty());
    EXPECT_TRUE(report.catalog_associated_observations.empty());
    const auto& d = report.diagnostics;
    // All counters are unsigned, so a zero sum means each counter is zero.
    EXPECT_EQ(d.tracklet_count + d.ar_particle_count + d.candidate_span_count + d.singleton_span_count +
                  d.ungrouped_tracklet_count + d.catalog_prefilter_associated_count + d.expansion_iteration_count,
              0U);
    EXPECT_TRUE(d.candidate_span_size_distribution.empty());
    // Every stage duration stays at the default-constructed TimeSpan, since no stage had work to
    // time.
    for (const auto& span : {d.catalog_prefilter_duration, d.tracklet_formation_duration, d.tracklet_fitting_duration,
                             d.hypothesis_generation_duration, d.candidate_grouping_duration, d.iod_duration,
                             d.refinement_duration, d.expansion_duration, d.catalog_postcheck_duration})
        EXPECT_EQ(span, time::TimeSpan{});
}

}  // namespace
}  // namespace tarvelo
