// The scenario-artifact document: event ordering, the write-read-write round trip (non-finite
// values included) and each reading fault with the exact text the reader must give.
#include "events/launch/scenario_artifact/scenario_artifact.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace tarvelo;
using events::LaunchScenarioReport;
using events::ScenarioArtifact;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Non-finite values, used for the null round trip and for the write refusals.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The delta-v is (dvx, -0.25, 0); the refusal test passes infinity as dvx.
bodies::ManeuverEvent maneuver(std::string id, ModifiedJulianDate t, double dvx = 1.5) {
    return {std::move(id), t, {dvx, -0.25, 0.0}};
}

// The child state differs from the parent only by the velocity offset (0.001, 0, -0.002), the same
// numbers as delta_v. The parent's velocity (0, 7.5, 0) is the one a later test erases.
bodies::SeparationEvent separation(ModifiedJulianDate t) {
    bodies::SeparationEvent s;
    s.parent_id = "bus";
    s.child_id = "cubesat";
    s.epoch = t;
    s.delta_v = {0.001, 0.0, -0.002};
    s.delta_v_frame = frames::ReferenceFrame::RIC;
    s.parent_state_at_separation = {t, {7000.0, 0.0, 0.0}, elements::CartesianVector{0.0, 7.5, 0.0}, std::nullopt,
                                    frames::ReferenceFrame::TEME};
    s.child_state_at_separation = {t, {7000.0, 0.0, 0.0}, elements::CartesianVector{0.001, 7.5, -0.002},
                                   std::nullopt, frames::ReferenceFrame::TEME};
    s.child.mass = 4.0;  // not part of the record
    return s;
}

// Injection comes 600 s after launch, and the tail ends at the start of the next day.
// burn_duration may be NaN.
LaunchScenarioReport launch(ModifiedJulianDate t, double burn_duration = 12.5) {
    LaunchScenarioReport r;
    r.launch_epoch = t;
    r.injection_epoch = ModifiedJulianDate{t.days, t.nanoseconds + 600'000'000'000LL, t.time_system};
    r.tail_end_epoch = ModifiedJulianDate{t.days + 1, 0, t.time_system};
    r.departure_delta_v = 2.25;
    r.departure_burn_duration = burn_duration;
    r.propellant_consumed = 310.0;
    return r;
}

// Each written event begins with the nine characters {"type":", so the tag runs from index 9 to
// the next quote. This holds only while the writer puts type before data.
std::vector<std::string> tags(const ScenarioArtifact& a) {
    std::vector<std::string> out;
    for (const auto& text : a.event_json()) out.push_back(text.substr(9, text.find('"', 9) - 9));
    return out;
}

// Members are written in the order schema_version, truth_objects, events.
TEST(ScenarioArtifact, EmptyArtifactIsVersionOneWithEmptyLists) {
    EXPECT_EQ(ScenarioArtifact::make({}, {}, {}, {}).to_json().value(), R"({"schema_version":1,"truth_objects":[],"events":[]})");
}

// Events sort by stored days and nanoseconds, then by the kind order maneuver, separation, launch,
// then by input order. With nine at 32 400 s, half past nine at 34 200 s and noon at 43 200 s of
// the day, the first case comes out separation, launch, maneuver.
TEST(ScenarioArtifact, OrdersEventsByStoredClockThenKindThenInput) {
    const ModifiedJulianDate noon{60000, 43'200'000'000'000LL, TimeSystem::UTC};
    const ModifiedJulianDate nine{60000, 32'400'000'000'000LL, TimeSystem::UTC};
    const ModifiedJulianDate half_past_nine{60000, 34'200'000'000'000LL, TimeSystem::UTC};
    struct Case {
        const char* name;
        std::vector<bodies::ManeuverEvent> maneuvers;
        std::vector<bodies::SeparationEvent> separations;
        std::vector<LaunchScenarioReport> launches;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"by time", {maneuver("a", noon)}, {separation(nine)}, {launch(half_past_nine)},
         {"separation", "launch", "maneuver"}},
        {"same instant: kind order", {maneuver("a", noon)}, {separation(noon)}, {launch(noon)},
         {"maneuver", "separation", "launch"}},
        // Equal readings in different systems order by the system code (UTC 0 before TT 2),
        // although the instants differ.
        {"system code tie-break", {maneuver("a", {60000, 0, TimeSystem::TT})}, {separation({60000, 0, TimeSystem::UTC})},
         {}, {"separation", "maneuver"}},
    };
    for (const auto& c : cases) {
        const auto artifact = ScenarioArtifact::make({}, c.maneuvers, c.separations, c.launches);
        EXPECT_EQ(tags(artifact), c.expected) << c.name;
    }
    // Two manoeuvres at one instant keep their input order.
    const auto artifact = ScenarioArtifact::make({}, std::vector{maneuver("first", noon), maneuver("second", noon)}, {}, {});
    EXPECT_EQ(std::get<bodies::ManeuverEvent>(artifact.events[0]).satellite_id, "first");
    EXPECT_EQ(std::get<bodies::ManeuverEvent>(artifact.events[1]).satellite_id, "second");
}

