// Every required keyword, removed in turn, is named by the reader's error.
#include <gtest/gtest.h>

#include <sstream>

#include "ccsds_fixture.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/omm.hpp"

namespace tarvelo::schemas::ccsds {
namespace {

// The text without the first line whose keyword is `keyword`.
std::string without_keyword(const std::string& text, std::string_view keyword) {
    // Keys are compared after trimming trailing spaces and tabs from the text before the first
    // '=', so "ORIGINATOR = TEST" gives the key "ORIGINATOR". Leading whitespace is not trimmed.
    std::istringstream in(text);
    std::string out;
    bool removed = false;
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        std::string key = line.substr(0, equals);
        // For an empty or all-blank key, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the key becomes empty.
        key.erase(key.find_last_not_of(" \t") + 1);
        // Lines without '=' are always kept, and only the first match is dropped. In a CDM, where
        // both objects repeat keywords such as OBJECT_NAME, only the first object's line is
        // removed.
        if (!removed && equals != std::string::npos && key == keyword) {
            removed = true;
            continue;
        }
        // Every kept line is written back with a "\n" ending, including a last line that had none.
        out += line + "\n";
    }
    // A keyword that is absent from the sample fails here under its own name, instead of only
    // showing up as a read that unexpectedly succeeded.
    EXPECT_TRUE(removed) << keyword;
    return out;
}

// Read is any callable that takes the edited text and returns a result that tests false on failure
// and exposes error().kind, error().message() and error().first.
template <typename Read>
void expect_each_keyword_named(const std::string& text, std::initializer_list<std::string_view> keywords, Read read) {
    for (const auto keyword : keywords) {
        // Each read starts again from the full sample, so exactly one keyword is absent at a time.
        const auto result = read(without_keyword(text, keyword));
        // An ASSERT returns from this helper, so after the first read that succeeds, the remaining
        // keywords go unchecked. The checks below need a failed result.
        ASSERT_FALSE(result) << keyword;
        EXPECT_EQ(result.error().kind, NdmError::Kind::MissingField) << result.error().message();
        // The error's first field must hold the removed keyword itself.
        EXPECT_EQ(result.error().first, keyword);
    }
}

TEST(MissingKeywords, Oem) {
    expect_each_keyword_named(test::ccsds_text("oem/OEMExample5.txt"),
                              {"CCSDS_OEM_VERS", "CREATION_DATE", "ORIGINATOR", "OBJECT_NAME", "OBJECT_ID",
                               "CENTER_NAME", "REF_FRAME", "TIME_SYSTEM", "START_TIME", "STOP_TIME"},
                              [](const std::string& t) { return OEM::from_kvn(t); });
}

TEST(MissingKeywords, Omm) {
    expect_each_keyword_named(test::ccsds_text("omm/OMMExample1.txt"),
                              {"CCSDS_OMM_VERS", "CREATION_DATE", "ORIGINATOR", "OBJECT_NAME", "OBJECT_ID",
                               "CENTER_NAME", "REF_FRAME", "TIME_SYSTEM", "MEAN_ELEMENT_THEORY", "EPOCH",
                               "MEAN_MOTION", "ECCENTRICITY", "INCLINATION", "RA_OF_ASC_NODE", "ARG_OF_PERICENTER",
                               "MEAN_ANOMALY", "NORAD_CAT_ID"},
                              [](const std::string& t) { return OMM::from_kvn(t); });
}

TEST(MissingKeywords, Cdm) {
    expect_each_keyword_named(
        test::ccsds_text("cdm/CDMExample1.txt"),
        {"CCSDS_CDM_VERS", "CREATION_DATE", "ORIGINATOR", "MESSAGE_ID", "TCA", "MISS_DISTANCE", "OBJECT_DESIGNATOR",
         "CATALOG_NAME", "OBJECT_NAME", "INTERNATIONAL_DESIGNATOR", "EPHEMERIS_NAME", "COVARIANCE_METHOD",
         "MANEUVERABLE", "REF_FRAME", "X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT", "CR_R", "CT_R", "CT_T", "CN_R", "CN_T",
         "CN_N", "CRDOT_R", "CRDOT_T", "CRDOT_N", "CRDOT_RDOT", "CTDOT_R", "CTDOT_T", "CTDOT_N", "CTDOT_RDOT",
         "CTDOT_TDOT", "CNDOT_R", "CNDOT_T", "CNDOT_N", "CNDOT_RDOT", "CNDOT_TDOT", "CNDOT_NDOT"},
        [](const std::string& t) { return CDM::from_kvn(t); });
}

TEST(TruncatedXml, EveryCutIsAnErrorNeverAPartialMessage) {
    for (const char* file : {"oem/OEMExample3.xml", "omm/OMMExample2.xml", "cdm/CDMExample1.xml"}) {
        const std::string text = test::ccsds_text(file);
        // Every prefix cut from the start of "<body>" onward must fail as XML syntax and never
        // yield a message. If "<body>" is absent, root is npos and the loop does not run.
        const auto root = text.find("<body>");
        // Cuts step forward by 97 bytes and stop 10 bytes short of the end of the text.
        for (std::size_t cut = root; cut < text.size() - 10; cut += 97) {
            const std::string_view part(text.data(), cut);
            const std::string_view name(file);
            // The reader is chosen from the first three letters of the sample path.
            const auto kind = name.starts_with("oem")   ? OEM::from_xml(part).error().kind
                              : name.starts_with("omm") ? OMM::from_xml(part).error().kind
                                                        : CDM::from_xml(part).error().kind;
            EXPECT_EQ(kind, NdmError::Kind::XmlSyntax) << file << " cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace tarvelo::schemas::ccsds
