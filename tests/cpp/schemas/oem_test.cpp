/*
 * Checks the OEM reader and writer in both KVN and XML. MINIMAL holds one segment with a header,
 * metadata, two state rows and one covariance record in keyword form. Tests edit it, or a
 * published sample, with test::replaced, then compare either the fields or the full error text. A
 * round trip requires that text written, read and written again is identical. from_str_any accepts
 * either encoding. Error messages carry the keyword and value, and for KVN syntax faults a
 * one-based line count.
 */
#include <gtest/gtest.h>

#include "ccsds_fixture.hpp"
#include "schemas/ccsds/ndm_values.hpp"
#include "schemas/ccsds/oem.hpp"

namespace tarvelo::schemas::ccsds {
namespace {

using test::replaced;

// The first row has 7 fields. The second adds three accelerations, for 10. The covariance is given
// as 21 keyword lines of the lower triangle, which the KVN writer turns into rows.
constexpr std::string_view MINIMAL = R"(CCSDS_OEM_VERS = 2.0
COMMENT top
CREATION_DATE = 2024-01-01T00:00:00
ORIGINATOR = TEST
META_START
COMMENT meta
OBJECT_NAME = SAT-7
OBJECT_ID = 2024-001A
CENTER_NAME = EARTH
REF_FRAME = TEME
TIME_SYSTEM = UTC
START_TIME = 2024-01-01T00:00:00
STOP_TIME = 2024-01-01T00:01:00
META_STOP
2024-01-01T00:00:00 7000 0 0 0 7.5 0
2024-01-01T00:01:00 6999.9 450 0 -0.01 7.49 0 0.001 0.002 0.003
COVARIANCE_START
EPOCH = 2024-01-01T00:00:00
COV_REF_FRAME = RSW
CX_X = 1
CY_X = 0.1
CY_Y = 2
CZ_X = 0.2
CZ_Y = 0.3
CZ_Z = 3
CX_DOT_X = 0.0001
CX_DOT_Y = 0
CX_DOT_Z = 0
CX_DOT_X_DOT = 0.000001
CY_DOT_X = 0
CY_DOT_Y = 0
CY_DOT_Z = 0
CY_DOT_X_DOT = 0
CY_DOT_Y_DOT = 0.000002
CZ_DOT_X = 0
CZ_DOT_Y = 0
CZ_DOT_Z = 0
CZ_DOT_X_DOT = 0
CZ_DOT_Y_DOT = 0
CZ_DOT_Z_DOT = 0.000003
COVARIANCE_STOP
)";

TEST(OemReader, ReadsEveryPartOfAMessage) {
    const OEM oem = OEM::from_kvn(MINIMAL).value();
    EXPECT_EQ(oem.header.comments, std::vector<std::string>{"top"});
    EXPECT_EQ(oem.header.message_version, "2.0");
    ASSERT_EQ(oem.segments.size(), 1u);
    const OEMSegment& segment = oem.segments[0];
    EXPECT_EQ(segment.metadata.comments, std::vector<std::string>{"meta"});
    EXPECT_EQ(segment.metadata.object_name, "SAT-7");
    ASSERT_EQ(segment.states.size(), 2u);
    // Only the second row carries an acceleration.
    EXPECT_FALSE(segment.states[0].acceleration);
    EXPECT_EQ(segment.states[1].acceleration->z, 0.003);
    EXPECT_EQ(segment.states[1].position.y, 450.0);
    ASSERT_EQ(segment.covariance_records.size(), 1u);
    const auto& covariance = segment.covariance_records[0].covariance;
    // COV_REF_FRAME = RSW is read as a Relative covariance.
    EXPECT_EQ(covariance.covariance_type, elements::CovarianceType::Relative);
    // Element (0, 2) comes from CZ_X, mirrored into the upper half.
    EXPECT_EQ(covariance.matrix(0, 2), 0.2);
    EXPECT_EQ(covariance.matrix(5, 5), 0.000003);
}

TEST(OemReader, PublishedKvnSampleRoundTripsThroughBothEncodings) {
    const OEM oem = OEM::from_kvn(test::ccsds_text("oem/OEMExample5.txt")).value();
    const OEMSegment& segment = oem.segments.at(0);
    EXPECT_EQ(segment.metadata.object_name, "ISS");
    EXPECT_EQ(segment.metadata.reference_frame, frames::ReferenceFrame::GCRS);
    EXPECT_EQ(segment.metadata.interpolation, (std::pair{InterpolationMethod::Hermite, 1u}));
    EXPECT_EQ(segment.metadata.comments, std::vector<std::string>{"generated from TLE using Orekit"});
    EXPECT_EQ(segment.states.front().position.x, 2906.2752178573);
    // The sample's fraction .121856 becomes 121'856'000 ns within the second.
    EXPECT_EQ(segment.states.front().epoch.nanoseconds % 1'000'000'000, 121'856'000);
    const std::string kvn = oem.to_kvn().value();
    const std::string xml = oem.to_xml().value();
    // KVN that is read and written again is unchanged. XML read through from_str_any writes the
    // same KVN.
    EXPECT_EQ(OEM::from_kvn(kvn).value().to_kvn().value(), kvn);
    EXPECT_EQ(OEM::from_str_any(xml).value().to_kvn().value(), kvn);
    // The XML still reads as the same message with a three-byte prefix, a newline and spaces in
    // front of it.
    EXPECT_EQ(OEM::from_str_any("\xEF\xBB\xBF\n  " + xml).value().to_xml().value(), xml);
    // Every digit of the sample survives (it carries positions to 0.1 um).
    EXPECT_NE(kvn.find("\n2017-04-11T22:31:43.121856 2906.2752178573 4076.3580691129 4561.3636609099 -6.8794973158 "
                       "1.4495313106 3.0813176196\n"),
              std::string::npos);
    // Both encodings give back positions and velocities exactly equal to those of the first read.
    for (const std::string& text : {kvn, xml}) {
        const OEM again = OEM::from_str_any(text).value();
        for (std::size_t i = 0; i < segment.states.size(); ++i) {
            EXPECT_EQ(again.segments[0].states[i].position, segment.states[i].position);
            EXPECT_EQ(again.segments[0].states[i].velocity, segment.states[i].velocity);
        }
    }
}

TEST(OemReader, PublishedXmlSampleWithAccelerationsAndCovariance) {
    // Its covariance is in ITRF1997: read, kept and written under that name.
    const OEM oem = OEM::from_xml(test::ccsds_text("oem/OEMExample3.xml")).value();
    EXPECT_EQ(oem.header.message_id, "OEM 201113719185");
    const OEMSegment& segment = oem.segments.at(0);
    EXPECT_EQ(segment.metadata.reference_frame, frames::ReferenceFrame::J2000);
    EXPECT_EQ(segment.states.size(), 4u);
    EXPECT_EQ(segment.states[0].acceleration->z, -0.159);
    const OEMCovarianceRecord& record = segment.covariance_records.at(0);
    EXPECT_EQ(record.covariance.matrix(4, 3), 0.079);
    // An ITRF1997 covariance maps to the type whose inertial frame is ITRF, while frame_name keeps
    // the exact realisation.
    EXPECT_EQ(elements::inertial_frame(record.covariance.covariance_type), frames::ReferenceFrame::ITRF);
    EXPECT_EQ(record.frame_name, "ITRF1997");
    const std::string xml = oem.to_xml().value();
    // The XML round trip gives identical text, with REF_FRAME and COV_REF_FRAME written by name.
    EXPECT_EQ(OEM::from_xml(xml).value().to_xml().value(), xml);
    EXPECT_NE(xml.find("<COV_REF_FRAME>ITRF1997</COV_REF_FRAME>"), std::string::npos);
    EXPECT_NE(xml.find("<REF_FRAME>J2000</REF_FRAME>"), std::string::npos);
    const std::string kvn = oem.to_kvn().value();
    EXPECT_NE(kvn.find("\nCOV_REF_FRAME = ITRF1997\n"), std::string::npos);
    // Covariance records survive KVN writing and reading unchanged.
    EXPECT_EQ(OEM::from_kvn(kvn).value().segments[0].covariance_records, segment.covariance_records);
    // Frames of every ITRF realisation read as ITRF and keep their names.
    for (const char* name : {"ITRF-93", "ITRF1997", "ITRF2000", "ITRF2014", "ITRF2020"}) {
        // Both frame lines are edited, so the whole text written back must equal the edited text,
        // names included.
        const std::string text = replaced(replaced(kvn, "REF_FRAME = J2000", std::string("REF_FRAME = ") + name),
                                          "COV_REF_FRAME = ITRF1997", std::string("COV_REF_FRAME = ") + name);
        const OEM itrf = OEM::from_kvn(text).value();
        EXPECT_EQ(itrf.segments[0].metadata.reference_frame, frames::ReferenceFrame::ITRF) << name;
        EXPECT_EQ(itrf.to_kvn().value(), text) << name;
    }
}

TEST(OemReader, RegistryFramesWithoutAModelRoundTrip) {
    // A segment in TOD with a TNW covariance: both names kept through KVN and XML; the
    // states are tagged so that no transform takes them for a modelled frame, and an
    // ephemeris, which needs TEME, is refused naming the frame.
    const std::string sample = OEM::from_xml(test::ccsds_text("oem/OEMExample3.xml")).value().to_kvn().value();
    // The XML sample converted to KVN, with the segment frame set to TOD and the covariance frame
    // set to TNW.
    const std::string kvn = replaced(replaced(sample, "REF_FRAME = J2000", "REF_FRAME = TOD"),
                                     "COV_REF_FRAME = ITRF1997", "COV_REF_FRAME = TNW");
    const OEM oem = OEM::from_kvn(kvn).value();
    const OEMSegment& segment = oem.segments.at(0);
    // TOD has no model, so reference_frame is empty and only the name is kept.
    EXPECT_EQ(segment.metadata.reference_frame, std::nullopt);
    EXPECT_EQ(segment.metadata.ref_frame_name, "TOD");
    EXPECT_EQ(segment.states[0].reference_frame, UNMODELLED_STATE_FRAME);
    // Converting a state tagged this way to TEME fails.
    EXPECT_FALSE(segment.states[0].to_reference_frame(frames::ReferenceFrame::TEME));
    EXPECT_EQ(segment.covariance_records.at(0).covariance.covariance_type, UNMODELLED_COVARIANCE);
    EXPECT_EQ(segment.covariance_records[0].covariance.matrix(4, 3), 0.079);
    // The KVN written back equals the input text.
    EXPECT_EQ(oem.to_kvn().value(), kvn);
    const std::string xml = oem.to_xml().value();
    EXPECT_NE(xml.find("<REF_FRAME>TOD</REF_FRAME>"), std::string::npos);
    EXPECT_NE(xml.find("<COV_REF_FRAME>TNW</COV_REF_FRAME>"), std::string::npos);
    const OEM again = OEM::from_xml(xml).value();
    // Reading the XML back gives equal metadata and equal covariance records.
    EXPECT_EQ(again.segments[0].metadata, segment.metadata);
    EXPECT_EQ(again.segments[0].covariance_records, segment.covariance_records);
    // With the center set to EARTH, the refusal names the frame.
    const std::string earth = replaced(kvn, "CENTER_NAME = MARS BARYCENTER", "CENTER_NAME = EARTH");
    EXPECT_EQ(OEM::from_kvn(earth).value().to_ephemerides().error().message(), "unsupported reference frame TOD");
}

TEST(OemWriter, CovarianceInTheOemForm) {
    // EPOCH, COV_REF_FRAME and the lower triangle as six rows: the form OEM readers take.
    const OEM oem = OEM::from_kvn(MINIMAL).value();
    const std::string kvn = oem.to_kvn().value();
    // Row k of the triangle holds k + 1 values. The fourth row is CX_DOT_X, CX_DOT_Y, CX_DOT_Z and
    // CX_DOT_X_DOT, written as 0.0001 0 0 1E-06. Small values use an E exponent.
    EXPECT_NE(kvn.find("COVARIANCE_START\nEPOCH = 2024-01-01T00:00:00.000\nCOV_REF_FRAME = RSW\n1\n0.1 2\n0.2 0.3 3\n"
                       "0.0001 0 0 1E-06\n0 0 0 0 2E-06\n0 0 0 0 0 3E-06\nCOVARIANCE_STOP\n"),
              std::string::npos);
    // No covariance keyword lines are written in KVN.
    EXPECT_EQ(kvn.find("CX_X"), std::string::npos);
    // Read back, the row form gives records equal to those read from the keyword form.
    EXPECT_EQ(OEM::from_kvn(kvn).value().segments[0].covariance_records, oem.segments[0].covariance_records);
    // XML keeps the schema's element form.
    EXPECT_NE(oem.to_xml().value().find("<CX_X>1</CX_X>"), std::string::npos);
}

TEST(OemHeader, ClassificationInTheOdmOrder) {
    // CLASSIFICATION and MESSAGE_ID are inserted after ORIGINATOR in the input.
    const OEM oem = OEM::from_kvn(replaced(std::string(MINIMAL), "ORIGINATOR = TEST\n",
                                           "ORIGINATOR = TEST\nMESSAGE_ID = M-1\nCLASSIFICATION = public\n"))
                        .value();
    EXPECT_EQ(oem.header.classification, "public");
    // The writer moves CLASSIFICATION ahead of CREATION_DATE, right after the header comment, and
    // keeps MESSAGE_ID after ORIGINATOR.
    EXPECT_TRUE(oem.to_kvn().value().starts_with("CCSDS_OEM_VERS = 2.0\nCOMMENT top\nCLASSIFICATION = public\n"
                                                 "CREATION_DATE = 2024-01-01T00:00:00.000\nORIGINATOR = TEST\n"
                                                 "MESSAGE_ID = M-1\n"));
    const std::string xml = oem.to_xml().value();
    EXPECT_NE(xml.find("<COMMENT>top</COMMENT>\n    <CLASSIFICATION>public</CLASSIFICATION>\n    <CREATION_DATE>"),
              std::string::npos);
    // The header read from XML equals the one read from KVN.
    EXPECT_EQ(OEM::from_xml(xml).value().header, oem.header);
}

TEST(OemReader, CombinedDocuments) {
    const std::string xml = OEM::from_kvn(MINIMAL).value().to_xml().value();
    // Starts at the <oem element, dropping whatever the writer put before it, so that three copies
    // can sit inside one <ndm>.
    const std::string message = xml.substr(xml.find("<oem"));
    // all_from_xml returns one OEM per message.
    const auto all = OEM::all_from_xml("<ndm>" + message + message + message + "</ndm>").value();
    EXPECT_EQ(all.size(), 3u);
    // from_xml refuses a document that holds several messages, reporting offset 0 and the message
    // count.
    EXPECT_EQ(OEM::from_xml("<ndm>" + message + message + message + "</ndm>").error().message(),
              "XML syntax error at offset 0: <ndm> holds 3 OEM messages; read a combined document as a list of messages");
    // A plain OEM document read as a list gives a list of one.
    EXPECT_EQ(OEM::all_from_xml(xml).value().size(), 1u);
}

TEST(OemReader, PublishedSamplesWithCovarianceRows) {
    // The standard KVN covariance form: after EPOCH and COV_REF_FRAME, the lower triangle row by row.
    const OEM oem = OEM::from_kvn(test::ccsds_text("oem/OEMExample1.txt")).value();
    // The sample has three segments. The second carries one EME2000 covariance, which is read as
    // InertialJ2000.
    ASSERT_EQ(oem.segments.size(), 3u);
    const auto& records = oem.segments[1].covariance_records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].covariance.covariance_type, elements::CovarianceType::InertialJ2000);
    EXPECT_EQ(records[0].covariance.matrix(0, 0), 3.3313494e-04);
    // Element (2, 5) is the upper mirror of a value from the lower-triangle rows.
    EXPECT_EQ(records[0].covariance.matrix(2, 5), 3.5403109e-07);
    // The third segment holds two records, and the first of them is Relative.
    EXPECT_EQ(oem.segments[2].covariance_records.size(), 2u);
    EXPECT_EQ(oem.segments[2].covariance_records[0].covariance.covariance_type, elements::CovarianceType::Relative);
    const std::string kvn = oem.to_kvn().value();
    EXPECT_EQ(OEM::from_kvn(kvn).value().to_kvn().value(), kvn);
    // The unknown metadata keyword is ignored.
    EXPECT_EQ(OEM::from_kvn(test::ccsds_text("oem/OEM-wrong-keyword.txt")).value().segments.size(), 3u);
    // A time system outside the supported set is refused by name.
    EXPECT_EQ(OEM::from_kvn(test::ccsds_text("oem/OEMExample2.txt")).error().message(), "unsupported time system MRT");
    const std::string rows = test::ccsds_text("oem/OEMExample1.txt");
    // Removing one value from a triangle row makes that line unexpected, and the message gives its
    // line count in the text.
    EXPECT_EQ(OEM::from_kvn(replaced(rows, "4.6189273e-04 6.7824216e-04", "4.6189273e-04")).error().message(),
              "KVN syntax error on line 54: unexpected line in COVARIANCE block (line: 4.6189273e-04)");
}

