/*
 * Checks the NDM/XML reader and writer. parse_xml_document turns text into an XmlElement tree of
 * names, ordered attributes, direct text and children. On bad input it returns an NdmError whose
 * message names the byte offset of the first problem. Written output is parsed back so escaping is
 * checked in both directions. Leaf elements convert to KVN tokens, parsed elements record their
 * offsets, and ndm_messages and single_ndm_message find messages under a combined <ndm> root.
 */
#include <gtest/gtest.h>

#include "schemas/ccsds/xml_element.hpp"

namespace tarvelo::schemas::ccsds {
namespace {

TEST(XmlDocument, ReadsElementsAttributesAndText) {
    // The input mixes a prolog, comments before, inside and after the root, both quote styles, two
    // attributes with no space between them and a repeated attribute name.
    const auto root = parse_xml_document(
                          "<?xml version=\"1.0\"?>\n<!-- c --><r a=\"1\"a='2 &lt;'>foo<c/>bar<!-- x --><d> x &amp;lt; y "
                          "&#60; </d><e></e><f>  </f></r> <!-- after --> ")
                          .value();
    EXPECT_EQ(root.name, "r");
    // Both attributes named a are kept in document order, neither merged nor refused.
    ASSERT_EQ(root.attributes.size(), 2u);
    EXPECT_EQ(root.attributes[1], (std::pair<std::string, std::string>{"a", "2 <"}));
    // Text gathers only the element's own character data around the <c/> child and the comment, so
    // "foo" and "bar" join with nothing between them.
    EXPECT_EQ(root.text, "foobar");
    ASSERT_EQ(root.children.size(), 4u);
    // Each entity is decoded once, so "&amp;lt;" ends as "&lt;"; the "&#60;" reference stays as
    // written, and the surrounding spaces are trimmed.
    EXPECT_EQ(root.children[1].text, "x &lt; y &#60;");
    // Children 0, 2 and 3 are <c/>, <e></e> and <f>  </f>, so a whitespace-only body reads the
    // same as an empty one.
    for (int i : {0, 2, 3}) {
        EXPECT_TRUE(root.children[i].text.empty());
        EXPECT_TRUE(root.children[i].children.empty());
    }
}

TEST(XmlDocument, SyntaxErrorsCarryTheirOffsets) {
    // Offsets count bytes from the start of the input. In "<a></b>" offset 6 is the '>' of the
    // mismatched end tag, and in "<a/> trailing" offset 5 is the 't' after the skipped space.
    const std::pair<std::string_view, const char*> cases[] = {
        {"<a></b>", "XML syntax error at offset 6: end tag </b> does not match <a>"},
        {"<a/> trailing", "XML syntax error at offset 5: content after the root element"},
        {"<a/>\n<b/>", "XML syntax error at offset 5: content after the root element"},
        {"<a", "XML syntax error at offset 2: unexpected end of input in start tag"},
        {"<a>text", "XML syntax error at offset 7: unexpected end of input in element content"},
        {"\xEF\xBB\xBF<a/>", "XML syntax error at offset 0: expected '<' to start an element"},
        // Markup the reader does not take is named as found, at its offset.
        {"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
         "XML syntax error at offset 0: found a document type declaration (<!DOCTYPE), which NDM/XML messages do "
         "not use"},
        {"<a>\n  <![CDATA[1 < 2]]></a>",
         "XML syntax error at offset 6: found a CDATA section (<![CDATA[), which this reader does not read; write the "
         "text with entities (&lt; &amp;) instead"},
        {"<a><?pi x=\"1\"?></a>", "XML syntax error at offset 3: found a processing instruction (<?) inside an element"},
        {"<a><!ENTITY x \"y\"></a>",
         "XML syntax error at offset 3: found '<!' markup that is neither a comment nor a CDATA section"},
        {"<a b=c/>", "XML syntax error at offset 5: attribute value must be quoted"},
        {"<a b=\"c/>", "XML syntax error at offset 9: unterminated attribute value"},
        {"<a/ >", "XML syntax error at offset 2: expected '/>'"},
        {"<a/><!-- open", "XML syntax error at offset 4: unterminated comment"},
        {"<?xml ", "XML syntax error at offset 0: unterminated processing instruction"},
        {"<>", "XML syntax error at offset 1: expected a name"},
        {"<a></a x>", "XML syntax error at offset 7: expected '>' to close end tag"},
    };
    // The whole message, prefix and offset included, is compared exactly, so rewording any reader
    // error changes these expectations.
    for (const auto& [text, message] : cases) {
        const auto parsed = parse_xml_document(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message(), message);
    }
}

TEST(XmlDocument, DeepNestingFailsInsteadOfOverflowingTheStack) {
    std::string deep;
    // Each opener is three bytes, so the opener after MAX_XML_DEPTH nested elements starts at byte
    // 3 * MAX_XML_DEPTH, which is the value error().number holds.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    const auto parsed = parse_xml_document(deep);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, NdmError::Kind::XmlSyntax);
    EXPECT_EQ(parsed.error().number, 3 * MAX_XML_DEPTH);
}

TEST(XmlDocument, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(parse_xml_document("<a>x\xFFy</a>").value().text, "x\xEF\xBF\xBDy");
}

TEST(XmlElement, WritingAndTokens) {
    // When an element has children the writer leaves out its own text, so "lost" never reaches the
    // output.
    XmlElement root{"oem", {{"id", "a\"b"}}, "lost", {}};
    root.children.push_back(XmlElement::leaf("N", "a<b"));
    root.children.push_back(XmlElement::leaf("E", ""));
    std::string out;
    root.write(out, 0);
    // Each level indents by two spaces and every element ends its line. An empty leaf is written
    // self-closed, and the quote and '<' come out as &quot; and &lt;.
    EXPECT_EQ(out, "<oem id=\"a&quot;b\">\n  <N>a&lt;b</N>\n  <E/>\n</oem>\n");
    EXPECT_EQ(xml_escape("&'"), "&amp;&apos;");
    const auto leaf = XmlElement::leaf("MEAN_MOTION", "15.5", "rev/day");
    const auto token = leaf.to_kvn_token();
    EXPECT_EQ(token.kind(), KvnToken::Kind::KeyValue);
    EXPECT_EQ(token.keyword(), "MEAN_MOTION");
    EXPECT_EQ(token.value(), "15.5");
    EXPECT_EQ(token.units(), "rev/day");
    // A token made from an XML leaf has no source line and reports 0.
    EXPECT_EQ(token.line(), 0u);
    EXPECT_EQ(XmlElement::leaf("COMMENT", "hi").to_kvn_token().kind(), KvnToken::Kind::Comment);
    const auto reread = parse_xml_document(write_xml_document(root).value()).value();
    EXPECT_EQ(reread.children[0].text, "a<b");
    EXPECT_EQ(reread.attributes[0].second, "a\"b");
    // Control characters are refused wherever they stand.
    for (const auto& bad : {XmlElement::leaf("ORIGINATOR", "JSPOC\nCOLLISION_PROBABILITY = 0.5"),
                            XmlElement{"E", {{"units", "k\rm"}}, "1", {}}}) {
        // Each bad element sits under a parent, so the check reaches nested children and attribute
        // values. The refusal is InvalidValue, not a syntax error.
        XmlElement parent{"header", {}, {}, {bad}};
        EXPECT_EQ(write_xml_document(parent).error().kind, NdmError::Kind::InvalidValue);
    }
}

TEST(XmlDocument, ElementsKnowTheirOffsetsAndCombinedDocumentsTheirMessages) {
    const std::string text = "<?xml version=\"1.0\"?>\n<ndm>\n<omm version=\"2.0\"/><cdm/><omm version=\"3.0\"/></ndm>";
    const XmlElement root = parse_xml_document(text).value();
    EXPECT_EQ(root.offset, text.find("<ndm>"));
    EXPECT_EQ(root.children[2].offset, text.rfind("<omm"));
    const auto omms = ndm_messages(root, "omm");
    ASSERT_EQ(omms.size(), 2u);
    EXPECT_EQ(*omms[1]->attribute("version"), "3.0");
    EXPECT_EQ(single_ndm_message(root, "cdm", "CDM").value(), &root.children[1]);
    // The prolog is 21 characters plus a newline, so <ndm> starts at byte 22, and message-count
    // errors are reported there. The count message uses the label argument, while the
    // missing-message one uses the tag name.
    EXPECT_EQ(single_ndm_message(root, "omm", "OMM").error().message(),
              "XML syntax error at offset 22: <ndm> holds 2 OMM messages; read a combined document as a list of "
              "messages");
    EXPECT_EQ(single_ndm_message(root, "oem", "OEM").error().message(),
              "XML syntax error at offset 22: <ndm> holds no <oem> message");
    // When the root is itself the message, that root is returned.
    const XmlElement plain = parse_xml_document("<oem/>").value();
    EXPECT_EQ(single_ndm_message(plain, "oem", "OEM").value(), &plain);
}

}  // namespace
}  // namespace tarvelo::schemas::ccsds
