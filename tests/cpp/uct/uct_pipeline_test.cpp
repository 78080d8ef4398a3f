// The UCT generation pipeline on a small labelled corpus: two GEO objects seen for two hours by
// three one-arcsecond stations (with the geometric range the simulation keeps). Each test runs
// the whole pipeline once or twice; the corpus truth labels judge which observations a
// candidate took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bodies/earth_model.hpp"
#include "bodies/sensor_network/synthetic_corpus.hpp"
#include "corpus_fixture.hpp"
#include "elements/covariance_type.hpp"
#include "elements/keplerian_elements.hpp"
#include "estimation/uct/pipeline/uct_candidate_generator.hpp"
#include "parallel/pool.hpp"

namespace tarvelo {
namespace {

using namespace estimation;
using bodies::Observation;
using Ids = std::vector<std::string>;

const time::ModifiedJulianDate START = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);

struct UCTPipeline : ::testing::Test {
    bodies::SyntheticCorpusConfig config = bodies::SyntheticCorpusConfig::make(
        {{2, elements::OrbitRegime::GEO}}, START, time::TimeSpan::from_seconds(7200.0),
        time::TimeSpan::from_seconds(60.0), 5);
    bodies::SyntheticCorpus corpus;

    void SetUp() override {
        test::use_corpus_data_dir();
        const std::vector<bodies::GroundStation> stations = {test::corpus_station("socorro", 33.8, -106.7),
                                                             test::corpus_station("maui", 20.7, -156.3),
                                                             test::corpus_station("diego", -7.3, 72.4)};
        auto made = bodies::SyntheticCorpus::generate(config, stations);
        ASSERT_TRUE(made) << made.error();
        corpus = std::move(*made);
    }