TEST(OemReader, MalformedMessagesNameTheirFault) {
    const std::string base(MINIMAL);
    const std::pair<std::string, const char*> cases[] = {
        {replaced(base, "2.0", "2.1"), "unsupported OEM version 2.1"},
        {replaced(base, "2.0", "2"), "unsupported OEM version 2"},
        {replaced(base, "ORIGINATOR = TEST\n", ""), "missing required field ORIGINATOR in oem header block"},
        {replaced(base, "TIME_SYSTEM = UTC\n", ""), "missing required field TIME_SYSTEM in oem metadata block"},
        {replaced(base, "STOP_TIME = 2024-01-01T00:01:00\n", ""),
         "missing required field STOP_TIME in oem metadata block"},
        {replaced(base, "META_START", "meta_start"), "missing required field META_START in oem block"},
        {replaced(base, "META_STOP", "META_STOPPED"), "missing required field META_STOP in oem segment block"},
        {replaced(base, "REF_FRAME = TEME", "REF_FRAME = PEF"), "unsupported reference frame PEF"},
        {replaced(base, "CENTER_NAME = EARTH\n", "CENTER_NAME = EARTH\nINTERPOLATION = SPLINE\n"),
         "invalid value SPLINE for INTERPOLATION: expected LINEAR, LAGRANGE, or HERMITE"},
        {replaced(base, "META_STOP\n", "META_STOP\nOBJECT_NAME = X\n"),
         "KVN syntax error on line 15: unexpected keyword in OEM data section (expected a state row or "
         "COVARIANCE_START) (line: OBJECT_NAME)"},
        {replaced(base, " 7000 0 0 0 7.5 0", " 1 2 3"),
         "KVN syntax error on line 15: state row must have 7 or 10 fields, got 4 (line: 2024-01-01T00:00:00 1 2 3)"},
        {replaced(base, "7000", "1.2.3"), "invalid value 1.2.3 for state row component: expected a floating-point number"},
        {replaced(base, "2024-01-01T00:00:00 7000", "2024-01-01 7000"),
         "invalid value 2024-01-01 for EPOCH: epoch must contain a date/time 'T' separator"},
        {replaced(base, "CX_X = 1\n", "CX_X = 1\n1 2 3\n"),
         "KVN syntax error on line 21: unexpected line in COVARIANCE block (line: 1 2 3)"},
        {replaced(base, "EPOCH = 2024-01-01T00:00:00\nCOV_REF_FRAME", "COV_REF_FRAME"),
         "KVN syntax error on line 18: covariance value before its record EPOCH (line: COVARIANCE)"},
        {replaced(base, "CX_X = 1\n", "EPOCH = 2024-01-01T00:00:00\nCX_X = 1\n"),
         "missing required field C*_* in oem covariance record block"},
        {replaced(base, "CZ_DOT_Z_DOT = 0.000003\n", ""), "missing required field C*_* in oem covariance record block"},
        {replaced(base, "CY_X = 0.1", "CX_Y = 0.1"), "missing required field C*_* in oem covariance record block"},
        {replaced(base, "OBJECT_ID = 2024-001A", "OBJECT_ID = 2024-001A\nOBJECT_ID = B"),
         "KVN syntax error on line 9: duplicated keyword OBJECT_ID (line: OBJECT_ID = B)"},
        {"", "missing required field CCSDS_OEM_VERS in oem header block"},
    };
    for (const auto& [text, message] : cases) {
        // Each case goes through from_str_any, the single entry point for both encodings.
        const auto oem = OEM::from_str_any(text);
        ASSERT_FALSE(oem) << message;
        EXPECT_EQ(oem.error().message(), message);
    }
}