TEST(ScenarioArtifact, WrittenDocumentReadsBackToIdenticalText) {
    const ModifiedJulianDate t{60000, 0, TimeSystem::UTC};
    elements::TruthObject truth;
    truth.id = "cubesat";
    truth.ephemeris.satellite_id = "cubesat";
    truth.replay_properties = {0.01, 2.2, 0.01, 1.3, 4.0};
    const std::vector<elements::TruthObject> truths = {truth};
    // A launch report's non-finite duration is written as null, and the reader takes it back.
    const std::vector<ScenarioArtifact> artifacts = {
        ScenarioArtifact::make(truths, std::vector{maneuver("bus", t)}, std::vector{separation(t)},
                               std::vector{launch(t)}),
        ScenarioArtifact::make({}, std::vector{maneuver("bus", t)}, {}, std::vector{launch(t, NaN)}),
    };
    // Each artifact is written, read and written again, and must give the same text. The events
    // member must equal event_json's texts joined with commas, so the per-event writer and the
    // whole-document writer agree.
    for (const auto& artifact : artifacts) {
        const std::string text = artifact.to_json().value();
        auto back = ScenarioArtifact::from_json(text);
        ASSERT_TRUE(back) << back.error().message() << "\n" << text;
        EXPECT_EQ(back->to_json().value(), text);
        const auto events = artifact.event_json();
        std::string joined = "[";
        for (std::size_t i = 0; i < events.size(); ++i) joined += (i ? "," : "") + events[i];
        EXPECT_TRUE(text.ends_with("\"events\":" + joined + "]}")) << text;
    }
    // In artifacts[1] the manoeuvre and the launch share instant t, so kind order puts the launch
    // at index 1, and its NaN duration comes back as NaN.
    const auto nan_back = ScenarioArtifact::from_json(artifacts[1].to_json().value());
    EXPECT_TRUE(std::isnan(std::get<LaunchScenarioReport>(nan_back->events[1]).departure_burn_duration));

    // A vector component or mass that would be written as null where the reader wants a number is refused
    // before anything is written.
    EXPECT_EQ(ScenarioArtifact::make({}, std::vector{maneuver("bus", t, INF)}, {}, {}).to_json().error(),
              "manoeuvre of `bus`: delta_v is inf, which cannot be written and read back");

    // A truth object whose reader would refuse the null of a non-finite value is not written.
    truth.replay_properties.mass = NaN;
    EXPECT_EQ(ScenarioArtifact::make(std::vector{truth}, {}, {}, {}).to_json().error(),
              "truth object `cubesat`: replay property `mass` is NaN, which cannot be written and read back");
}

// The reader accepts members in any order and skips unknown members such as note and extra. It
// takes an event either as a type/data object with data first or as a [tag, payload] array, keeps
// schema_version 7, and ignores trailing whitespace.
TEST(ScenarioArtifact, ReadsEveryEventFormAndKeepsDocumentOrder) {
    const std::string maneuver_data =
        R"({"satellite_id":"bus","epoch":{"days":60001,"nanoseconds":0,"time_system":"UTC"},"delta_v":{"inner":[1.0,2.0,3.0]}})";
    const std::string early =
        R"({"satellite_id":"bus","epoch":{"days":60000,"nanoseconds":0,"time_system":"UTC"},"delta_v":{"inner":[1.0,2.0,3.0]}})";
    const std::string text = R"({"events":[{"note":1,"data":)" + maneuver_data + R"(,"type":"maneuver"},)" +
                             R"(["maneuver",)" + early + R"(]],"extra":[],"schema_version":7,"truth_objects":[]})";
    auto artifact = ScenarioArtifact::from_json(text + " \n\t");
    ASSERT_TRUE(artifact) << artifact.error().message();
    EXPECT_EQ(artifact->schema_version, 7U);
    // Rewriting puts each event's type before its data but keeps document order: the MJD 60000
    // manoeuvre stays after the 60001 one, so reading does not re-sort.
    EXPECT_EQ(artifact->to_json().value(), R"({"schema_version":7,"truth_objects":[],"events":[{"type":"maneuver","data":)" +
                                       maneuver_data + R"(},{"type":"maneuver","data":)" + early + "}]}");
    // A separation payload whose parent state has no velocity.
    auto sep = ScenarioArtifact::make({}, {}, std::vector{separation({60000, 0, TimeSystem::UTC})}, {}).to_json();
    const std::string velocity = R"(,"velocity":{"inner":[0.0,7.5,0.0]})";
    // The erased text matches only the parent state, whose velocity is (0, 7.5, 0); the child's
    // velocity has 0.001 and -0.002. Reading yields a SeparationRecord whose parent state has no
    // velocity.
    sep->erase(sep->find(velocity), velocity.size());
    auto read = ScenarioArtifact::from_json(*sep);
    ASSERT_TRUE(read) << read.error().message() << "\n" << *sep;
    EXPECT_FALSE(std::get<events::SeparationRecord>(read->events[0]).parent_state_at_separation.velocity);
}

