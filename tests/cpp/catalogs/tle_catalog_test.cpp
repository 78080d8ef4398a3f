/*
 * Checks the TLE catalogue: how a catalogue number becomes an entry key, how keys sort and entries
 * are found by number, how text is split into blocks with the first error reported, and how
 * parallel parsing keeps input order. Every case that parses uses the same two element lines, so
 * it yields satellite 25544.
 */
#include "catalogs/tle_catalog.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using tarvelo::catalogs::TLECatalog;

const std::string L1 = "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927";
const std::string L2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";

TEST(TLECatalog, KeysFollowTheCatalogueNumber) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {5, "5"},           {25544, "25544"},   {99999, "99999"},   {100000, "A0000"},
        {100001, "A0001"},  {179999, "H9999"},  {180000, "J0000"},  {229999, "N9999"},
        {230000, "P0000"},  {339999, "Z9999"},  {340000, "340000"},
    };
    for (const auto& [n, key] : cases) EXPECT_EQ(TLECatalog::key_for_norad_id(n), key);
}

TEST(TLECatalog, SortedKeysAndLookupByNumber) {
    TLECatalog catalog;
    auto tle = *tarvelo::elements::TLE::parse(L1, L2);
    // The same parsed element set is stored under four keys, none equal to "25544", so a lookup by
    // number cannot hit a key directly.
    for (const char* key : {"5", "25544x", "A0001", "100"}) catalog.entries.insert_or_assign(key, tle);
    // Keys sort as plain strings, so "100" comes before "25544x" and "5" before "A0001".
    EXPECT_EQ(catalog.sorted_keys(), (std::vector<std::string>{"100", "25544x", "5", "A0001"}));
    // Found by the scan while no entry sits under the canonical key.
    ASSERT_NE(catalog.get_by_norad_id(25544), nullptr);
    EXPECT_EQ(catalog.get_by_norad_id(1), nullptr);
    // add_tle returns the canonical key it stored under. After that, lookup must return that
    // entry's own address rather than one of the four earlier copies.
    EXPECT_EQ(catalog.add_tle(tle), "25544");
    EXPECT_EQ(catalog.get_by_norad_id(25544), &catalog.entries.at("25544"));
}

TEST(TLECatalog, ParsesFilesInOrderAndReportsTheFirstFailure) {
    const auto ok = TLECatalog::from_tle_text("0 ISS (ZARYA)\r\n" + L1 + "\r\n\r\n" + L2 + "\n" + L1 + "\n" + L2);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->entries.size(), 1u);
    const auto blocks = TLECatalog::split_blocks("0 ISS (ZARYA)\n" + L1 + "\n" + L2 + "\n" + L1);
    ASSERT_EQ(blocks.blocks.size(), 1u);
    EXPECT_EQ(blocks.blocks[0].name, "ISS (ZARYA)");
    EXPECT_EQ(blocks.error, "Incomplete TLE at line 4");
    EXPECT_EQ(TLECatalog::from_tle_text(L1 + "\n" + L1).error(), "Expected line2 at line 2");
    EXPECT_EQ(TLECatalog::from_tle_text("NAME\n" + L1).error(), "Incomplete 3LE at line 1");
    EXPECT_EQ(TLECatalog::from_tle_text("NAME\n" + L2 + "\n" + L1).error(), "Invalid 3LE block starting at line 1");
    // A parse failure wins over a later detection failure.
    const auto bad = TLECatalog::from_tle_text(L1.substr(0, 60) + "\n" + L2 + "\n" + L1);
    EXPECT_TRUE(bad.error().starts_with("TLE line1 is too short to parse (len=60, need 68)"));
}

TEST(TLECatalog, ParallelParseKeepsInputOrder) {
    std::ifstream in(TARVELO_TEST_DATA "/elements/SGP4-VER.TLE");
    std::vector<tarvelo::catalogs::TLEBlock> blocks;
    std::string line, first;
    while (std::getline(in, line)) {
        if (line.starts_with("1 ")) first = line;
        else if (line.starts_with("2 ")) blocks.push_back({std::nullopt, first, line});
    }
    std::vector<tarvelo::catalogs::TLEBlock> many;
    for (int copy = 0; copy < 100; ++copy) many.insert(many.end(), blocks.begin(), blocks.end());
    const auto results = TLECatalog::parse_entries_parallel(many);
    ASSERT_EQ(results.size(), many.size());
    for (std::size_t i = 0; i < many.size(); ++i) {
        ASSERT_TRUE(results[i]);
        EXPECT_EQ(results[i]->satellite_number, std::stoul(many[i].line1.substr(2, 5)));
    }
}

}  // namespace
