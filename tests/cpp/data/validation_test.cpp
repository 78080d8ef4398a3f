/*
 * Feeds validate_download a table of HTTP status and body pairs, first for the managed file
 * finals.2000 and then for the Horizons-style files sun.441 and moon.441. Each rejection's message
 * must contain an expected fragment. An empty reason marks a case that must be accepted; any other
 * reason must make the result fail, so error() is read only on failed results. The error text is
 * streamed only when gtest reports a failure. The real fixture files must also be accepted.
 */
#include <gtest/gtest.h>

#include "data/validation.hpp"
#include "data_catalog/managed_file_catalog.hpp"
#include "support.hpp"

namespace tarvelo::data {
namespace {

// Fixture files are read from the data_service folder under the directory the build supplies as
// TARVELO_TEST_DATA.
const std::filesystem::path fixtures = std::filesystem::path(TARVELO_TEST_DATA) / "data_service";

TEST(Validation, RejectsWhatIsNotTheDataFile) {
    const std::string finals = testing::read_text(fixtures / "finals.2000");
    struct Case {
        long status;
        std::string body;
        const char* reason;  // empty: accepted
    };
    // Only status 200 is accepted, so a partial 206 is refused just as 404 is. Leading non-ASCII
    // bytes and whitespace before <html> still count as an HTML page. The last body is built with
    // an explicit length of 8 so that its two NUL bytes are kept.
    const Case cases[] = {
        {200, finals, ""},
        {404, finals, "HTTP status 404"},
        {206, finals, "HTTP status 206"},
        {200, "", "the response body is empty"},
        {200, "<!DOCTYPE html><html><body>Service unavailable</body></html>", "HTML page"},
        {200, "\xEF\xBB\xBF  \n<html>", "HTML page"},
        {200, std::string("73 1 2\0\0", 8), "not a text file"},
    };
    for (const Case& c : cases) {
        const auto result = validate_download(*find_managed_file("finals.2000"), c.status, c.body);
        if (std::string_view(c.reason).empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result) << c.reason;
            // Messages are matched as substrings, so wording around each fragment may change
            // without breaking the test.
            EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
        }
    }
}

TEST(Validation, HorizonsFiles) {
    const std::string record1 = "2455750.5 = A.D.\n 1.0 2.0 3.0\n 4 5 6\n";
    const std::string record2 = "2455751.0 = A.D.\n 1.0e3 -2.0 +3.0 extra\n 4 5 6\n";
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"header\n$$SOE\n" + record1 + "\n" + record2 + "$$EOE\nignored\n", ""},
        {"$$SOE\n" + record1 + record2, ""},  // no end marker: read to the end
        {"$$SOE\n" + record1 + "$$EOE\n", "no $$SOE section"},
        {record1 + record2, "no $$SOE section"},
        {"$$SOE\n" + record2 + record1, "line 5: the epochs are not in ascending order"},
        {"$$SOE\n" + record1 + record1, "ascending"},
        {"$$SOE\n" + record1 + "x = A.D.\n 1 2 3\n 4 5 6\n", "not a number"},
        {"$$SOE\n" + record1 + "2455751.0\n 1 2\n 4 5 6\n", "three numbers"},
        {"$$SOE\n" + record1 + "2455751.0\n 1 2 3\n", "line 7: the file ends inside a record"},
        {"$$SOE\n" + record1 + "2455751.0\n 1 2 nan\n 4 5 6\n", "three numbers"},
    };
    for (const Case& c : cases) {
        const auto result = validate_download(*find_managed_file("sun.441"), 200, c.text);
        if (std::string_view(c.reason).empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result) << c.text;
            EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
        }
    }
    // Real downloaded fixtures for both bodies must pass the same checks.
    for (const char* name : {"sun.441", "moon.441"})
        EXPECT_TRUE(validate_download(*find_managed_file(name), 200, testing::read_text(fixtures / name))) << name;
}

}  // namespace
}  // namespace tarvelo::data
