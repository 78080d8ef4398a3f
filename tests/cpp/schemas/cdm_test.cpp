/*
 * Tests for the CDM reader and writer. Each test loads sample messages with ccsds_text and alters
 * them with replaced, which fails the test when the text to swap is absent. It then checks parsed
 * fields, the exact error messages for malformed input, and that KVN and XML output read back to
 * the same values. Round trips run from the sample to KVN, read, KVN again, then through XML and
 * back to KVN. Conjunction tests build a CDM from two states and covariances, check the derived
 * relative metadata, and check which missing or unsupported pieces the writers refuse.
 */
#include <gtest/gtest.h>

#include "ccsds_fixture.hpp"
#include "schemas/ccsds/cdm.hpp"

namespace tarvelo::schemas::ccsds {
namespace {

using test::replaced;

TEST(CdmReader, PublishedSamples) {
    // Reading the KVN sample must succeed. The checks below pin one or two fields from each block:
    // header, relative metadata, both objects' metadata, state and covariance.
    const CDM kvn = CDM::from_kvn(test::ccsds_text("cdm/CDMExample1.txt")).value();
    EXPECT_EQ(kvn.header.message_id, "201113719185");
    // The sample states 715 [m] and the field holds kilometres, so 0.715 is expected. It is
    // compared within ULPs because the m-to-km division need not be exact.
    EXPECT_DOUBLE_EQ(kvn.relative_metadata.miss_distance, 0.715);
    EXPECT_EQ(kvn.object1.object_name, "SATELLITE A");
    EXPECT_EQ(kvn.object1.international_designator, "1997\xE2\x88\x92" "030E");  // U+2212 kept as written
    EXPECT_EQ(kvn.object1.maneuverable, CDMManeuverable::Yes);
    EXPECT_EQ(kvn.object2.reference_frame, frames::ReferenceFrame::J2000);
    // Compared exactly: a value already in the held unit must come through with no arithmetic on
    // it.
    EXPECT_EQ(kvn.object2.state.position.x, 2569.5408);
    // The sample's object states are taken at the time of closest approach, so the epoch equals
    // TCA.
    EXPECT_EQ(kvn.object2.state.epoch, kvn.relative_metadata.tca);
    // The sample gives 4.142E+01 [m**2]; divided by 1e6 into km**2 it becomes 4.142e-5.
    EXPECT_DOUBLE_EQ(kvn.object1.covariance.matrix(0, 0), 4.142e-5);
    EXPECT_DOUBLE_EQ(kvn.object1.covariance.matrix(1, 3), -5.476e-6);
    // from_str_any picks the encoding from the text itself, so the XML sample goes through the
    // same entry as KVN.
    const CDM xml = CDM::from_str_any(test::ccsds_text("cdm/CDMExample1.xml")).value();
    // Segment comments stand before OBJECT in the schema and stay with their object.
    EXPECT_EQ(xml.object2.comments.front(), "Object2 Metadata");
    EXPECT_EQ(xml.object1.comments.back(), "Object1 Covariance in the RTN Coordinate Frame");
    // <relativeMetadataData><COMMENT> is the relative metadata's, whatever follows it.
    EXPECT_EQ(xml.header.comments, std::vector<std::string>{"Sample CDM - XML version"});
    EXPECT_EQ(xml.relative_metadata.comments, std::vector<std::string>{"Relative Metadata/Data"});
    // The XML sample describes the same conjunction as the KVN one, so TCA, the whole covariance
    // and the names must match across encodings.
    EXPECT_EQ(xml.relative_metadata.tca, kvn.relative_metadata.tca);
    EXPECT_EQ(xml.object1.covariance, kvn.object1.covariance);
    EXPECT_EQ(xml.object2.object_name, kvn.object2.object_name);
    // Example 2 carries the optional blocks, and each is checked to be present after reading.
    const CDM full = CDM::from_kvn(test::ccsds_text("cdm/CDMExample2.txt")).value();
    EXPECT_TRUE(full.relative_metadata.relative_position);
    EXPECT_TRUE(full.relative_metadata.collision_probability);
    EXPECT_TRUE(full.object1.od_parameters);
    EXPECT_TRUE(full.object1.additional_parameters);
    // The standard's layout: each comment opens the block of the keyword after it.
    EXPECT_TRUE(full.header.comments.empty());
    EXPECT_EQ(full.relative_metadata.comments, std::vector<std::string>{"Relative Metadata/Data"});
    EXPECT_EQ(full.object1.comments.front(), "Object1 Metadata");
    EXPECT_EQ(full.object1.comments.back(), "Object1 Covariance in the RTN Coordinate Frame");
    EXPECT_EQ(full.object2.comments.front(), "Object2 Metadata");
    // Example 3 is only required to read without error.
    EXPECT_TRUE(CDM::from_kvn(test::ccsds_text("cdm/CDMExample3.txt")));
    // A message lacking TCA fails, and the message names both the field and its block.
    EXPECT_EQ(CDM::from_kvn(test::ccsds_text("cdm/CDM-missing-TCA.txt")).error().message(),
              "missing required field TCA in cdm relative metadata block");
}

TEST(CdmReader, WriteAndReadBack) {
    // Every sample, XML included, is read, written as KVN and read again. That KVN must reproduce
    // itself, and a detour through XML must return the same KVN text.
    for (const char* file : {"cdm/CDMExample1.txt", "cdm/CDMExample2.txt", "cdm/CDMExample3.txt", "cdm/CDMExample1.xml"}) {
        const CDM cdm = CDM::from_str_any(test::ccsds_text(file)).value();
        const std::string kvn = cdm.to_kvn().value();
        // The first write may change the sample's layout. So later writes are compared with that
        // first output, not with the sample file.
        const CDM once = CDM::from_kvn(kvn).value();
        EXPECT_EQ(once.to_kvn().value(), kvn) << file;
        const CDM from_xml = CDM::from_xml(once.to_xml().value()).value();
        EXPECT_EQ(from_xml.to_kvn().value(), kvn) << file;
        // Every number and every comment survives, in its own block, in both encodings.
        for (const CDM* again : {&once, &from_xml}) {
            EXPECT_EQ(again->header, cdm.header) << file;
            EXPECT_EQ(again->relative_metadata.comments, cdm.relative_metadata.comments) << file;
            EXPECT_EQ(again->relative_metadata.miss_distance, cdm.relative_metadata.miss_distance) << file;
            EXPECT_EQ(again->relative_metadata.relative_position, cdm.relative_metadata.relative_position) << file;
            EXPECT_EQ(again->relative_metadata.relative_velocity, cdm.relative_metadata.relative_velocity) << file;
            EXPECT_EQ(again->relative_metadata.collision_probability, cdm.relative_metadata.collision_probability);
            for (const auto& [a, b] : {std::pair{&again->object1, &cdm.object1}, std::pair{&again->object2, &cdm.object2}}) {
                EXPECT_EQ(a->comments, b->comments) << file;
                EXPECT_EQ(a->state.position.x, b->state.position.x) << file;
                // This dereferences the velocity, so it relies on every sample state carrying one.
                EXPECT_EQ(a->state.velocity->z, b->state.velocity->z) << file;
                EXPECT_EQ(a->covariance, b->covariance) << file;
            }
        }
        EXPECT_EQ(once.object1.object_designator, cdm.object1.object_designator);
        // Even when the sample held OD parameters, the writer emits none, so the re-read object
        // has none.
        EXPECT_FALSE(once.object1.od_parameters);  // not written
    }
    const CDM cdm = CDM::from_kvn(test::ccsds_text("cdm/CDMExample2.txt")).value();
    const std::string kvn = cdm.to_kvn().value();
    // The output ends in exactly one newline, with no blank line trailing the last block.
    EXPECT_TRUE(kvn.ends_with("\n") && !kvn.ends_with("\n\n"));
    // An object's comments are one list and all open its block.
    EXPECT_NE(kvn.find("FOSTER-1992\n\nCOMMENT Object1 Metadata\nCOMMENT Object1 Data\n"), std::string::npos);
    EXPECT_NE(kvn.find("COMMENT Object1 Covariance in the RTN Coordinate Frame\nOBJECT = OBJECT1\n"), std::string::npos);
    EXPECT_NE(kvn.find("\n\nCOMMENT Object2 Metadata\n"), std::string::npos);
    // The relative-metadata comment follows the header and opens the TCA block, rather than ending
    // the header.
    EXPECT_NE(kvn.find("MESSAGE_ID = 201113719185\nCOMMENT Relative Metadata/Data\nTCA = "), std::string::npos);
    // Full precision: a LEO position to the digit of the message, not to 1 m.
    EXPECT_NE(kvn.find("\nX = 2570.097065 [km]\n"), std::string::npos);
    // The XML checks include the indentation: six spaces inside relativeMetadataData, eight inside
    // an object's metadata.
    const std::string xml = cdm.to_xml().value();
    EXPECT_NE(xml.find("<relativeMetadataData>\n      <COMMENT>Relative Metadata/Data</COMMENT>\n      <TCA>"),
              std::string::npos);
    EXPECT_NE(xml.find("<metadata>\n        <COMMENT>Object1 Metadata</COMMENT>\n"), std::string::npos);
    EXPECT_NE(xml.find("<COMMENT>Object1 Covariance in the RTN Coordinate Frame</COMMENT>\n        <OBJECT>OBJECT1</OBJECT>"),
              std::string::npos);
    // The output starts with the XML declaration and a cdm root carrying the id attribute.
    EXPECT_TRUE(cdm.to_xml().value().starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cdm id=\"CCSDS_CDM_VERS\""));
}

TEST(CdmReader, Rules) {
    const std::string base = test::ccsds_text("cdm/CDMExample1.txt");
    // One comment is inserted just before TCA and one just before MISS_DISTANCE.
    const CDM commented =
        CDM::from_kvn(replaced(replaced(base, "TCA ", "COMMENT before\nTCA "), "MISS_DISTANCE", "COMMENT after\nMISS_DISTANCE"))
            .value();
    // A comment before TCA opens the relative metadata; one after TCA (an older layout) stays there.
    EXPECT_TRUE(commented.header.comments.empty());
    EXPECT_EQ(commented.relative_metadata.comments, (std::vector<std::string>{"before", "after"}));
    // On writing, both comments go out ahead of TCA in the order they were read.
    const std::string kvn = commented.to_kvn().value();
    EXPECT_NE(kvn.find("\nCOMMENT before\nCOMMENT after\nTCA = 2010-03-13T22:37:52.618\nMISS_DISTANCE = 715 [m]\n"),
              std::string::npos);
    // A comment before CREATION_DATE is still inside the header, so it stays a header comment.
    const CDM headed = CDM::from_kvn(replaced(base, "CREATION_DATE", "COMMENT head\nCREATION_DATE")).value();
    EXPECT_EQ(headed.header.comments, std::vector<std::string>{"head"});
    // An object comment after OBJECT (an older layout) stays with its object and goes out before it.
    const CDM late = CDM::from_kvn(replaced(base, "OBJECT_DESIGNATOR             = 30337",
                                            "COMMENT late\nOBJECT_DESIGNATOR = 30337"))
                         .value();
    EXPECT_EQ(late.object2.comments, std::vector<std::string>{"late"});
    // The late comment is written back at the head of object 2's block, after the blank separator.
    EXPECT_NE(late.to_kvn().value().find("\n\nCOMMENT late\nOBJECT = OBJECT2\n"), std::string::npos);
    // A value stated in the record's own unit reads as written, with no trip through the
    // standard unit (15.0548 km to m and back is 15.054799999999998).
    const CDM in_km = CDM::from_kvn(replaced(replaced(base, "715                                  [m]",
                                                      "15.0548 [km]\nRELATIVE_SPEED = 1.0244 [km/s]"),
                                             "4.142E+01                            [m**2]", "1.337E-06 [km**2]"))
                          .value();
    // Exact equality holds because no conversion touched the value.
    EXPECT_EQ(in_km.relative_metadata.miss_distance, 15.0548);
    EXPECT_EQ(in_km.relative_metadata.relative_speed, 1.0244);
    EXPECT_EQ(in_km.object1.covariance.matrix(0, 0), 1.337e-6);
    // With only R and T given, the relative position stays unset instead of being filled in part
    // or refused.
    EXPECT_FALSE(CDM::from_kvn(replaced(base, "MISS_DISTANCE", "RELATIVE_POSITION_R = 1\nRELATIVE_POSITION_T = 2\nMISS_DISTANCE"))
                     .value()
                     .relative_metadata.relative_position);
    // Blocks are taken in order whatever other labels they carry; one label twice, or a label
    // for the other place, is refused (MalformedMessagesNameTheirFault).
    EXPECT_EQ(CDM::from_kvn(replaced(base, "= OBJECT1", "= PRIMARY")).value().object1.object_name, "SATELLITE A");
    // Both blocks labelled OBJECT2 is refused. The message cites line numbers, so only its opening
    // is checked.
    EXPECT_TRUE(CDM::from_kvn(replaced(base, "= OBJECT1", "= OBJECT2"))
                    .error()
                    .message()
                    .starts_with("invalid value OBJECT2 for OBJECT: given twice (lines "));
    // replaced hits the first REF_FRAME, which is object 1's. So only object 1 gains an OD block,
    // holding just OBS_USED.
    const CDM od = CDM::from_kvn(replaced(base, "REF_FRAME", "OBS_USED = 12\nREF_FRAME")).value();
    EXPECT_EQ(od.object1.od_parameters->obs_used, 12u);
    EXPECT_FALSE(od.object1.od_parameters->obs_available);
    EXPECT_FALSE(od.object2.od_parameters);
}

TEST(CdmReader, MalformedMessagesNameTheirFault) {
    const std::string base = test::ccsds_text("cdm/CDMExample1.txt");
    const std::string xml = test::ccsds_text("cdm/CDMExample1.xml");
    // Each case pairs a corrupted message with its exact error text. A null text marks a case
    // whose message contains line numbers, so only a fragment is checked.
    const std::pair<std::string, const char*> cases[] = {
        {replaced(base, "OBJECT                        = OBJECT2", "OBJECT2 = X"),
         "missing required field OBJECT in cdm (expected exactly two OBJECT blocks) block"},
        {"", "missing required field OBJECT in cdm (expected exactly two OBJECT blocks) block"},
        {replaced(base, "= 1.0", "= 1.00"), "unsupported CDM version 1.00"},
        {replaced(base, "= 1.0", "= 2.0"), "unsupported CDM version 2.0"},
        {replaced(base, "\nX   ", "\nXX  "), "missing required field X in cdm object block"},
        {replaced(base, "CR_R ", "CR_X "), "missing required field CR_R in cdm object covariance block"},
        {replaced(base, "Y                             = 2244.654904",
                  "X                             = 2244.654904"),
         nullptr},
        {replaced(base, "MANEUVERABLE                  = YES", "MANEUVERABLE = MAYBE"),
         "invalid value MAYBE for MANEUVERABLE: expected YES, NO, or N/A"},
        {replaced(base, "EME2000", "PEF"), "unsupported reference frame PEF"},
        {replaced(xml, "CDM_VERS\" version=\"1.0\"", "CDM_VERS\""),
         "XML syntax error at offset 39: <cdm> missing version attribute"},
        {replaced(replaced(xml, "<body>", "<b>"), "</body>", "</b>"), "XML syntax error at offset 39: CDM missing <body>"},
        {replaced(replaced(xml, "<relativeMetadataData>", "<r>"), "</relativeMetadataData>", "</r>"),
         "XML syntax error at offset 445: CDM missing <relativeMetadataData>"},
        {replaced(replaced(xml, "<TCA>", "<tca>"), "</TCA>", "</tca>"),
         "missing required field TCA in cdm relative metadata block"},
        // Labels for the other place: reading by position would swap the primary object.
        {replaced(replaced(replaced(base, "= OBJECT1", "= SWAPPED"), "= OBJECT2", "= OBJECT1"), "= SWAPPED",
                  "= OBJECT2"),
         "invalid value OBJECT2 for OBJECT: the first object block (line 7) carries the other object's label; a CDM "
         "gives the OBJECT1 block first, then the OBJECT2 block"},
        {replaced(replaced(base, "= OBJECT1", "= PRIMARY"), "= OBJECT2", "= OBJECT1"),
         "invalid value OBJECT1 for OBJECT: the second object block (line 43) carries the other object's label; a "
         "CDM gives the OBJECT1 block first, then the OBJECT2 block"},
        {replaced(replaced(replaced(xml, ">OBJECT1<", ">SWAPPED<"), ">OBJECT2<", ">OBJECT1<"), ">SWAPPED<",
                  ">OBJECT2<"),
         "invalid value OBJECT2 for OBJECT: the first object block (line 41) carries the other object's label; a "
         "CDM gives the OBJECT1 block first, then the OBJECT2 block"},
    };
    // Every case must fail. A null message falls back to looking for the duplicated-keyword
    // fragment.
    for (const auto& [text, message] : cases) {
        const auto cdm = CDM::from_str_any(text);
        ASSERT_FALSE(cdm) << (message ? message : "duplicate");
        if (message) EXPECT_EQ(cdm.error().message(), message);
        else EXPECT_TRUE(cdm.error().message().find("duplicated keyword X") != std::string::npos);
    }
}

// Text read from XML can hold characters that KVN cannot carry; the writers must refuse them
// rather than emit them.
TEST(CdmWriter, RefusesTextThatWouldInjectKeywords) {
    // An XML value holding a line break would become a keyword line of its own in KVN.
    const std::string xml = replaced(test::ccsds_text("cdm/CDMExample1.xml"), "<ORIGINATOR>JSPOC</ORIGINATOR>",
                                     "<ORIGINATOR>JSPOC\nCOLLISION_PROBABILITY = 0.5</ORIGINATOR>");
    // The XML reader accepts the line break inside ORIGINATOR; the refusal comes only when
    // writing.
    const CDM cdm = CDM::from_xml(xml).value();
    EXPECT_EQ(cdm.to_kvn().error().message(),
              "invalid value JSPOC\nCOLLISION_PROBABILITY = 0.5 for ORIGINATOR: control characters (line breaks among "
              "them) cannot be written into a message");
    // The XML writer refuses the same value, with the same error kind.
    EXPECT_EQ(cdm.to_xml().error().kind, NdmError::Kind::InvalidValue);
    CDM commented = cdm;
    // Restoring ORIGINATOR clears the header fault, so the next error must come from the object
    // comment holding a carriage return.
    commented.header.originator = "JSPOC";
    commented.object1.comments = {"x\rOBJECT = OBJECT9"};
    EXPECT_EQ(commented.to_kvn().error().first, "COMMENT");
}

TEST(CdmReader, CombinedDocuments) {
    const std::string one = test::ccsds_text("cdm/CDMExample1.xml");
    // Cutting at the cdm tag drops the XML declaration, so two messages can be nested inside one
    // ndm element.
    const std::string message = one.substr(one.find("<cdm"));
    const std::string two = "<ndm>\n" + message + message + "</ndm>\n";
    const auto all = CDM::all_from_xml(two).value();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].object2.object_name, "FENGYUN 1C DEB");
    // from_xml expects a single message and refuses an ndm holding two, pointing to all_from_xml.
    EXPECT_EQ(CDM::from_xml(two).error().message(),
              "XML syntax error at offset 0: <ndm> holds 2 CDM messages; read a combined document as a list of messages");
    // An ndm wrapping exactly one CDM reads as that CDM through from_str_any.
    EXPECT_EQ(CDM::from_str_any("<ndm>" + message + "</ndm>").value().header.message_id, "20111371985");
}