TEST(ScenarioArtifact, RefusesMalformedDocumentsWithTheReaderText) {
    const std::string empty_events = R"({"schema_version":1,"truth_objects":[],"events":[)";
    const auto with_event = [&](const std::string& event) { return empty_events + event + "]}"; };
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"3", "invalid type: integer `3`, expected struct ScenarioArtifact"},
        {R"({"schema_version":1,"truth_objects":[]})", "missing field `events`"},
        {R"({"truth_objects":[],"events":[]})", "missing field `schema_version`"},
        {R"({"schema_version":1,"schema_version":1})", "duplicate field `schema_version`"},
        {"[1,[]]", "invalid length 2, expected struct ScenarioArtifact with 3 elements"},
        {R"({"schema_version":-1,"truth_objects":[],"events":[]})", "invalid value: integer `-1`, expected u32"},
        {R"({"schema_version":1.0,"truth_objects":[],"events":[]})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"schema_version":1,"truth_objects":[],"events":{}})", "invalid type: map, expected a sequence"},
        {R"({"schema_version":1,"truth_objects":[],"events":[]}x)", "trailing characters"},
        {with_event(R"({"type":"maneuver"})"), "missing field `data`"},
        {with_event(R"({"data":{}})"), "missing field `type`"},
        {with_event("{}"), "missing field `type`"},
        {with_event(R"({"type":"launch","type":"launch"})"), "duplicate field `type`"},
        {with_event(R"({"type":"Maneuver","data":{}})"),
         "unknown variant `Maneuver`, expected one of `maneuver`, `separation`, `launch`"},
        {with_event(R"({"type":{"launch":1},"data":{}})"), "invalid type: integer `1`, expected unit"},
        {with_event("7"), "invalid type: integer `7`, expected adjacently tagged enum ScenarioEvent"},
        {with_event("[]"), "invalid length 0, expected adjacently tagged enum ScenarioEvent"},
        {with_event(R"(["separation"])"), "invalid length 1, expected adjacently tagged enum ScenarioEvent"},
        {with_event(R"([1,{}])"), "invalid type: integer `1`, expected variant identifier"},
        {with_event(R"(["maneuver",["bus",{"days":1,"nanoseconds":0,"time_system":"UTC"}]])"),
         "invalid length 2, expected struct ManeuverEvent with 3 elements"},
        {with_event(R"({"type":"separation","data":{"parent_id":"a","child_id":"b"}})"), "missing field `epoch`"},
        {with_event(R"({"data":{"satellite_id":5},"type":"maneuver"})"),
         "invalid type: integer `5`, expected a string"},
        {with_event(R"({"type":"launch","data":[]})"), "invalid length 0, expected struct LaunchScenarioReport with 13 elements"},
        // A payload held until its tag arrives: a surplus element is refused for the length.
        {with_event(R"({"data":["bus",{"days":1,"nanoseconds":0,"time_system":"UTC"},{"inner":[0,0,0]},4],)"
                    R"("type":"maneuver"})"),
         "invalid length 4, expected 3 elements in sequence"},
        {with_event(R"({"data":["bus",{"days":1,"nanoseconds":0,"time_system":"UTC"}],"type":"maneuver"})"),
         "invalid length 2, expected struct ManeuverEvent with 3 elements"},
    };
    // An error inside a held payload is placed where the "type" member ends.
    const std::string held = with_event(R"({"data":{"satellite_id":5},"type":"maneuver","x":[]})");
    // find gives the 0-based index of the tag's opening quote, and the quoted tag is 10 characters
    // long, so type_end is the 1-based column of its closing quote. The error from the held
    // payload is reported there, not where the payload was read and not at the later "x" member.
    const std::size_t type_end = held.find(R"("maneuver")") + 10;
    EXPECT_TRUE(ScenarioArtifact::from_json(held).error().message().ends_with(" column " + std::to_string(type_end)));
    for (const auto& c : cases) {
        auto read = ScenarioArtifact::from_json(c.text);
        ASSERT_FALSE(read) << c.text;
        // Each message must be followed by " at line ", so every refusal carries a position as
        // well as its text.
        EXPECT_TRUE(read.error().message().starts_with(c.message + " at line ")) << c.text << "\n" << read.error().message();
    }
}

}  // namespace
