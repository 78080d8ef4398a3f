/*
 * Checks the JSON form of a Cartesian state. write_state emits members in a fixed order, writes
 * each coordinate as a double with a decimal point or exponent, and writes absent members and
 * non-finite numbers as null. read_state accepts members in any order or as a positional array,
 * ignores unknown members, and reports errors with a line and column. frame_from_content and
 * time_system_from_content read values that are already parsed as nlohmann::ordered_json.
 */
#include "elements/state_json.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace tarvelo;
using elements::CartesianState;
using elements::CartesianVector;

// Each helper reads from a fresh json::Reader over the given text.
json::Read<CartesianState> read(std::string_view text) {
    json::Reader reader(text);
    return elements::json_form::read_state(reader);
}

json::Read<CartesianVector> read_vector(std::string_view text) {
    json::Reader reader(text);
    return elements::json_form::read_vector(reader);
}

TEST(StateJson, WritesFixedOrderAndReadsBack) {
    const CartesianState state{{60000, 43'200'000'000'000, time::TimeSystem::UTC}, {7000, 0, -1.5e-7}, std::nullopt,
                               std::nullopt, frames::ReferenceFrame::TEME};
    std::string out;
    elements::json_form::write_state(out, state);
    // Vectors nest under "inner", 7000 prints as 7000.0, and the small value keeps its exponent
    // form -1.5e-7.
    EXPECT_EQ(out,
              R"({"epoch":{"days":60000,"nanoseconds":43200000000000,"time_system":"UTC"},"position":{"inner":[7000.0,0.0,-1.5e-7]},"velocity":null,"acceleration":null,"reference_frame":"TEME"})");
    const auto back = read(out);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back->epoch, state.epoch);
    EXPECT_EQ(back->position, state.position);
    EXPECT_FALSE(back->velocity);
    // Without the optional members, and as an array of members.
    EXPECT_TRUE(read(R"({"reference_frame":{"ITRF":null},"position":[[1,2,3]],"epoch":[1,2,"TT"]})"));
    // Positional form: epoch, position, velocity, acceleration, frame. The third element becomes
    // the velocity, so y = 5.
    EXPECT_EQ(read(R"([{"days":1,"nanoseconds":2,"time_system":"GPS"},{"inner":[1,2,3]},{"inner":[4,5,6]},null,"RIC"])")
                  ->velocity->y,
              5.0);
}

// NaN and infinity have no JSON number form and are written as null. The output therefore cannot
// be read back: null is refused where a number is expected.
TEST(StateJson, NonFiniteComponentsAreWrittenAsNullAndRefusedOnReading) {
    const CartesianState state{{1, 0, time::TimeSystem::TT}, {NAN, INFINITY, 1}, CartesianVector{0, 0, 0},
                               std::nullopt, frames::ReferenceFrame::GCRS};
    std::string out;
    elements::json_form::write_state(out, state);
    EXPECT_NE(out.find(R"("inner":[null,null,1.0])"), std::string::npos) << out;
    const auto back = read(out);
    ASSERT_FALSE(back);
    EXPECT_TRUE(back.error().text.starts_with("invalid type: null, expected f64 at line 1 column ")) << back.error().text;
}

TEST(StateJson, ReadingErrors) {
    EXPECT_EQ(read_vector(R"({"inner":[1,2,3]})")->z, 3.0);
    // Unknown members, even nested ones, are skipped.
    EXPECT_EQ(read_vector(R"({"inner":[1,2,3],"extra":{"a":[true]}})")->x, 1.0);
    const std::pair<const char*, const char*> vectors[] = {
        {"[]", "invalid length 0, expected struct CartesianVector with 1 element"},
        {R"({"inner":[1.0,2.0]})", "invalid length 2, expected a matrix array"},
        {R"({"inner":[1.0,2.0,3.0,4.0]})", "invalid length 3, expected a matrix array"},
        {R"({"inner":[1.0,"x",3.0]})", "invalid type: string \"x\", expected f64"},
        {"null", "invalid type: null, expected struct CartesianVector"},
    };
    for (const auto& [text, message] : vectors) {
        const auto v = read_vector(text);
        ASSERT_FALSE(v) << text;
        EXPECT_TRUE(v.error().text.starts_with(std::string(message) + " at line 1 column ")) << v.error().text;
    }
    // Each state case breaks exactly one rule on top of a valid epoch member: a missing required
    // member, a repeated member, a lowercase variant name (names are case-sensitive), or a frame
    // map with a non-null payload.
    const std::string epoch = R"("epoch":{"days":1,"nanoseconds":0,"time_system":"UTC"})";
    const std::pair<std::string, const char*> states[] = {
        {"{" + epoch + R"(,"position":{"inner":[1,2,3]}})", "missing field `reference_frame`"},
        {R"({"reference_frame":"TEME"})", "missing field `epoch`"},
        {"{" + epoch + R"(,"position":{"inner":[1,2,3]},"position":{"inner":[1,2,3]}})", "duplicate field `position`"},
        {"{" + epoch + R"(,"position":{"inner":[1,2,3]},"reference_frame":"teme"})",
         "unknown variant `teme`, expected one of `TEME`, `ITRF`, `PEF`, `J2000`, `GCRS`, `RIC`"},
        {"{" + epoch + R"(,"position":{"inner":[1,2,3]},"reference_frame":{"TEME":{}}})",
         "invalid type: map, expected unit"},
        {R"({"epoch":{"days":1,"nanoseconds":0,"time_system":"utc"}})",
         "unknown variant `utc`, expected one of `UTC`, `TAI`, `TT`, `UT1`, `TDB`, `GPS`"},
    };
    for (const auto& [text, message] : states) {
        const auto s = read(text);
        ASSERT_FALSE(s) << text;
        EXPECT_TRUE(s.error().text.starts_with(std::string(message) + " at line ")) << s.error().text;
    }
    // The buffered form also takes an empty object as the unit value.
    EXPECT_EQ(*elements::json_form::frame_from_content(nlohmann::ordered_json::parse(R"({"TEME":{}})")),
              frames::ReferenceFrame::TEME);
    // A frame map must have exactly one key, so an empty map fails. A bare number is refused as a
    // time system.
    EXPECT_EQ(elements::json_form::frame_from_content(nlohmann::ordered_json::parse("{}")).error(),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(elements::json_form::time_system_from_content(nlohmann::ordered_json::parse("5")).error(),
              "invalid type: integer `5`, expected string or map");
}

}  // namespace
