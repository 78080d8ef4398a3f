/*
 * Checks that one member list per enum supplies both the to_string text and the member name, which
 * may differ ("N/A" for NotApplicable) or be equal. A code outside the list converts to an empty
 * string.
 */
#include "common/enum_members.hpp"

#include <gtest/gtest.h>

#include "schemas/cdm_maneuverable.hpp"
#include "time/time_system.hpp"

namespace {

using tarvelo::schemas::CDMManeuverable;
using tarvelo::time::TimeSystem;

TEST(EnumMembers, TextsAndNamesComeFromOneList) {
    EXPECT_EQ(to_string(TimeSystem::TDB), "TDB");
    EXPECT_EQ(to_string(CDMManeuverable::NotApplicable), "N/A");
    constexpr auto members = tarvelo::members_of<CDMManeuverable>();
    EXPECT_EQ(members[2].name, "NotApplicable");
    EXPECT_EQ(members[2].text, "N/A");
    constexpr auto systems = tarvelo::members_of<TimeSystem>();
    EXPECT_EQ(systems[3].name, systems[3].text);
}

TEST(EnumMembers, ACodeOutsideTheListHasNoText) {
    EXPECT_EQ(to_string(static_cast<TimeSystem>(6)), "");
    EXPECT_EQ(to_string(static_cast<TimeSystem>(255)), "");
}

}  // namespace