    Ids ids_of_object(const std::string& object) const {
        Ids out;
        for (const auto& o : corpus.observations)
            if (corpus.truth_object(o.id) == object) out.push_back(o.id);
        return out;
    }
    // Simulation keeps the geometric range of every line of sight: without it each tracklet fit
    // admits a whole admissible region instead of one measured state.
    std::vector<Observation> angles_only() const {
        auto out = corpus.observations;
        for (auto& o : out) o.topocentric_state.elements.range = o.topocentric_state.elements.range_rate = std::nullopt;
        return out;
    }
    std::set<std::string> objects_of(const Ids& ids) const {
        std::set<std::string> out;
        for (const auto& id : ids) out.insert(*corpus.truth_object(id));
        return out;
    }
};

// The runs over angles-only tracklets: the heaviest of the file, so the sanitized stage leaves them out (the
// pipeline's code paths run there in the lighter cases above).
using UCTPipelineCorpus = UCTPipeline;

// Every input id exactly once among the candidates' associated ids, the catalogue's claims and
// the unassociated ids.
void expect_partition(const UCTCandidateReport& report, const std::vector<Observation>& input) {
    std::multiset<std::string> seen;
    for (const auto& c : report.candidates)
        seen.insert(c.associated_observation_ids.begin(), c.associated_observation_ids.end());
    for (const auto& [observation_id, satellite_id] : report.catalog_associated_observations)
        seen.insert(observation_id);
    seen.insert(report.unassociated_observation_ids.begin(), report.unassociated_observation_ids.end());
    std::set<std::string> distinct;
    for (const auto& o : input) distinct.insert(o.id);
    EXPECT_EQ(seen, std::multiset<std::string>(distinct.begin(), distinct.end()));
}

// Two candidates, one per object, each holding at least 90 % of its object's observations and
// nothing else, its osculating semi-major axis within `a_tolerance` [km] of the truth.
void expect_each_object_recovered(const UCTPipeline& f, const UCTCandidateReport& report, double a_tolerance) {
    ASSERT_EQ(report.candidates.size(), 2U);
    std::set<std::string> recovered;
    const auto population = *bodies::synthetic_population(f.config);
    for (const auto& c : report.candidates) {
        const auto objects = f.objects_of(c.associated_observation_ids);
        ASSERT_EQ(objects.size(), 1U) << c.satellite.id;
        const std::string object = *objects.begin();
        recovered.insert(object);
        EXPECT_GE(c.associated_observation_ids.size(), 9 * f.ids_of_object(object).size() / 10);
        EXPECT_TRUE(c.excluded_observation_ids.empty());
        EXPECT_GE(c.post_fit_chi_squared, 0.0);
        EXPECT_LT(c.post_fit_chi_squared, 10.0);  // one-arcsecond noise against one-arcsecond weights
        // Without a catalogue the post-check does not run.
        EXPECT_FALSE(c.recovered_satellite_id.has_value());
        EXPECT_FALSE(c.validity_report.has_value());
        const auto truth = std::ranges::find(population, object, &bodies::SyntheticTruthObject::id);
        ASSERT_TRUE(c.satellite.cartesian_state.has_value());
        // The covariance of the fit, in the state's inertial frame.
        ASSERT_TRUE(c.satellite.covariance.has_value());
        EXPECT_EQ(c.satellite.covariance->covariance_type,
                  elements::inertial_covariance(c.satellite.cartesian_state->reference_frame));
        const auto fitted =
            elements::KeplerianElements::from_cartesian(*c.satellite.cartesian_state, bodies::egm_96().mu);
        ASSERT_TRUE(fitted);
        EXPECT_NEAR(fitted->semi_major_axis, truth->elements.semi_major_axis, a_tolerance) << object;
    }
    EXPECT_EQ(recovered.size(), 2U);
}

TEST_F(UCTPipeline, TwoObjectsGiveTwoCandidatesOfTheirOwnObservations) {
    const auto report = UCTCandidateGenerator{}.generate(corpus.observations);
    // GEO over two hours with ranges: the osculating semi-major axis stays within a few km.
    expect_each_object_recovered(*this, report, 30.0);
    expect_partition(report, corpus.observations);

    const auto& d = report.diagnostics;
    EXPECT_GT(d.tracklet_count, 0U);
    EXPECT_EQ(d.candidate_span_size_distribution.size(), d.candidate_span_count);
    EXPECT_GE(d.candidate_span_count, report.candidates.size());
    // Every span gives a candidate or is listed as lost.
    EXPECT_EQ(d.lost_spans.size() + report.candidates.size(), d.candidate_span_count);
    std::uint64_t singles = 0, members = 0;
    for (const auto size : d.candidate_span_size_distribution) {
        singles += size == 1;
        members += size;
    }
    EXPECT_EQ(d.singleton_span_count, singles);
    EXPECT_EQ(members + d.ungrouped_tracklet_count, d.tracklet_count);
    EXPECT_GE(d.expansion_iteration_count, report.candidates.size());  // at least one pass each
    EXPECT_EQ(d.iod_duration, d.hypothesis_generation_duration);
    EXPECT_GT(d.tracklet_formation_duration.in_seconds(), 0.0);
    EXPECT_GT(d.refinement_duration.in_seconds(), 0.0);
    EXPECT_EQ(d.catalog_prefilter_duration, time::TimeSpan{});
    EXPECT_EQ(d.catalog_postcheck_duration, time::TimeSpan{});
    EXPECT_TRUE(report.catalog_associated_observations.empty());
    EXPECT_EQ(d.catalog_prefilter_associated_count, 0U);
}

// Angles only, one object is seen from a single site: the three-fit Gauss solution on its
// first twelve minutes of arc is unbound, so the span must be seeded from its clouds rather
// than handed to refinement, which cannot start from it.
TEST_F(UCTPipelineCorpus, AnglesOnlyRecoversBothObjects) {
    const auto observations = angles_only();
    const auto report = UCTCandidateGenerator{}.generate(observations);
    // A single site over two hours pins the semi-major axis to a few tens of km: the fit of
    // that object's observations lies 32 km from the truth even when started from it.
    expect_each_object_recovered(*this, report, 50.0);
    expect_partition(report, observations);
}

TEST_F(UCTPipeline, RepeatedDeliveries) {
    auto input = corpus.observations;
    const Observation repeated = input[5];
    Observation conflicting = input[10];
    conflicting.visual_magnitude = 99.0;
    input.push_back(repeated);
    input.insert(input.begin() + 3, conflicting);

    const auto report = UCTCandidateGenerator{}.generate(input);
    ASSERT_EQ(report.candidates.size(), 2U);
    const auto count = [](const Ids& ids, const std::string& id) { return std::ranges::count(ids, id); };
    std::ptrdiff_t held_repeated = 0, held_conflicting = 0;
    for (const auto& c : report.candidates) {
        held_repeated += count(c.associated_observation_ids, repeated.id);
        held_conflicting += count(c.associated_observation_ids, conflicting.id);
    }
    // The identical copy is processed once; the disagreeing id reaches no stage and is listed once.
    EXPECT_EQ(held_repeated, 1);
    EXPECT_EQ(count(report.unassociated_observation_ids, repeated.id), 0);
    EXPECT_EQ(held_conflicting, 0);
    EXPECT_EQ(count(report.unassociated_observation_ids, conflicting.id), 1);
    expect_partition(report, input);
}

// With an object's true orbit in the catalogue, its observations are claimed before formation
// and only the other object becomes a candidate, graded by the post-check.
TEST_F(UCTPipeline, CataloguedObjectIsLeftToTheCatalogue) {
    const auto population = *bodies::synthetic_population(config);
    const auto& known = population.front();
    bodies::Satellite satellite;
    satellite.id = known.id;
    const auto state = known.elements.to_cartesian(START, frames::ReferenceFrame::TEME, bodies::egm_96().mu);
    ASSERT_TRUE(state);
    bodies::Constellation catalogue;
    catalogue.add_satellite(known.id, std::move(satellite).with_cartesian_state(*state));

    const auto report = UCTCandidateGenerator{}.with_a_priori_satellites(catalogue).generate(corpus.observations);
    Ids claimed;
    for (const auto& [observation_id, satellite_id] : report.catalog_associated_observations) {
        claimed.push_back(observation_id);
        EXPECT_EQ(satellite_id, known.id);
    }
    EXPECT_EQ(claimed, ids_of_object(known.id));  // input order
    EXPECT_EQ(report.diagnostics.catalog_prefilter_associated_count, claimed.size());
    ASSERT_EQ(report.candidates.size(), 1U);
    EXPECT_EQ(objects_of(report.candidates[0].associated_observation_ids), std::set<std::string>{population[1].id});
    EXPECT_TRUE(report.candidates[0].validity_report.has_value());
    EXPECT_FALSE(report.candidates[0].recovered_satellite_id.has_value());  // far from the known object
    EXPECT_GT(report.diagnostics.catalog_prefilter_duration.in_seconds(), 0.0);
    EXPECT_GT(report.diagnostics.catalog_postcheck_duration.in_seconds(), 0.0);
    expect_partition(report, corpus.observations);
}

TEST_F(UCTPipeline, EmptyCatalogueClaimsNothingButRuns) {
    const auto report =
        UCTCandidateGenerator{}.with_a_priori_satellites(bodies::Constellation{}).generate(corpus.observations);
    EXPECT_TRUE(report.catalog_associated_observations.empty());
    EXPECT_EQ(report.candidates.size(), 2U);
    EXPECT_GT(report.diagnostics.catalog_prefilter_duration.in_seconds(), 0.0);
    EXPECT_GT(report.diagnostics.catalog_postcheck_duration.in_seconds(), 0.0);
}

// Orbit determination from clouds alone (ARSeed refuses every triplet): it reuses grouping's
// clouds while the two sampling settings agree and draws its own once only the generator's
// changes, which a smaller sample shows in the particle count.
TEST_F(UCTPipelineCorpus, CloudsFollowTheGeneratorsSampling) {
    const auto from_clouds =
        UCTCandidateGenerator{}.with_iod_method(UCTIODMethod::ARSeed).with_max_expansion_iterations(0);
    const auto observations = angles_only();
    const auto shared = from_clouds.generate(observations).diagnostics;
    const auto own = from_clouds.with_ar_sampling(AdmissibleRegionSampling{SamplingQuasiMonteCarlo{16}})
                         .generate(observations)
                         .diagnostics;
    ASSERT_GT(shared.ar_particle_count, 0U);
    EXPECT_EQ(own.candidate_span_size_distribution, shared.candidate_span_size_distribution);  // grouping unchanged
    std::uint64_t members = 0;
    for (const auto size : own.candidate_span_size_distribution) members += size;
    EXPECT_LE(own.ar_particle_count, 16 * members);
    EXPECT_LT(own.ar_particle_count, shared.ar_particle_count);
    // Expansion skipped: no pass, no time.
    EXPECT_EQ(shared.expansion_iteration_count, 0U);
    EXPECT_EQ(shared.expansion_duration, time::TimeSpan{});
}

// Admissible-region bounds are taken unchecked: bounds no orbit meets (no eccentricity, apogee
// below perigee) give empty clouds, so no span gets a seed, and the run still ends.
TEST_F(UCTPipelineCorpus, ImpossibleBoundsSeedNothing) {
    auto observations = angles_only();
    observations.resize(std::min<std::size_t>(observations.size(), 90));
    struct Case {
        double perigee_altitude_min, apogee_altitude_max, eccentricity_max;
    };
    for (const auto& [perigee, apogee, eccentricity] :
         {Case{150.0, 50000.0, -0.1}, Case{150.0, 50000.0, NAN}, Case{2000.0, 1000.0, 0.5}}) {
        const auto report = UCTCandidateGenerator{}
                                .with_iod_method(UCTIODMethod::ARSeed)
                                .with_ar_bounds(perigee, apogee, eccentricity)
                                .generate(observations);
        EXPECT_GT(report.diagnostics.candidate_span_count, 0U) << eccentricity;
        EXPECT_EQ(report.diagnostics.ar_particle_count, 0U) << eccentricity;
        EXPECT_TRUE(report.candidates.empty()) << eccentricity;
        expect_partition(report, observations);
    }
}

// Everything the report says that a worker count could change, in shortest round-trip form.
std::string fingerprint(const UCTCandidateReport& report) {
    std::ostringstream out;
    out.precision(17);
    for (const auto& c : report.candidates) {
        const auto& s = *c.satellite.cartesian_state;
        out << c.satellite.id << ' ' << s.position.x << ' ' << s.position.y << ' ' << s.position.z << ' '
            << c.post_fit_chi_squared << ':';
        for (const auto& id : c.associated_observation_ids) out << ' ' << id;
        out << " |";
        for (const auto& id : c.excluded_observation_ids) out << ' ' << id;
        out << '\n';
    }
    for (const auto& id : report.unassociated_observation_ids) out << id << ' ';
    const auto& d = report.diagnostics;
    out << '\n' << d.tracklet_count << ' ' << d.ar_particle_count << ' ' << d.candidate_span_count << ' '
        << d.ungrouped_tracklet_count << ' ' << d.expansion_iteration_count;
    return out.str();
}

TEST_F(UCTPipelineCorpus, OneWorkerAndAllGiveTheSameReport) {
    // Angles only: hypothesis clouds and pair scoring take their parallel paths too.
    const auto observations = angles_only();
    const auto path = test::fresh_directory("uct-pipeline") / "one-worker.txt";
    // The pool is fixed once created: one worker in a child process, all of them here.
    EXPECT_EXIT(
        {
            const bool pooled = parallel::set_thread_count(1).has_value();
            std::ofstream(path) << fingerprint(UCTCandidateGenerator{}.generate(observations));
            std::exit(pooled ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(parallel::set_thread_count(0).has_value());
    ASSERT_GT(parallel::get_thread_count(), 1U);
    std::stringstream one;
    one << std::ifstream(path).rdbuf();
    const auto all = fingerprint(UCTCandidateGenerator{}.generate(observations));
    EXPECT_EQ(one.str(), all);
    EXPECT_NE(all.find("uct-"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo
