#pragma once
// Sample messages of tests/data/ccsds as text.
#include <fstream>
#include <sstream>
#include <string>

namespace tarvelo::test {

inline std::string ccsds_text(const std::string& relative) {
    std::ifstream in(std::string(TARVELO_TEST_DATA) + "/ccsds/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tarvelo::test
