#include "common/quoted_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// The expected texts are Rust's debug form of the same strings (`format!("{:?}", s)`), which the
// reprs that show a caller's identifier follow.
TEST(QuotedText, EscapesQuotesBackslashesAndControlCharacters) {
    const std::pair<std::string, const char*> cases[] = {
        {"", R"("")"},
        {"GEO-0001", R"("GEO-0001")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("x\0y", 3), R"("x\0y")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"it's \xc3\xa9", "\"it's \xc3\xa9\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tarvelo::text::quoted(text), expected) << text;
}

}  // namespace
