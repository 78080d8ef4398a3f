// Effect requests: validation texts, the lowering of every effect, the Custody cadence against
// its closed form, and the merging of effect demand on one target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "events/sensor_schedule/look_substitution.hpp"
#include "events/sensor_schedule/sda_effect_request.hpp"

namespace tarvelo::events {
namespace sda_effect_request_test {

using time::ModifiedJulianDate;
using time::TimeSpan;

const ModifiedJulianDate T0 = ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);

SharedSatellite target(const char* id = "sat") {
    auto s = std::make_shared<bodies::Satellite>();
    s->id = id;
    return s;
}

SDAEffectRequest effect(SDAMissionEffect e, double value = 1.0, std::uint32_t priority = 1) {
    return {std::move(e), target(), value, priority};
}

TimeSpan secs(double s) { return TimeSpan::from_seconds(s); }

TEST(SDAEffectRequest, ValidationTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        SDAEffectRequest request;
        std::string text;
    };
    const Case cases[] = {
        {effect({EffectIdentification{}}, -0.0), ""},
        {effect({EffectIdentification{}}, -1.0), "mission_value must be a finite value of at least 0, got -1"},
        {effect({EffectIdentification{}}, nan, 0), "mission_value must be a finite value of at least 0, got NaN"},
        {effect({EffectIdentification{}}, 1.0, 0), "priority must be at least 1 (1 = highest), got 0"},
        {effect({EffectCustody{0.0, 0.0}}), "Custody max_position_error must be a finite value greater than 0 km, got 0"},
        {effect({EffectCustody{1.0, -0.0}}), ""},
        {effect({EffectCustody{1.0, -0.5}}),
         "Custody maneuver_delta_v_bound must be a finite value of at least 0 km/s, got -0.5"},
        {effect({EffectThreatAssessment{TimeSpan{}, secs(1)}}),
         "ThreatAssessment revisit_interval must be a strictly positive duration, got 0 s"},
        {effect({EffectThreatAssessment{secs(1), secs(-2.5)}}),
         "ThreatAssessment dwell_duration must be a strictly positive duration, got -2.5 s"},
        {effect({EffectOutcomeAssessment{secs(60), TimeSpan{}}}),
         "OutcomeAssessment duration must be a strictly positive duration, got 0 s"},
        {effect({EffectDiscrimination{0.0}}),
         "Discrimination minimum_separation must be a finite value greater than 0 km, got 0"},
        {effect({EffectChangeDetection{TimeSpan{}}}),
         "ChangeDetection revisit_interval must be a strictly positive duration, got 0 s"},
        {effect({EffectCharacterization{TimeSpan{}}}), ""},
        {effect({EffectCharacterization{secs(-30)}}),
         "Characterization required_arc must be a non-negative duration, got -30 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.request.validate().value_or(""), c.text);
}

TEST(SDAEffectRequest, LoweringOfEveryEffect) {
    const auto end = T0.add_span(TimeSpan{1, 0});
    const SensorTaskType sample{TaskSample{}};
    struct Case {
        SDAMissionEffect effect;
        std::vector<SensorTaskType> types;
    };
    const Case cases[] = {
        {{EffectIdentification{}}, {sample}},
        {{EffectCustody{5.0, 0.0}}, {sample}},  // no covariance: one look
        {{EffectCharacterization{secs(650)}},
         {{TaskDwell{secs(300), {}}}, {TaskDwell{secs(300), {}}}, {TaskDwell{secs(50), {}}}}},
        {{EffectCharacterization{secs(301)}}, {{TaskDwell{secs(300), {}}}, {TaskDwell{secs(1), {}}}}},
        {{EffectCharacterization{TimeSpan{}}}, {}},
        {{EffectThreatAssessment{secs(600), secs(30)}}, {{TaskDwell{secs(30), {}}}, {TaskSample{secs(600)}}}},
        {{EffectOutcomeAssessment{secs(120), secs(40)}}, {{TaskTimeSearch{secs(120)}}, {TaskDwell{secs(40), {}}}}},
        {{EffectDiscrimination{0.5}}, {{TaskResolve{0.5}}}},
        {{EffectChangeDetection{secs(900)}}, {{TaskSample{secs(900)}}}},
    };
    for (const Case& c : cases) {
        const SensorTaskRequest r = effect(c.effect, 2.5, 3).deconstruct(T0, end);
        EXPECT_EQ(r.task_types, c.types) << to_string(c.effect);
        EXPECT_EQ(r.mission_effect, c.effect);
        EXPECT_EQ(r.effect_weight, 2.5);
        EXPECT_EQ(r.priority, 3u);
        EXPECT_FALSE(r.allowed_sensors || r.absorbed_task_type || r.occurrence_index || r.earliest_start);
    }
    // A 24-hour arc is 288 dwells; one beyond the chunk cap is cut to 100,000.
    EXPECT_EQ(effect({EffectCharacterization{TimeSpan{1, 0}}}).deconstruct(T0, end).task_types.size(), 288u);
    EXPECT_EQ(effect({EffectCharacterization{TimeSpan{400, 0}}}).deconstruct(T0, end).task_types.size(), 100'000u);
}

TEST(CustodyRevisit, ClosedForms) {
    // sigma0 = 1 km growing 1 km per hour over a 7-hour horizon, goal 5 km, no manoeuvre bound:
    // 0.8 x (5 - 1) / (1 km/h) = 3.2 h.
    const auto end = T0.add_span(secs(7 * 3600.0));
    CustodyProbe linear;
    for (int i = 0; i < 8; ++i) linear[i] = 1.0 + i;
    const bodies::Satellite bare;
    EXPECT_NEAR(custody_revisit_interval(bare, T0, end, linear, 5.0, 0.0)->in_seconds(), 11'520.0, 1e-6);
    const auto growth = custody_growth(linear, T0, end);
    ASSERT_TRUE(growth);
    EXPECT_EQ(growth->first, 1.0);
    EXPECT_NEAR(growth->second, 1.0 / 3600.0, 1e-15);
    // Already at the goal: every 60 s. No covariance at the start: one look.
    EXPECT_EQ(*custody_revisit_interval(bare, T0, end, linear, 1.0, 0.0), secs(60));
    CustodyProbe missing = linear;
    missing[0].reset();
    EXPECT_FALSE(custody_revisit_interval(bare, T0, end, missing, 5.0, 0.0));
    EXPECT_FALSE(custody_growth(missing, T0, end));
    // No growth and no manoeuvre bound: no limit, one look.
    CustodyProbe flat;
    flat.fill(1.0);
    EXPECT_FALSE(custody_revisit_interval(bare, T0, end, flat, 5.0, 0.0));
    // Escape limit of a circular orbit without a period: 3 sigma0 / (3 dv).
    EXPECT_NEAR(custody_revisit_interval(bare, T0, end, flat, 5.0, 0.001)->in_seconds(), 1000.0, 1e-6);
}

SensorTaskRequest lowered(SharedSatellite sat, SDAMissionEffect e, std::uint32_t priority, std::uint32_t source,
                          SensorTaskType type, double weight = 1.0) {
    SensorTaskRequest r;
    r.satellite = std::move(sat);
    r.mission_effect = std::move(e);
    r.priority = priority;
    r.source_request_index = source;
    r.task_types = {std::move(type)};
    r.effect_weight = weight;
    return r;
}

TEST(MergeSameTargetDemand, LatticeOrderAndGuards) {
    const auto sat = target();
    const SensorTaskType sample{TaskSample{}}, dwell300{TaskDwell{secs(300), {}}}, dwell100{TaskDwell{secs(100), {}}};
    // Two Identification samples: the later is absorbed into the earlier, with both values and priority 2.
    std::vector<SensorTaskRequest> r = {lowered(sat, {EffectIdentification{}}, 3, 0, sample, 1.0),
                                        lowered(sat, {EffectIdentification{}}, 2, 1, sample, 0.5)};
    merge_same_target_demand(r);
    EXPECT_TRUE(r[0].absorbed_task_type == std::nullopt && r[1].absorbed_task_type == sample);
    EXPECT_EQ(r[0].task_effect_weight(), 1.5);
    EXPECT_EQ(r[0].priority, 2u);
    EXPECT_EQ(r[1].absorbed_into, 0u);
    EXPECT_EQ(r[1].requested_task_type_count(), 1u);
    // A sample goes into a dwell whichever comes first; a shorter dwell into a longer one.
    r = {lowered(sat, {EffectIdentification{}}, 2, 0, sample), lowered(sat, {EffectCharacterization{}}, 2, 1, dwell100),
         lowered(sat, {EffectCharacterization{}}, 2, 2, dwell300)};
    merge_same_target_demand(r);
    EXPECT_EQ(r[0].absorbed_into, 1u);
    EXPECT_EQ(r[1].absorbed_into, std::nullopt);  // a host never becomes a donor
    EXPECT_TRUE(r[2].task_types.size() == 1);
    // Requests split from one originating request, later occurrences and a host outside the
    // donor's allow-list never merge.
    r = {lowered(sat, {EffectIdentification{}}, 2, 0, sample), lowered(sat, {EffectIdentification{}}, 2, 0, sample)};
    merge_same_target_demand(r);
    EXPECT_FALSE(r[0].absorbed_task_type || r[1].absorbed_task_type);
    r = {lowered(sat, {EffectIdentification{}}, 2, 0, sample), lowered(sat, {EffectIdentification{}}, 2, 1, sample)};
    r[1].earliest_start = T0;
    r[0].allowed_sensors = std::vector<std::string>{"a"};
    merge_same_target_demand(r);
    EXPECT_FALSE(r[0].absorbed_task_type || r[1].absorbed_task_type);
    // Hand-built requests are never touched.
    r = {lowered(sat, {EffectIdentification{}}, 2, 0, sample), lowered(sat, {EffectIdentification{}}, 2, 1, sample)};
    r[0].mission_effect.reset();
    merge_same_target_demand(r);
    EXPECT_FALSE(r[0].absorbed_task_type || r[1].absorbed_task_type);
}

}  // namespace sda_effect_request_test
}  // namespace tarvelo::events
