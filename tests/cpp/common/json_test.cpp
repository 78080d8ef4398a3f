/*
 * Tests the JSON writer and reader together: float_text forms and bit-exact round trips, string
 * escaping and object writing, and record reading with members in any order or as an array. It
 * also covers error messages with line and column, refusal of overflowing numbers, and the nesting
 * depth bound. Non-finite numbers are written as null, and the reader refuses null where an f64 is
 * expected, so those values do not round-trip.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

namespace {

using namespace tarvelo::json;

// Exponent form is used below 1e-5 and from 1e16 upward, with an explicit + on positive exponents
// (1e-5 is "0.00001", 1e-6 is "1e-6"). -0.0 keeps its sign.
TEST(JsonFloatText, Forms) {
    const std::pair<double, const char*> cases[] = {
        {7000.0, "7000.0"},   {1e16, "1e+16"},       {1.5e-7, "1.5e-7"},       {1e-5, "0.00001"},
        {1e-6, "1e-6"},       {-0.0, "-0.0"},        {0.0, "0.0"},             {0.5, "0.5"},
        {1e15, "1000000000000000.0"}, {6.02214076e23, "6.02214076e+23"}, {-123.456, "-123.456"},
        {1.2345e-5, "0.000012345"}, {NAN, "null"}, {INFINITY, "null"}, {-INFINITY, "null"},
        {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text) << value;
}

TEST(JsonFloatText, RoundTripsOverRandomBitPatterns) {
    // The fixed seed keeps the run repeatable. Random 64-bit patterns reach subnormals, infinities
    // and NaNs with payloads, which a hand-picked list would miss.
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 200000; ++i) {
        const double value = std::bit_cast<double>(random());
        const std::string text = float_text(value);
        Reader reader(text);
        const auto back = reader.read_f64();
        if (std::isfinite(value)) {
            ASSERT_TRUE(back) << text;
            // Comparing bit patterns instead of values also tells -0.0 apart from 0.0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value)) << text;
        } else {
            ASSERT_FALSE(back) << text;  // null is not read back as a number
        }
    }
}

TEST(JsonWriter, StringsAndObjects) {
    std::string out;
    // Quote, backslash, tab, newline and U+0001 are escaped. 0x7F, the slash and multi-byte UTF-8
    // pass through unchanged.
    append_string(out, "a\"b\\c\t\n\x01\x7f/\xC3\xA9");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\t\\n\\u0001\x7f/\xC3\xA9\"");
    out.clear();
    {
        // The writer adds the closing brace when it leaves scope, so out is checked only after the
        // block. The second key call adds the comma.
        ObjectWriter object(out);
        append_float(object.key("x"), 1.0);
        append_optional_float(object.key("y"), std::nullopt);
    }
    EXPECT_EQ(out, "{\"x\":1.0,\"y\":null}");
}

// A record of two members, one optional, read with the record rules.
Read<std::pair<double, std::optional<double>>> read_pair(std::string_view text) {
    // Member a is required and b is optional. b's reader peeks first, so null leaves b empty
    // instead of reaching read_f64 and failing.
    Reader reader(text);
    double a = 0.0;
    std::optional<double> b;
    const Member members[] = {
        {"a", true, [&](Reader& r) -> Read<void> {
             auto v = r.read_f64();
             if (!v) return std::unexpected(v.error());
             a = *v;
             return {};
         }},
        {"b", false, [&](Reader& r) -> Read<void> {
             auto kind = r.peek();
             if (!kind) return std::unexpected(kind.error());
             if (*kind == Kind::Null) return r.read_null();
             auto v = r.read_f64();
             if (!v) return std::unexpected(v.error());
             b = *v;
             return {};
         }},
    };
    // The two strings appear in error messages: the first names the expected type, and the second
    // the expected array form with its length.
    if (auto ok = read_record(reader, "struct Pair", "struct Pair with 2 elements", members); !ok)
        return std::unexpected(ok.error());
    // finish refuses anything but whitespace after the value, which gives the trailing characters
    // error.
    if (auto ok = reader.finish(); !ok) return std::unexpected(ok.error());
    return std::pair{a, b};
}

TEST(JsonReader, RecordRules) {
    // Members may come in any order, an unknown member is skipped along with its nested value, and
    // a two-element array fills the members by position.
    EXPECT_EQ(read_pair(R"({"b":2,"a":1})")->first, 1.0);
    EXPECT_EQ(read_pair(R"({"a":1,"other":{"x":[1,{"y":null}]}})")->second, std::nullopt);
    EXPECT_EQ(read_pair(" [1.5, null] ")->first, 1.5);
    // The column is that of the last character read, e.g. 7 for the closing brace of {"b":2} and 4
    // for the final l of null.
    const std::pair<const char*, const char*> failures[] = {
        {R"({"b":2})", "missing field `a` at line 1 column 7"},
        {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 11"},
        {"[1]", "invalid length 1, expected struct Pair with 2 elements at line 1 column 3"},
        {"null", "invalid type: null, expected struct Pair at line 1 column 4"},
        {"\n\"x\"", "invalid type: string \"x\", expected struct Pair at line 2 column 3"},
        {R"({"a":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 8"},
        {R"({"a":true})", "invalid type: boolean `true`, expected f64 at line 1 column 9"},
        // null stands for a value that was not finite when written: it is not read back as a number.
        {R"({"a":null})", "invalid type: null, expected f64 at line 1 column 9"},
        {R"({"a":1,)", "EOF while parsing an object at line 1 column 7"},
        {R"({"a":1} x)", "trailing characters at line 1 column 8"},
    };
    for (const auto& [text, message] : failures) {
        const auto r = read_pair(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().text, message);
    }
}

TEST(JsonReader, GenericValuesRefuseOverflowLikeTypedOnes) {
    // A number that overflows to infinity is refused even in an untyped value, at any depth.
    for (const char* text : {"1e999", "[1, -1e999]", R"({"a": {"b": 1E400}})"}) {
        Reader reader(text);
        const auto v = reader.read_value();
        ASSERT_FALSE(v) << text;
        EXPECT_TRUE(v.error().text.starts_with("number out of range at line 1 column ")) << v.error().text;
    }
    // Underflow is not an error: the value rounds to zero and keeps its sign. An integer too large
    // for 64 bits is read as a double.
    Reader tiny("[1e-999, -1e-999, 18446744073709551616]");
    const auto v = tiny.read_value();
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[0].get<double>(), 0.0);
    EXPECT_TRUE(std::signbit((*v)[1].get<double>()));
    EXPECT_EQ((*v)[2].get<double>(), 18446744073709551616.0);
}

TEST(JsonReader, NestingDepthIsBounded) {
    // 200 nested arrays pass the reader's depth bound, so it reports an error instead of recursing
    // further.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    Reader reader(deep);
    const auto v = reader.read_value();
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().text.starts_with("recursion limit exceeded"));
}

}  // namespace
