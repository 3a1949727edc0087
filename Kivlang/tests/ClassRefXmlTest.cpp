/*
 * Pins the exact output of the XML helpers for class descriptions: escaping, tags, one-line
 * elements and CDATA sections. The tests compare whole strings, so even a changed blank or line
 * break fails them.
 */
#include "Kivlang/ClassRefXml.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

TEST(ClassRefXml, EscapeXmlReplacesTheFiveMarkupCharacters) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // The "&amp;" case shows that text which is already escaped gets escaped again, so a caller
    // must escape exactly once.
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a<b & 'c''", "a&lt;b &amp; &apos;c&apos;&apos;"},
        {"\"quoted\" > x", "&quot;quoted&quot; &gt; x"},
        {"&amp;", "&amp;amp;"},
        // Other bytes are copied unchanged, UTF-8 included.
        {"\xc3\xa9t\xc3\xa9\n\t", "\xc3\xa9t\xc3\xa9\n\t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeXml(c.text), c.escaped) << c.text;
}

TEST(ClassRefXml, TagsCarryThePrefixAndTheNamespaceWhenAsked) {
    EXPECT_EQ(ClassRefTag("ClassName", true), "<kivclassml:ClassName>");
    EXPECT_EQ(ClassRefTag("ClassName", false), "</kivclassml:ClassName>");
    EXPECT_EQ(ClassRefTag("Class", true, true),
              "<kivclassml:Class xmlns:kivclassml=\"http://www.kivano.org/xml/namespace/kivclassml\">");
    // A closing tag never declares the namespace.
    EXPECT_EQ(ClassRefTag("Class", false, true), "</kivclassml:Class>");
}

TEST(ClassRefXml, ElementsStandOnOneLineWithEscapedText) {
    std::ostringstream out;
    WriteClassRefElement(out, "ObjectName", "Seg1");
    WriteClassRefElement(out, "DefaultValues", "\"a<b&c\"");
    // This writer takes text that is escaped already: "x &amp; y" comes out unchanged, where
    // WriteClassRefElement would turn it into "x &amp;amp; y".
    WriteClassRefEscapedElement(out, "Description", EscapeXml("x & y"));
    WriteClassRefOpen(out, "Members");
    WriteClassRefClose(out, "Members");
    // A blank follows each attribute, the last one included, which explains the gap before the
    // closing bracket in the expected line.
    WriteClassRefExpectation(out, {{"Min", "1"}, {"Max", "0"}}, "1..Inf");
    EXPECT_EQ(out.str(), "<kivclassml:ObjectName>Seg1</kivclassml:ObjectName>\n"
                         "<kivclassml:DefaultValues>\"a&lt;b&amp;c\"</kivclassml:DefaultValues>\n"
                         "<kivclassml:Description>x &amp; y</kivclassml:Description>\n"
                         "<kivclassml:Members>\n"
                         "</kivclassml:Members>\n"
                         "<kivclassml:Expectation Min=\"1\" Max=\"0\" >1..Inf</kivclassml:Expectation>\n");
}

TEST(ClassRefXml, CDataSectionsKeepTheirTextAndSplitTheirEnd) {
    EXPECT_EQ(ClassRefCData(""), "<![CDATA[]]>");
    EXPECT_EQ(ClassRefCData("\n  -f --file :  x<y\n"), "<![CDATA[\n  -f --file :  x<y\n]]>");
    // The sequence "]]>" would end the section early, so it is cut after its brackets: the first
    // section holds "a]]", the second ">b", and a parser joins them to "a]]>b" again. Two such
    // sequences in a row give three sections.
    EXPECT_EQ(ClassRefCData("a]]>b"), "<![CDATA[a]]]]><![CDATA[>b]]>");
    EXPECT_EQ(ClassRefCData("]]>]]>"), "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>");
}