TEST(OemReader, CovarianceWithoutItsFrameLiesInTheSegmentFrame) {
    // COV_REF_FRAME is optional: a record without it is in the metadata's REF_FRAME,
    // and the writers name that frame.
    const std::string without = replaced(std::string(MINIMAL), "COV_REF_FRAME = RSW\n", "");
    const struct {
        const char* ref_frame;
        elements::CovarianceType type;
        const char* written;
    } cases[] = {
        {"TEME", elements::CovarianceType::InertialTeme, "TEME"},
        {"EME2000", elements::CovarianceType::InertialJ2000, "EME2000"},
        {"ICRF", elements::CovarianceType::InertialGcrs, "ICRF"},
        {"ITRF-93", ITRF_COVARIANCE, "ITRF-93"},
        {"TOD", UNMODELLED_COVARIANCE, "TOD"},
    };
    for (const auto& [ref_frame, type, written] : cases) {
        // Only the segment's REF_FRAME line matches, since COV_REF_FRAME has already been removed.
        const std::string kvn = replaced(without, "REF_FRAME = TEME", std::string("REF_FRAME = ") + ref_frame);
        const std::string xml = OEM::from_kvn(replaced(kvn, "EPOCH = 2024-01-01T00:00:00\n",
                                                       "EPOCH = 2024-01-01T00:00:00\nCOV_REF_FRAME = RSW\n"))
                                    .value()
                                    .to_xml()
                                    .value();
        const std::string xml_without = replaced(xml, "<COV_REF_FRAME>RSW</COV_REF_FRAME>", "");
        for (const std::string& text : {kvn, xml_without}) {
            const OEM oem = OEM::from_str_any(text).value();
            const OEMCovarianceRecord& record = oem.segments[0].covariance_records.at(0);
            // The type follows REF_FRAME: ITRF-93 gives ITRF_COVARIANCE, and TOD gives the
            // unmodelled type.
            EXPECT_EQ(record.covariance.covariance_type, type) << ref_frame;
            EXPECT_EQ(record.covariance.matrix(5, 5), 0.000003) << ref_frame;
            EXPECT_EQ(record.covariance.matrix(0, 1), 0.1) << ref_frame;
            // The KVN writer names the segment frame as COV_REF_FRAME, spelled as it is in
            // REF_FRAME.
            EXPECT_NE(oem.to_kvn().value().find(std::string("\nCOV_REF_FRAME = ") + written + "\n"), std::string::npos)
                << ref_frame;
        }
    }
}