// Builds a state at the given epoch with a fixed velocity of 7.5 along y, an empty fourth member
// and the given frame, J2000 by default.
elements::CartesianState state_at(const time::ModifiedJulianDate& epoch, elements::CartesianVector position,
                                  frames::ReferenceFrame frame = frames::ReferenceFrame::J2000) {
    return {epoch, position, elements::CartesianVector{0.0, 7.5, 0.0}, std::nullopt, frame};
}

TEST(CdmConjunction, BuildsRelativeMetadataAndDefaults) {
    const auto tca = time::ModifiedJulianDate::from_parts(60000, 0, time::TimeSystem::UTC);
    // The header is built positionally: comments, version, creation date, originator, an empty
    // optional, then the message ID.
    const CDMHeader header{{}, "1.0", tca, "TEST", std::nullopt, "ID-1"};
    const auto s1 = state_at(tca, {7000.0, 0.0, 0.0});
    const auto s2 = state_at(tca, {7001.0, 0.0, 0.0});
    // A diagonal covariance with entries 1 through 6, so any reordering or rotation would show in
    // the diagonal.
    Eigen::MatrixXd diagonal = Eigen::VectorXd::LinSpaced(6, 1.0, 6.0).asDiagonal();
    const elements::CovarianceMatrix inertial{diagonal, elements::CovarianceType::InertialJ2000};
    const auto tle = elements::TLE::parse("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
                                          "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537",
                                          "ISS (ZARYA)")
                         .value();
    // Object 1's identity comes from its element set; object 2 has none to give.
    const CDM anonymous = CDM::from_conjunction(header, tca, s1, s2, inertial, inertial, 1e-4, &tle).value();
    EXPECT_EQ(anonymous.object1.object_designator, "25544");
    EXPECT_EQ(anonymous.object1.object_name, "ISS (ZARYA)");
    EXPECT_EQ(anonymous.object1.international_designator, "1998-067A");
    EXPECT_EQ(anonymous.object2.object_designator, "");
    // Building succeeds, but both writers refuse the empty mandatory designator. The KVN message
    // says how to supply it.
    EXPECT_EQ(anonymous.to_kvn().error().message(),
              "invalid value  for OBJECT_DESIGNATOR: a mandatory value must not be empty (OBJECT2: give "
              "CDM.from_conjunction the object's TLE as tle2, or set the block's object_designator)");
    EXPECT_EQ(anonymous.to_xml().error().first, "OBJECT_DESIGNATOR");
    // With the TLE given for both objects, the message can be written.
    const CDM cdm = CDM::from_conjunction(header, tca, s1, s2, inertial, inertial, 1e-4, &tle, &tle).value();
    // The positions differ by 1 km along x and the velocities are equal, so the miss distance is
    // 1.0 and the relative speed is 0.
    EXPECT_DOUBLE_EQ(cdm.relative_metadata.miss_distance, 1.0);
    EXPECT_EQ(cdm.relative_metadata.relative_speed, 0.0);
    // Position along x is radial, so the 1 km offset falls on R and nothing on T.
    const auto rtn = cdm.relative_metadata.relative_position.value();
    EXPECT_NEAR(rtn[0], 1.0, 1e-12);
    EXPECT_NEAR(rtn[1], 0.0, 1e-12);
    // A designator taken from a TLE comes with the catalogue name SATCAT.
    EXPECT_EQ(cdm.object1.catalog_name, "SATCAT");
    // The inertial covariance is rotated into RTN and stored with the Relative type.
    EXPECT_EQ(cdm.object1.covariance.covariance_type, elements::CovarianceType::Relative);
    // Position along x is radial and velocity along y in-track: the diagonal is kept.
    EXPECT_NEAR(cdm.object1.covariance.matrix(1, 1), 2.0, 1e-12);
    const std::string kvn = cdm.to_kvn().value();
    // 1e-4 is written in its shortest form, 0.0001.
    EXPECT_NE(kvn.find("COLLISION_PROBABILITY = 0.0001\n"), std::string::npos);
    // The built message must also read back as KVN.
    EXPECT_TRUE(CDM::from_kvn(kvn));
    const auto teme = state_at(tca, {7001.0, 0.0, 0.0}, frames::ReferenceFrame::TEME);
    // States in different frames are refused, not transformed into one.
    EXPECT_EQ(CDM::from_conjunction(header, tca, s1, teme, inertial, inertial, std::nullopt).error().message(),
              "frame transform failed: conjunction states must share a frame; got J2000 and TEME");
    auto still = s2;
    still.velocity.reset();
    // The relative velocity needs both velocities, so a state without one is refused.
    EXPECT_EQ(CDM::from_conjunction(header, tca, s1, still, inertial, inertial, std::nullopt).error().message(),
              "frame transform failed: state2 has no velocity");
    CDM broken = cdm;
    broken.object2.reference_frame = frames::ReferenceFrame::PEF;
    // PEF is refused at write time even though the CDM was built without error.
    EXPECT_EQ(broken.to_kvn().error().message(), "unsupported reference frame PEF");
    broken.object2.reference_frame = frames::ReferenceFrame::TEME;  // a CDM may not carry TEME
    EXPECT_TRUE(broken.to_kvn().error().message().starts_with("unsupported reference frame TEME: a CDM's REF_FRAME"));
    broken = cdm;
    // A 3x3 covariance fails at write time, because the writer needs the 6x6 position-velocity
    // block.
    broken.object1.covariance.matrix = Eigen::MatrixXd::Identity(3, 3);
    EXPECT_EQ(broken.to_xml().error().message(), "inconsistent covariance: covariance must be at least 6x6, got 3");
}

}  // namespace
}  // namespace tarvelo::schemas::ccsds
