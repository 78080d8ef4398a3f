// The truth-object document: its fixed member order, the round trip of every field and each
// reading fault with the exact text the reader must give.
#include "elements/truth_object.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace truth_object_test {

using namespace tarvelo;
using elements::CartesianState;
using elements::TruthObject;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Runs from_json on a fresh reader, so each call parses the text from its start.
json::Read<TruthObject> read(std::string_view text) {
    json::Reader reader(text);
    return TruthObject::from_json(reader);
}

// write_json appends to the string it is given, so an empty string is passed to get only this
// object.
std::string write(const TruthObject& t) {
    std::string out;
    t.write_json(out);
    return out;
}

// Every optional member is filled, so the written text contains every field the writer emits.
TruthObject sample() {
    TruthObject t;
    t.id = "debris-7";
    t.provenance = elements::TruthProvenance{"parent-1", {60000, 5, TimeSystem::UTC}};
    t.ephemeris.satellite_id = "debris-7";
    // A negative NORAD id checks that the signed 32-bit field keeps its sign through writing and
    // reading.
    t.ephemeris.norad_id = -12;
    for (int k = 0; k < 3; ++k)
        t.ephemeris.states.push_back(CartesianState{{60000, k * 60'000'000'000LL, TimeSystem::UTC},
                                                    {7000.0 + k, 0.5, -1e-7},
                                                    elements::CartesianVector{0.0, 7.5, 0.25},
                                                    std::nullopt,
                                                    frames::ReferenceFrame::TEME});
    t.ephemeris.uniform_grid = {{60000, 0, TimeSystem::UTC}, 60.0, true};
    t.ephemeris.cached_radius_bounds = std::pair{7000.0, 7002.5};
    // The fourth value, 0.0, is the derived inverse spacing; it is not written and is recomputed
    // from the tags on reading.
    t.ephemeris.continuous_timeline =
        elements::ContinuousTimeline{{60000, 0, TimeSystem::UTC}, {{0.0, 37.0}, {86400.5, 38.0}}, {0, 60, 120}, 0.0};
    // These are written as drag_area, drag_coefficient, srp_area, srp_coefficient and mass, in
    // that order.
    t.replay_properties = {1.5, 2.2, 3.0, 1.3, 420.0};
    return t;
}

// The prefix and suffix are compared as exact text, so member order and number format are part of
// what is tested; whole values are written with ".0".
TEST(TruthObjectJson, WritesMembersInOrderAndReadsEveryFieldBack) {
    const std::string text = write(sample());
    EXPECT_TRUE(text.starts_with(
        R"({"schema_version":1,"id":"debris-7","provenance":{"parent_id":"parent-1","separation_epoch":)"
        R"({"days":60000,"nanoseconds":5,"time_system":"UTC"}},"ephemeris":{"satellite_id":"debris-7",)"
        R"("norad_id":-12,"states":[{"epoch")"))
        << text;
    EXPECT_TRUE(text.ends_with(
        R"("uniform_grid":{"start_epoch":{"days":60000,"nanoseconds":0,"time_system":"UTC"},"step_seconds":60.0,)"
        R"("is_uniform":true},"cached_radius_bounds":[7000.0,7002.5],"continuous_timeline":{"anchor_utc":)"
        R"({"days":60000,"nanoseconds":0,"time_system":"UTC"},"leap_steps":[[0.0,37.0],[86400.5,38.0]],)"
        R"("tags_seconds":[0.0,60.0,120.0]}},"replay_properties":{"drag_area":1.5,"drag_coefficient":2.2,)"
        R"("srp_area":3.0,"srp_coefficient":1.3,"mass":420.0}})"))
        << text;
    const auto back = read(text);
    ASSERT_TRUE(back) << back.error().text;
    // Writing what was read gives byte-identical text, so no field is lost or reformatted.
    EXPECT_EQ(write(*back), text);
    EXPECT_EQ(back->provenance->separation_epoch, (ModifiedJulianDate{60000, 5, TimeSystem::UTC}));
    EXPECT_EQ(back->ephemeris.states.size(), 3u);
    EXPECT_EQ(back->ephemeris.states[2].position.x, 7002.0);
    // The one derived value: (n - 1) / (last tag - first tag).
    EXPECT_DOUBLE_EQ(back->ephemeris.continuous_timeline->inverse_mean_spacing, 2.0 / 120.0);
    EXPECT_EQ(back->replay_properties.mass, 420.0);
}

// Cases where empty optionals are written as null, NaN is written as null, and a value derived on
// reading has too little data.
TEST(TruthObjectJson, OptionalAndDerivedForms) {
    TruthObject t = sample();
    t.provenance.reset();
    // A NaN step is written as null and read back as empty.
    t.ephemeris.uniform_grid.step_seconds = std::nan("");
    // A single tag has no span to divide by, so the inverse spacing read back is 0.
    t.ephemeris.continuous_timeline->tags_seconds = {5.0};
    const std::string text = write(t);
    EXPECT_NE(text.find(R"("provenance":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("step_seconds":null)"), std::string::npos);
    const auto back = read(text);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_FALSE(back->provenance);
    EXPECT_FALSE(back->ephemeris.uniform_grid.step_seconds);
    // With one tag, (1 - 1) / 0 is avoided, and the spacing is 0 instead of NaN.
    EXPECT_EQ(back->ephemeris.continuous_timeline->inverse_mean_spacing, 0.0);

    // Absent optional members, unknown members at every level, the array form of the record.
    const std::string epoch = R"({"days":1,"nanoseconds":0,"time_system":"TT"})";
    const std::string ephemeris =
        R"({"satellite_id":"x","norad_id":7,"states":[],"junk":[1,{}],"uniform_grid":{"start_epoch":)" + epoch +
        R"(,"is_uniform":false}})";
    const std::string props =
        R"({"drag_area":1,"drag_coefficient":2,"srp_area":3,"srp_coefficient":4,"mass":5,"x":null})";
    // Schema version 7 is accepted as it stands, and the unknown members "junk", "x" and "extra"
    // are skipped at every level.
    const auto minimal = read(R"({"schema_version":7,"id":"a","ephemeris":)" + ephemeris + R"(,"replay_properties":)" +
                              props + R"(,"extra":"skip"})");
    ASSERT_TRUE(minimal) << minimal.error().text;
    EXPECT_EQ(minimal->schema_version, 7u);
    EXPECT_FALSE(minimal->ephemeris.uniform_grid.step_seconds);
    EXPECT_FALSE(minimal->ephemeris.cached_radius_bounds);
    EXPECT_TRUE(minimal->ephemeris.states.empty());
    // The array form lists the values by position in member order: schema_version, id, provenance,
    // ephemeris, replay_properties.
    const auto array = read(R"([7,"a",null,)" + ephemeris + "," + props + "]");
    ASSERT_TRUE(array) << array.error().text;
    // Writing always uses the object form, so both reads must give the same text.
    EXPECT_EQ(write(*array), write(*minimal));
}

// Each case breaks one part of a valid document and expects a message naming the cause and its
// position.
TEST(TruthObjectJson, ReadingFaultsNameTheirCause) {
    const std::string doc = write(sample());
    // Changes only the first occurrence of from in the written sample; EXPECT_NE reports a pattern
    // that is not in the sample.
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = doc;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // The states change puts an object where an array is expected and moves the old array under
    // the unknown member "x", so the error is the type, not a syntax fault.
    const std::pair<std::string, std::string> cases[] = {
        {replace(R"("schema_version":1,"id":"debris-7",)", ""), "missing field `schema_version`"},
        {replace(R"("schema_version":1)", R"("schema_version":-1)"), "invalid value: integer `-1`, expected u32"},
        {replace(R"("schema_version":1)", R"("schema_version":4294967296)"),
         "invalid value: integer `4294967296`, expected u32"},
        {replace(R"("norad_id":-12)", R"("norad_id":1.5)"), "invalid type: floating point `1.5`, expected i32"},
        {replace(R"("norad_id":-12)", R"("norad_id":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
        {replace(R"("id":"debris-7")", R"("id":3)"), "invalid type: integer `3`, expected a string"},
        {replace(R"("states":[)", R"("states":{"a":1},"x":[)"), "invalid type: map, expected a sequence"},
        {replace(R"("is_uniform":true)", R"("is_uniform":1)"), "invalid type: integer `1`, expected a boolean"},
        {replace(R"("cached_radius_bounds":[7000.0,7002.5])", R"("cached_radius_bounds":[1.0])"),
         "invalid length 1, expected a tuple of size 2"},
        {replace(R"([0.0,37.0])", R"(3)"), "invalid type: integer `3`, expected a tuple of size 2"},
        {replace(R"("mass":420.0)", R"("mass":null)"), "invalid type: null, expected f64"},
        {replace(R"("parent_id":"parent-1",)", ""), "missing field `parent_id`"},
        {replace(R"("is_uniform":true)", R"("is_uniform":true,"is_uniform":true)"), "duplicate field `is_uniform`"},
        {R"({"schema_version":1,"id":"a","ephemeris":{"satellite_id":"x","norad_id":0,"states":[],)"
         R"("uniform_grid":null}})",
         "invalid type: null, expected struct UniformGrid"},
        {R"({"schema_version":1,"id":"a","provenance":[],"ephemeris":{}})",
         "invalid length 0, expected struct TruthProvenance with 2 elements"},
        {R"({"schema_version":1,"id":"a","ephemeris":{"satellite_id":"x"}})", "missing field `norad_id`"},
        {R"("text")", "invalid type: string \"text\", expected struct TruthObject"},
    };
    for (const auto& [text, message] : cases) {
        const auto t = read(text);
        ASSERT_FALSE(t) << text;
        EXPECT_TRUE(t.error().text.starts_with(message + " at line 1 column ")) << message << " / " << t.error().text;
    }
    // A NaN mass is written as null, which the reader then refuses.
    TruthObject nan_mass = sample();
    // NaN cannot be written as a JSON number, so the round trip fails on reading rather than on
    // writing.
    nan_mass.replay_properties.mass = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(read(write(nan_mass)).error().text.starts_with("invalid type: null, expected f64"));
}

}  // namespace truth_object_test