TEST(OemReader, LenientShapes) {
    const std::string base(MINIMAL);
    // A missing COVARIANCE_STOP at the end of the text still yields the record.
    EXPECT_EQ(OEM::from_kvn(replaced(base, "COVARIANCE_STOP\n", "")).value().segments[0].covariance_records.size(), 1u);
    // A new META_START inside an open covariance block is an error, reported at the line of that
    // META_START.
    EXPECT_EQ(OEM::from_kvn(replaced(base, "COVARIANCE_STOP\n", "META_START\n")).error().message(),
              "KVN syntax error on line 41: unexpected line in COVARIANCE block (line: META_START)");
    // Interpolation without a degree; a second segment in its own frame and time system.
    const std::string second = "META_START\nOBJECT_NAME = B\nOBJECT_ID = b\nCENTER_NAME = earth\nREF_FRAME = ITRF93\n"
                               "TIME_SYSTEM = TAI\nSTART_TIME = 2024-001T00:00:00\nSTOP_TIME = 2024-001T00:00:00\n"
                               "INTERPOLATION = hermite\nMETA_STOP\n";
    // The second segment has no state rows.
    const OEM oem = OEM::from_kvn(base + second).value();
    ASSERT_EQ(oem.segments.size(), 2u);
    EXPECT_EQ(oem.segments[0].covariance_records.size(), 1u);
    EXPECT_TRUE(oem.segments[1].states.empty());
    // An interpolation given without a degree reads as degree 0, and lowercase "hermite" is
    // accepted.
    EXPECT_EQ(oem.segments[1].metadata.interpolation, (std::pair{InterpolationMethod::Hermite, 0u}));
    // Each segment has its own time system, and here the day-of-year epochs are read in TAI.
    EXPECT_EQ(oem.segments[1].metadata.start_time.time_system, time::TimeSystem::TAI);
    const std::string kvn = oem.to_kvn().value();
    // ITRF93 is written back exactly as given.
    EXPECT_NE(kvn.find("REF_FRAME = ITRF93\n"), std::string::npos);
    EXPECT_NE(kvn.find("COV_REF_FRAME = RSW\n"), std::string::npos);
    // Segments are separated by a blank line after COVARIANCE_STOP.
    EXPECT_NE(kvn.find(" 3E-06\nCOVARIANCE_STOP\n\nMETA_START"), std::string::npos);
    // The degree is written even when it was absent from the input.
    EXPECT_TRUE(kvn.ends_with("INTERPOLATION_DEGREE = 0\nMETA_STOP\n\n"));
    // A segment without states becomes an empty <data/> element in XML.
    EXPECT_NE(oem.to_xml().value().find("      <data/>\n"), std::string::npos);
}

