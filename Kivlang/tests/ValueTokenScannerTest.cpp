#include "Kivlang/Parser/ValueTokenScanner.h"

#include "Kivlang/Parser/AScriptParser.h"
#include "Kivlang/Parser/AToken.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The messages of the scans that report into the test rather than throw.
std::vector<std::string> g_valueScanReports;

void KeepValueScanReport(const AUsrIO::AStdUsrMsg& message) {
    g_valueScanReports.push_back(message.ToString());
}

const ALexTable& ValueScanTestTable() {
    static const ALexTable::Handle table = MakeValueLexTable({{"[ \t]+", ValueScanSkip},
                                                              {"[\n\r]", ValueScanLineEnd},
                                                              {"[\\-;={},.]", ValueScanCharacter},
                                                              {"1\\.#IND", ValueScanNotANumber}});
    return *table;
}

// The tokens of a scan as "code text@line:column", with "=value" for numbers, blank-separated;
// checks that they are numbered 0, 1, ... in order.
std::string DescribeValueTokens(const AToken* first) {
    std::string text;
    int32_t index = 0;
    for (const AToken* token = first; token != nullptr; token = token->GetNext(), ++index) {
        EXPECT_EQ(token->GetIndex(), index);
        text += (text.empty() ? "" : " ") + std::to_string(token->GetKind()) + " " +
                std::string(token->GetText().GetView()) + "@" + std::to_string(token->GetLine()) + ":" +
                std::to_string(token->GetColumn());
        if (token->GetKind() == LexValueInteger)
            text += "=" + std::to_string(token->GetIntValue());
        if (token->GetKind() == LexValueNumber)
            text +=
                std::isnan(token->GetDoubleValue()) ? "=nan" : "=" + std::to_string(token->GetDoubleValue());
    }
    return text;
}

} // namespace

TEST(ValueTokenScanner, ScansTheWholeTextIntoOneListOfTokens) {
    struct Case {
        const char* text;
        bool keepsByteAfter;
        const char* tokens;
        std::vector<std::string> messages; // pieces of the reported messages, in order
    };
    const Case cases[] = {
        {"a.b = -12;\n  s = \"x&#34;y\";",
         false,
         "258 a@1:1 46 .@1:2 258 b@1:3 61 =@1:5 45 -@1:7 259 12@1:8=12 59 ;@1:10 258 s@2:3 61 =@2:5 "
         "261 x\"y@2:7 59 ;@2:16 0 EOF@2:17",
         {}},
        {"x = 1.#IND, 2.5e1",
         false,
         "258 x@1:1 61 =@1:3 260 1.#IND@1:5=nan 44 ,@1:11 260 2.5e1@1:13=25.000000 0 EOF@1:18",
         {}},
        // A number out of range is reported, reads 0 and the scan goes on (with a report that
        // does not throw).
        {"99999999999 1",
         false,
         "259 99999999999@1:1=0 259 1@1:13=1 0 EOF@1:14",
         {"'99999999999'  :  Value out of range"}},
        // Text that no row takes: passed over with the byte that stops it, or up to that byte.
        {"a 1e; b", false, "258 a@1:1 258 b@1:7 0 EOF@1:8", {"'1e;' :  Unexpected character"}},
        {"a 1e; b", true, "258 a@1:1 59 ;@1:5 258 b@1:7 0 EOF@1:8", {"'1e' :  Unexpected character"}},
        // The byte goes with the text when it begins it, ends its line, or is a zero byte.
        {"@b", true, "258 b@1:2 0 EOF@1:3", {"'@' :  Unexpected character"}},
        {"\"open\nb", true, "258 b@2:1 0 EOF@2:2", {"(1)  :   '\"open\n' :  Unexpected character"}},
        {"1.#IN", true, "0 EOF@1:6", {"'1.#IN' :  Unexpected character"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_valueScanReports.clear();
        AScriptParser parser;
        parser.LoadText("/v/a.kivset", c.text);
        const AToken* first = ScanValueTokens(parser, {.table = &ValueScanTestTable(),
                                                       .keepsByteAfterUnexpectedText = c.keepsByteAfter,
                                                       .report = &KeepValueScanReport});
        EXPECT_EQ(DescribeValueTokens(first), c.tokens);
        ASSERT_EQ(g_valueScanReports.size(), c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_NE(g_valueScanReports[i].find(c.messages[i]), std::string::npos) << g_valueScanReports[i];
    }
}

TEST(ValueTokenScanner, WithoutAReportTheFirstMessageEndsTheScan) {
    AScriptParser parser;
    parser.LoadText("/v/a.kivset", "a = 1;\nb = (2);");
    try {
        ScanValueTokens(parser, {.table = &ValueScanTestTable()});
        FAIL() << "no message";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("a.kivset(2)  :   '(' :  Unexpected character"), std::string::npos)
            << message.ToString();
    }
}
