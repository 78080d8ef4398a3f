/*
 * Exercises the OMM model's KVN and XML readers and writers, its exact error texts, and its
 * conversions to and from TLE lines. Published sample files are parsed and checked field by field,
 * then round-tripped through both encodings until the output is stable. Most other tests start
 * from the inline MINIMAL message, change one substring with replaced, and check a single rule, so
 * each case isolates one behaviour. Writers are checked on the exact text they produce, including
 * keyword order, number formatting and units.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ccsds_fixture.hpp"
#include "schemas/ccsds/ndm_values.hpp"
#include "schemas/ccsds/omm.hpp"

namespace tarvelo::schemas::ccsds {
namespace omm_test {

// Degrees-to-radians factor: expected angles are written in degrees and scaled here, because the
// reader stores angles such as ARG_OF_PERICENTER in radians.
constexpr double DEG = std::numbers::pi / 180.0;

using test::replaced;

constexpr std::string_view MINIMAL = R"(CCSDS_OMM_VERS = 2.0
COMMENT head
CREATION_DATE = 2024-01-01T00:00:00
ORIGINATOR = TEST
META_START
COMMENT meta
OBJECT_NAME = ISS [A]
OBJECT_ID = 1998-067A
CENTER_NAME = EARTH
REF_FRAME = TEME
TIME_SYSTEM = UTC
MEAN_ELEMENT_THEORY = SGP4
META_STOP
EPOCH = 2024-001T12:00:00
MEAN_MOTION = 15.5 [REV/DAY]
ECCENTRICITY = 0.0001
INCLINATION = 51.6 [deg]
RA_OF_ASC_NODE = 10
COMMENT among data
ARG_OF_PERICENTER = 20
MEAN_ANOMALY = 30
GM = 398600.4418 [m**3/s**2]
NORAD_CAT_ID = +25544
BSTAR = 0.0001234
USER_DEFINED_B = 2
USER_DEFINED_A = 1
)";

// Renders an OMM as an XML document through to_xml and then write_xml_document, unwrapping both
// results with value().
std::string xml_text(const OMM& omm) { return write_xml_document(omm.to_xml().value()).value(); }

// Exact equality on MEAN_MOTION, GM and BSTAR requires the reader to turn the decimal text into
// the nearest double without rescaling it.
TEST(OmmReader, PublishedKvnSample) {
    const OMM omm = OMM::from_kvn(test::ccsds_text("omm/OMMExample1.txt")).value();
    EXPECT_EQ(omm.header.message_version, "3.0");
    EXPECT_EQ(omm.metadata.object_name, "GOES 9");
    EXPECT_EQ(omm.metadata.mean_element_theory, MeanElementTheory::SGP4);
    EXPECT_EQ(omm.mean_elements.mean_motion, 1.00273272);
    // A tolerance of 1e-15 rad leaves room only for rounding in the degree-to-radian conversion.
    EXPECT_NEAR(omm.mean_elements.argument_of_periapsis, 249.2363 * DEG, 1e-15);
    EXPECT_EQ(omm.mean_elements.gm, 398600.8);
    const auto& tle = omm.tle_parameters.value();
    EXPECT_EQ(tle.norad_cat_id, 23581u);
    EXPECT_EQ(tle.element_set_no, 925u);
    EXPECT_EQ(tle.bstar, 0.0001);
    EXPECT_EQ(tle.mean_motion_dot, -0.00000113);
    // Example 1 has no covariance keywords, so the optional covariance stays empty.
    EXPECT_FALSE(omm.covariance);
    // Example 5 declares the SGP4-XP theory, which maps to a separate enumerator.
    EXPECT_EQ(OMM::from_kvn(test::ccsds_text("omm/OMMExample5.txt")).value().metadata.mean_element_theory,
              MeanElementTheory::SGP4XP);
}

// Reads the same message from KVN and from XML and compares them, then round-trips several samples
// through both encodings.
TEST(OmmReader, EncodingsAgreeAndRoundTrip) {
    const OMM kvn = OMM::from_str_any(test::ccsds_text("omm/OMMExample4.txt")).value();
    const OMM xml = OMM::from_str_any(test::ccsds_text("omm/OMMExample4.xml")).value();
    EXPECT_EQ(kvn.mean_elements, xml.mean_elements);
    EXPECT_EQ(kvn.tle_parameters, xml.tle_parameters);
    EXPECT_EQ(kvn.metadata, xml.metadata);
    for (const char* file : {"omm/OMMExample1.txt", "omm/OMMExample4.txt", "omm/OMMExample5.txt", "omm/OMMExample2.xml"}) {
        const OMM omm = OMM::from_str_any(test::ccsds_text(file)).value();
        // The first write may reformat numbers, so stability is measured from once: KVN written
        // and read again must be a fixed point.
        const OMM once = OMM::from_kvn(omm.to_kvn().value()).value();
        EXPECT_EQ(OMM::from_kvn(once.to_kvn().value()).value(), once) << file;
        // The XML path must lead back to exactly the same KVN text as the KVN path.
        EXPECT_EQ(OMM::from_xml(xml_text(once)).value().to_kvn().value(), once.to_kvn().value()) << file;
        EXPECT_EQ(once.metadata, omm.metadata) << file;
        // Inclination is compared with a tolerance because the writer prints eight fixed decimals
        // of degrees, so a re-read value can differ in its last bits.
        EXPECT_NEAR(once.mean_elements.inclination, omm.mean_elements.inclination, 1e-9) << file;
    }
}

TEST(OmmReader, PublishedXmlSampleWithCovariance) {
    const OMM omm = OMM::from_xml(test::ccsds_text("omm/OMMExample2.xml")).value();
    EXPECT_EQ(omm.header.comments, std::vector<std::string>{"THIS IS AN XML VERSION OF THE OMM"});
    ASSERT_TRUE(omm.covariance);
    EXPECT_EQ(omm.covariance->covariance_type, elements::CovarianceType::InertialTeme);
    // The file gives each covariance element once, and the reader fills both (0,1) and (1,0) with
    // it, which keeps the matrix symmetric.
    EXPECT_EQ(omm.covariance->matrix(0, 1), omm.covariance->matrix(1, 0));
    const std::string kvn = omm.to_kvn().value();
    // The writer puts COV_REF_FRAME on the line just before the first element, CX_X.
    EXPECT_NE(kvn.find("\nCOV_REF_FRAME = TEME\nCX_X = "), std::string::npos);
    // Covariance elements in their shortest exact form: a read-write-read keeps every bit.
    EXPECT_EQ(OMM::from_kvn(kvn).value().covariance, omm.covariance);
    EXPECT_EQ(OMM::from_xml(xml_text(omm)).value().covariance, omm.covariance);
}

// Reads an <ndm> wrapper around <omm> messages, both as a list and as a single message, and checks
// how empty header fields are handled.
TEST(OmmReader, CombinedDocumentOfThePublicCatalogue) {
    // The GP catalogue's XML: <ndm> around its <omm> messages, CREATION_DATE and ORIGINATOR empty.
    const std::string text = test::ccsds_text("omm/sample_omm_celestrak.xml");
    const auto all = OMM::all_from_xml(text).value();
    // The catalogue sample wraps exactly one message.
    ASSERT_EQ(all.size(), 1u);
    const OMM& omm = all[0];
    EXPECT_EQ(omm.metadata.object_name, "VANGUARD 1");
    EXPECT_EQ(omm.tle_parameters->norad_cat_id, 5u);
    EXPECT_EQ(omm.mean_elements.mean_motion, 10.84869164);
    // An empty CREATION_DATE reads as an absent optional rather than as an error.
    EXPECT_FALSE(omm.header.creation_date);
    // With exactly one message inside <ndm>, the single-message reader accepts the wrapper as
    // well.
    EXPECT_EQ(OMM::from_str_any(text).value(), omm);
    // Cuts from the first "<omm" up to "</ndm>": the one message plus any whitespace that follows
    // it.
    const std::string message = text.substr(text.find("<omm"), text.find("</ndm>") - text.find("<omm"));
    // Three copies, with the third renamed, so the test can check that the list keeps document
    // order.
    const std::string three = "<ndm>" + message + message + replaced(message, "VANGUARD 1", "VANGUARD 2") + "</ndm>";
    const auto many = OMM::all_from_xml(three).value();
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many[2].metadata.object_name, "VANGUARD 2");
    // from_xml refuses a wrapper that holds several messages and points the caller to the list
    // reader.
    EXPECT_EQ(OMM::from_xml(three).error().message(),
              "XML syntax error at offset 0: <ndm> holds 3 OMM messages; read a combined document as a list of messages");
    // An empty CREATION_DATE goes out empty again.
    const std::string kvn = omm.to_kvn().value();
    EXPECT_NE(kvn.find("\nCREATION_DATE = \nORIGINATOR = \n"), std::string::npos);
    EXPECT_EQ(OMM::from_kvn(kvn).value(), omm);
    // A fault names the element and its place.
    const std::string broken = replaced(three, " version=\"2.0\"", "");
    EXPECT_EQ(OMM::all_from_xml(broken).error().message(),
              "XML syntax error at offset 5: <omm> missing version attribute");
}

// CLASSIFICATION goes between the header comments and CREATION_DATE, and MESSAGE_ID goes after
// ORIGINATOR. CREATION_DATE gains ".000" on output although the input has no fraction.
TEST(OmmHeader, ClassificationInTheOdmOrder) {
    OMM omm = OMM::from_kvn(MINIMAL).value();
    omm.header.classification = "public";
    omm.header.message_id = "M-1";
    const std::string kvn = omm.to_kvn().value();
    EXPECT_NE(kvn.find("COMMENT head\nCLASSIFICATION = public\nCREATION_DATE = 2024-01-01T00:00:00.000\n"
                       "ORIGINATOR = TEST\nMESSAGE_ID = M-1\nCOMMENT meta\n"),
              std::string::npos);
    EXPECT_EQ(OMM::from_kvn(kvn).value(), omm);
    const std::string xml = xml_text(omm);
    EXPECT_NE(xml.find("<COMMENT>head</COMMENT>\n    <CLASSIFICATION>public</CLASSIFICATION>\n    <CREATION_DATE>"),
              std::string::npos);
    EXPECT_EQ(OMM::from_xml(xml).value(), omm);
}

TEST(OmmReader, CovarianceWithoutItsFrameLiesInTheMetadataFrame) {
    // COV_REF_FRAME is optional: a covariance block without it is in REF_FRAME, in
    // both encodings, and the writers name that frame.
    const std::string xml = test::ccsds_text("omm/OMMExample2.xml");
    const OMM published = OMM::from_xml(xml).value();
    // Strips COV_REF_FRAME so that the covariance frame has to come from REF_FRAME.
    const std::string without = replaced(xml, "<COV_REF_FRAME>TEME</COV_REF_FRAME>", "");
    // Each metadata frame paired with the covariance type it should give; TOD has no inertial
    // counterpart, so it gives UNMODELLED_COVARIANCE.
    const struct {
        const char* ref_frame;
        elements::CovarianceType type;
    } cases[] = {
        {"TEME", elements::CovarianceType::InertialTeme},
        {"EME2000", elements::CovarianceType::InertialJ2000},
        {"GCRF", elements::CovarianceType::InertialGcrs},
        {"TOD", UNMODELLED_COVARIANCE},
    };
    for (const auto& [ref_frame, type] : cases) {
        const std::string frame_xml = replaced(without, "<REF_FRAME>TEME<", std::string("<REF_FRAME>") + ref_frame + "<");
        // Builds the KVN variant by reading the XML with an explicit RTN frame, writing KVN, and
        // deleting that line, so the KVN text also lacks COV_REF_FRAME.
        const std::string kvn = replaced(OMM::from_xml(replaced(frame_xml, "<CX_X>", "<COV_REF_FRAME>RTN</COV_REF_FRAME><CX_X>"))
                                             .value()
                                             .to_kvn()
                                             .value(),
                                         "COV_REF_FRAME = RTN\n", "");
        for (const std::string& text : {frame_xml, kvn}) {
            const OMM omm = OMM::from_str_any(text).value();
            ASSERT_TRUE(omm.covariance) << ref_frame;
            EXPECT_EQ(omm.covariance->covariance_type, type) << ref_frame;
            EXPECT_EQ(omm.covariance->matrix, published.covariance->matrix) << ref_frame;
            // On output the writer states the inherited frame explicitly instead of leaving it
            // out.
            EXPECT_NE(omm.to_kvn().value().find(std::string("\nCOV_REF_FRAME = ") + ref_frame + "\nCX_X = "),
                      std::string::npos)
                << ref_frame;
        }
    }
    // Without any covariance keyword there is no covariance.
    EXPECT_FALSE(OMM::from_kvn(MINIMAL).value().covariance);
}

// Accepts frame and unit spellings written by other tools: ITRF-93 reads as ITRF and is written
// back under that name in both encodings.
TEST(OmmReader, FrameNamesAndUnitsOtherToolsWrite) {
    const std::string base(MINIMAL);
    const OMM itrf = OMM::from_kvn(replaced(base, "REF_FRAME = TEME", "REF_FRAME = ITRF-93")).value();
    EXPECT_EQ(itrf.metadata.reference_frame, frames::ReferenceFrame::ITRF);
    EXPECT_NE(itrf.to_kvn().value().find("\nREF_FRAME = ITRF-93\n"), std::string::npos);
    EXPECT_NE(xml_text(itrf).find("<REF_FRAME>ITRF-93</REF_FRAME>"), std::string::npos);
    // Lower-case units such as [rev/d] are accepted with no change in value.
    const OMM omm = OMM::from_kvn(replaced(base, "15.5 [REV/DAY]", "15.5 [rev/d]")).value();
    EXPECT_EQ(omm.mean_elements.mean_motion, 15.5);
    const OMM derivatives = OMM::from_kvn(replaced(base, "BSTAR = 0.0001234",
                                                   "BSTAR = 0.0001234\nMEAN_MOTION_DOT = 1e-5 [rev/d**2]\n"
                                                   "MEAN_MOTION_DDOT = 0 [2rev/d**2]"))
                                .value();
    EXPECT_EQ(derivatives.tle_parameters->mean_motion_dot, 1e-5);
    // The writer puts units in the form [rev/day] whatever form was read.
    EXPECT_NE(omm.to_kvn().value().find("[rev/day]"), std::string::npos);
}

TEST(OmmReader, ModelRules) {
    const OMM omm = OMM::from_kvn(MINIMAL).value();
    // Read without the META_START / META_STOP markers too (OMM KVN has none).
    const OMM bare = OMM::from_kvn(replaced(replaced(std::string(MINIMAL), "META_START\n", ""), "META_STOP\n", "")).value();
    EXPECT_EQ(bare, omm);
    // Brackets in a text value are text: only values that carry units lose their bracketed tail.
    EXPECT_EQ(omm.metadata.object_name, "ISS [A]");
    EXPECT_EQ(omm.header.comments, std::vector<std::string>{"head"});
    // A COMMENT placed among the data lines is stored with the metadata comments and is written
    // back after ORIGINATOR.
    EXPECT_EQ(omm.metadata.comments, (std::vector<std::string>{"meta", "among data"}));
    EXPECT_EQ(omm.tle_parameters->norad_cat_id, 25544u);
    // With no CLASSIFICATION_TYPE line, the TLE classification defaults to Unclassified.
    EXPECT_EQ(omm.tle_parameters->classification, elements::Classification::Unclassified);
    // User-defined keys keep their order in the file: B before A, not sorted.
    EXPECT_EQ(omm.user_defined[0].first, "USER_DEFINED_B");
    const std::string kvn = omm.to_kvn().value();
    EXPECT_NE(kvn.find("\nORIGINATOR = TEST\nCOMMENT meta\nCOMMENT among data\nOBJECT_NAME = ISS [A]\n"), std::string::npos);
    // The KVN writer never emits META_START or META_STOP.
    EXPECT_EQ(kvn.find("META_"), std::string::npos);
    // Mean elements are printed with eight fixed decimals, so 15.5 becomes 15.50000000.
    EXPECT_NE(kvn.find("\nMEAN_MOTION = 15.50000000 [rev/day]\nECCENTRICITY = 0.00010000\nINCLINATION = 51.60000000 "
                       "[deg]\n"),
              std::string::npos);
    // BSTAR keeps its shortest form and gains [1/ER]; a MEAN_MOTION_DOT missing from the input is
    // written as 0.
    EXPECT_NE(kvn.find("\nBSTAR = 0.0001234 [1/ER]\nMEAN_MOTION_DOT = 0 [rev/day**2]\n"), std::string::npos);
    EXPECT_TRUE(kvn.ends_with("USER_DEFINED_B = 2\nUSER_DEFINED_A = 1\n"));
    const std::string xml = xml_text(omm);
    // In XML only the suffix after USER_DEFINED_ goes into the parameter attribute.
    EXPECT_NE(xml.find("<USER_DEFINED parameter=\"B\">2</USER_DEFINED>"), std::string::npos);
    EXPECT_EQ(OMM::from_xml(xml).value().user_defined, omm.user_defined);
    // Keyword order is free.
    std::string shuffled(MINIMAL);
    // Moves EPOCH in front of every other line, the version line included.
    shuffled = "EPOCH = 2024-001T12:00:00\n" + replaced(shuffled, "EPOCH = 2024-001T12:00:00\n", "");
    EXPECT_EQ(OMM::from_kvn(shuffled).value().mean_elements, omm.mean_elements);
    // A lone BSTAR without NORAD_CAT_ID or EPHEMERIS_TYPE gives no parameters.
    EXPECT_FALSE(OMM::from_kvn(replaced(std::string(MINIMAL), "NORAD_CAT_ID = +25544\n", "")).value().tle_parameters);
}

TEST(OmmReader, MalformedMessagesNameTheirFault) {
    const std::string base(MINIMAL);
    const std::pair<std::string, const char*> cases[] = {
        {replaced(base, "2.0", "2"), "unsupported OMM version 2"},
        {replaced(base, "META_STOP", "META_BEGIN"),
         "KVN syntax error on line 13: expected 'KEY = value', a COMMENT, or a structural marker (line: META_BEGIN)"},
        {replaced(base, "MEAN_ANOMALY = 30", "EPOCH = 2024-01-01T00:00:00"),
         "KVN syntax error on line 21: duplicated keyword EPOCH (line: EPOCH = 2024-01-01T00:00:00)"},
        {replaced(base, "ORIGINATOR = TEST\n", ""), "missing required field ORIGINATOR in omm header block"},
        {replaced(base, "MEAN_ELEMENT_THEORY = SGP4", "MEAN_ELEMENT_THEORY = DSST"),
         "unsupported mean-element theory DSST (expected SGP4 or SGP4-XP)"},
        {replaced(base, "51.6 [deg]", "51.6 [rad]"), "unit mismatch for INCLINATION: expected deg, found rad on line 17"},
        {replaced(base, "15.5 [REV/DAY]", "0"), "invalid value 0 for MEAN_MOTION: mean motion must be positive"},
        {replaced(base, "MEAN_MOTION = 15.5 [REV/DAY]", "SEMI_MAJOR_AXIS = 6800\nMEAN_MOTION = 15"),
         "invalid value <both present> for MEAN_MOTION: give exactly one of MEAN_MOTION or SEMI_MAJOR_AXIS"},
        {replaced(base, "MEAN_MOTION = 15.5 [REV/DAY]\n", ""), "missing required field MEAN_MOTION in omm data block"},
        {replaced(base, "0.0001\n", "1.0\n"), "invalid value 1 for ECCENTRICITY: eccentricity must be in [0, 1)"},
        {replaced(base, "+25544", "-1"), "invalid value -1 for NORAD_CAT_ID: expected a non-negative integer"},
        {replaced(base, "+25544", "4294967296"),
         "invalid value 4294967296 for NORAD_CAT_ID: expected a non-negative integer"},
        {replaced(base, "NORAD_CAT_ID = +25544", "EPHEMERIS_TYPE = 0"),
         "missing required field NORAD_CAT_ID in omm tle parameters block"},
        {replaced(base, "BSTAR", "CLASSIFICATION_TYPE = X\nBSTAR"),
         "invalid value X for CLASSIFICATION_TYPE: unrecognized classification code 'X'; expected one of 'U', 'C', "
         "'S'"},
        {replaced(base, "BSTAR", "COV_REF_FRAME = RSW\nBSTAR"), "missing required field CX_X in omm covariance block"},
        {replaced(base, "EPOCH = 2024-001T12:00:00", "EPOCH = 2024-001"),
         "invalid value 2024-001 for EPOCH: epoch must contain a date/time 'T' separator"},
    };
    // from_str_any takes the KVN path for this text, so every case goes through the same reader.
    for (const auto& [text, message] : cases) {
        const auto omm = OMM::from_str_any(text);
        ASSERT_FALSE(omm) << message;
        EXPECT_EQ(omm.error().message(), message);
    }
    // A bare 6800 with no unit is still a valid mean motion: the range check rejects only values
    // that are not positive, such as 0.
    EXPECT_TRUE(OMM::from_kvn(replaced(base, "15.5 [REV/DAY]", "6800").replace(0, 0, "")));
}

// XML offsets are byte positions in the document produced by xml_text, so any change to the
// writer's layout moves them.
TEST(OmmXmlReader, StructuralFaults) {
    const std::string xml = xml_text(OMM::from_kvn(MINIMAL).value());
    const std::pair<std::string, const char*> cases[] = {
        {replaced(xml, " version=\"2.0\"", ""), "XML syntax error at offset 39: <omm> missing version attribute"},
        {replaced(xml, "version=\"2.0\"", "version=\"4.0\""), "unsupported OMM version 4.0"},
        {replaced(replaced(xml, "<header>", "<h>"), "</header>", "</h>"),
         "XML syntax error at offset 39: OMM missing <header>"},
        {replaced(replaced(xml, "<segment>", "<s>"), "</segment>", "</s>"),
         "XML syntax error at offset 225: OMM missing <body>/<segment>"},
        {replaced(replaced(xml, "<metadata>", "<m>"), "</metadata>", "</m>"),
         "XML syntax error at offset 236: OMM segment missing <metadata>"},
        {replaced(replaced(xml, "<data>", "<d>"), "</data>", "</d>"),
         "XML syntax error at offset 236: OMM segment missing <data>"},
        {replaced(xml, "parameter=\"B\"", "name=\"B\""),
         "XML syntax error at offset 1585: USER_DEFINED missing parameter attribute"},
        {replaced(xml, "units=\"deg\"", "units=\"rad\""),
         "unit mismatch for INCLINATION: expected deg, found rad on line 25"},
        {replaced(replaced(xml, "<EPOCH>", "<epoch>"), "</EPOCH>", "</epoch>"),
         "missing required field EPOCH in omm data block"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(OMM::from_str_any(text).error().message(), message);
    // from_xml accepts a root element renamed from omm to opm.
    EXPECT_TRUE(OMM::from_xml(replaced(replaced(xml, "<omm ", "<opm "), "</omm>", "</opm>")));
}

TEST(OmmWriter, Failures) {
    OMM omm = OMM::from_kvn(MINIMAL).value();
    // PEF cannot be written in either encoding.
    omm.metadata.reference_frame = frames::ReferenceFrame::PEF;
    EXPECT_EQ(omm.to_kvn().error().message(), "unsupported reference frame PEF");
    EXPECT_EQ(omm.to_xml().error().message(), "unsupported reference frame PEF");
    omm.metadata.reference_frame = frames::ReferenceFrame::TEME;
    // A 3x3 covariance is rejected on write; the message gives the size it found.
    omm.covariance = elements::CovarianceMatrix{Eigen::MatrixXd::Identity(3, 3), elements::CovarianceType::Relative};
    EXPECT_EQ(omm.to_kvn().error().message(), "inconsistent covariance: covariance must be at least 6x6, got 3");
}

TEST(OmmTle, ConversionsBothWays) {
    const auto tle = elements::TLE::parse("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                                          "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667")
                         .value();
    // Header with version 2.0 and originator TEST; every other field is empty.
    const NDMHeader header{{}, "2.0", {}, "TEST", std::nullopt, std::nullopt};
    const OMM omm = OMM::from_tle(tle, header);
    // The object name is the catalogue number without leading zeros, "00005" becoming "5", and the
    // launch designator 58002B expands to 1958-002B.
    EXPECT_EQ(omm.metadata.object_name, "5");
    EXPECT_EQ(omm.metadata.object_id, "1958-002B");
    EXPECT_NEAR(omm.mean_elements.mean_motion.value(), 10.82419157, 1e-8);
    // Going from TLE to OMM, KVN and back must rebuild both TLE lines character for character.
    const auto back = OMM::from_kvn(omm.to_kvn().value()).value().to_tle().value();
    EXPECT_EQ(back.line1().value(), tle.line1().value());
    EXPECT_EQ(back.line2().value(), tle.line2().value());
    EXPECT_EQ(back.id, "5");
    // "2024-001AB" loses its century digits and dash; inputs not in the YYYY-NNN form, such as one
    // with a leading space or no dash, come back unchanged.
    EXPECT_EQ(cospar_to_tle_designator("2024-001AB"), "24001AB");
    EXPECT_EQ(cospar_to_tle_designator(" 1998-067A"), "1998-067A");
    EXPECT_EQ(cospar_to_tle_designator("1998067A"), "1998067A");
}

TEST(OmmTle, RefusesWhatATleCannotHold) {
    OMM omm = OMM::from_kvn(MINIMAL).value();
    EXPECT_TRUE(omm.to_tle());
    // Takes the OMM by value, so each check works on its own copy.
    const auto fails_with = [](OMM changed, const char* message) {
        EXPECT_EQ(changed.to_tle().error().message(), message);
    };
    // Each case starts again from omm, so only one property breaks the conversion at a time.
    OMM changed = omm;
    changed.metadata.center_name = "MOON";
    fails_with(changed, "unsupported center of motion MOON (only EARTH is supported)");
    changed = omm;
    changed.metadata.reference_frame = frames::ReferenceFrame::GCRS;
    fails_with(changed, "unsupported reference frame GCRS");
    changed = omm;
    changed.metadata.time_system = time::TimeSystem::TAI;
    fails_with(changed, "unsupported time system TAI");
    changed = omm;
    changed.mean_elements.mean_motion.reset();
    changed.mean_elements.semi_major_axis = 6800.0;
    fails_with(changed, "invalid value <absent> for MEAN_MOTION: to_tle requires MEAN_MOTION; semi-major-axis-only OMM "
                        "is unsupported");
    changed = omm;
    changed.tle_parameters->ephemeris_type = 3;
    fails_with(changed, "invalid value 3 for EPHEMERIS_TYPE: to_tle supports ephemeris types 0, 2, and 4");
    changed = omm;
    changed.mean_elements.mean_motion = -1.0;
    fails_with(changed, "invalid value -1 for MEAN_MOTION: Mean motion must be positive");
    changed = omm;
    changed.tle_parameters.reset();
    fails_with(changed, "missing required field NORAD_CAT_ID in omm tle parameters block");
    changed = omm;
    changed.tle_parameters->ephemeris_type = 4;  // SGP4 theory: the drag term still comes from BSTAR
    const auto xp = changed.to_tle().value();
    // Ephemeris type 4 gives the XP mean-element type, and agom stays empty because BSTAR supplies
    // the drag term.
    EXPECT_EQ(xp.keplerian_type, elements::KeplerianType::MeanBrouwerXP);
    EXPECT_EQ(xp.force_terms.b_term, 0.0001234);
    EXPECT_FALSE(xp.force_terms.agom);
}

}  // namespace omm_test
}  // namespace tarvelo::schemas::ccsds