TEST(OemXmlReader, StructuralFaults) {
    // Accelerations on both rows, so that the written states carry them.
    const std::string xml =
        OEM::from_kvn(replaced(std::string(MINIMAL), "7000 0 0 0 7.5 0\n", "7000 0 0 0 7.5 0 0 0 0\n")).value().to_xml().value();
    // A version with a leading space is not trimmed. A renamed <segment> gives the same missing
    // META_START error as in KVN. A lowercase OBJECT_NAME element counts as missing. Cutting the
    // text in half must give an XmlSyntax error, whatever its message.
    const std::pair<std::string, const char*> cases[] = {
        {replaced(xml, " version=\"2.0\"", ""), "XML syntax error at offset 39: <oem> missing version attribute"},
        {replaced(xml, "version=\"2.0\"", "version=\" 2.0\""), "unsupported OEM version  2.0"},
        {replaced(replaced(xml, "<header>", "<head>"), "</header>", "</head>"),
         "XML syntax error at offset 39: OEM missing <header>"},
        {replaced(replaced(xml, "<body>", "<bod>"), "</body>", "</bod>"), "XML syntax error at offset 39: OEM missing <body>"},
        {replaced(replaced(xml, "<segment>", "<seg>"), "</segment>", "</seg>"),
         "missing required field META_START in oem block"},
        {replaced(xml, "<Z_DOT units=\"km/s\">0</Z_DOT>", ""),
         "XML syntax error at offset 643: <stateVector> missing <Z_DOT>"},
        {replaced(xml, "<Z_DDOT units=\"km/s**2\">0.003</Z_DDOT>", ""),
         "XML syntax error at offset 1087: <stateVector> missing <Z_DDOT>"},
        {replaced(replaced(xml, "<OBJECT_NAME>", "<object_name>"), "</OBJECT_NAME>", "</object_name>"), "missing required field OBJECT_NAME in oem metadata block"},
        {xml.substr(0, xml.size() / 2), nullptr},
    };
    for (const auto& [text, message] : cases) {
        const auto oem = OEM::from_str_any(text);
        ASSERT_FALSE(oem);
        // When the message is null, only the error kind is checked.
        if (message) EXPECT_EQ(oem.error().message(), message);
        else EXPECT_EQ(oem.error().kind, NdmError::Kind::XmlSyntax);
    }
    // Y_DDOT and Z_DDOT without X_DDOT: no acceleration.
    const auto no_x = OEM::from_xml(replaced(xml, "<X_DDOT units=\"km/s**2\">0.001</X_DDOT>", "")).value();
    EXPECT_FALSE(no_x.segments[0].states[1].acceleration);
}

