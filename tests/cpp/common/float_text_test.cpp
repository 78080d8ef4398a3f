/*
 * Checks the two float-to-text forms. plain writes the shortest text that reads back exactly and
 * never uses an exponent. debug always shows a fractional part or an exponent, and uses exponent
 * form below 1e-4 and from 1e16 upward.
 */
#include "common/float_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using tarvelo::text::debug;
using tarvelo::text::plain;

TEST(FloatText, PlainIsShortestRoundTripWithoutExponent) {
    const std::pair<double, const char*> cases[] = {
        {300.0, "300"},  {0.5, "0.5"},       {-2.25, "-2.25"},     {0.1, "0.1"},
        {1e-7, "0.0000001"}, {1e20, "100000000000000000000"}, {0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(plain(value), expected) << value;
}

// Both forms print non-finite values as NaN, inf and -inf.
TEST(FloatText, DebugUsesExponentOnlyOutsideTheMiddleRange) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},     {300.0, "300.0"},  {0.5, "0.5"},     {1e-5, "1e-5"},   {1.5e-5, "1.5e-5"},
        {1e16, "1e16"},   {-2.5e17, "-2.5e17"}, {1e15, "1000000000000000.0"}, {0.0001, "0.0001"},
        {0.0, "0.0"},     {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(debug(value), expected) << value;
}

}  // namespace
