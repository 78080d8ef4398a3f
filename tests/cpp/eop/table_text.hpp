/*
 * Helper for the EOP tests: fixture_text returns a fixture file's bytes as a string, read in
 * binary mode so line endings stay as stored.
 */
#pragma once
// Reading fixture files whole.
#include <fstream>
#include <sstream>
#include <string>

#include "../support/data_dir.hpp"

namespace tarvelo::test {

inline std::string fixture_text(const std::string& relative) {
    std::ifstream in(fixture(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tarvelo::test