TEST(OemWriter, LabelsFormatsAndFailures) {
    OEM oem = OEM::from_kvn(MINIMAL).value();
    const std::string kvn = oem.to_kvn().value();
    // The first row has no acceleration, so no row is written with one: readers take
    // a segment's shape from its first row.
    EXPECT_NE(kvn.find("\nMETA_STOP\n\n2024-01-01T00:00:00.000 7000 0 0 0 7.5 0\n2024-01-01T00:01:00.000 6999.9 450 0 "
                       "-0.01 7.49 0\n\nCOVARIANCE_START\nEPOCH = 2024-01-01T00:00:00.000\n"
                       "COV_REF_FRAME = RSW\n1\n"),
              std::string::npos);
    EXPECT_TRUE(kvn.starts_with("CCSDS_OEM_VERS = 2.0\nCOMMENT top\nCREATION_DATE = 2024-01-01T00:00:00.000\n"));
    // A state without a velocity is written with zeros in the velocity columns.
    elements::CartesianState bare = oem.segments[0].states[0];
    bare.velocity.reset();
    bare.position.x = -0.5;
    EXPECT_EQ(format_state_row(bare), "2024-01-01T00:00:00.000 -0.5 0 0 0 0 0");
    // The writer puts any version into the text, but the reader refuses this one.
    oem.header.message_version = "9.9";
    EXPECT_EQ(OEM::from_kvn(oem.to_kvn().value()).error().message(), "unsupported OEM version 9.9");
    auto& record = oem.segments[0].covariance_records[0];
    // An equinoctial covariance has no reference frame name, so writing fails.
    record.covariance.covariance_type = elements::CovarianceType::Equinoctial;
    EXPECT_EQ(oem.to_xml().error().message(), "unsupported reference frame EQUINOCTIAL");
    record.covariance.covariance_type = elements::CovarianceType::InertialJ2000;
    EXPECT_NE(oem.to_kvn().value().find("COV_REF_FRAME = EME2000\n"), std::string::npos);  // RSW no longer names it
    // A matrix smaller than 6x6 is refused on writing.
    record.covariance.matrix = Eigen::MatrixXd::Identity(3, 3);
    EXPECT_EQ(oem.to_kvn().error().message(), "inconsistent covariance: covariance must be at least 6x6, got 3");
    // The writer refuses a RIC segment frame.
    oem.segments[0].metadata.reference_frame = frames::ReferenceFrame::RIC;
    EXPECT_EQ(oem.to_kvn().error().message(), "unsupported reference frame RIC");
}

}  // namespace
}  // namespace tarvelo::schemas::ccsds
