#include "Kivlang/Parser/AKivlangParser.h"

#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/TokenListWriter.h"
#include "PreprocessorTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ScannerTest = pptest::PreprocessorTest;

// The raw tokens of a text as "NAME 'text'@line", separated by blanks, up to and with the end
// of the text; or the message that ended the scan.
std::string Scan(const std::string& text) {
    AKivlangParser parser;
    parser.LoadText("/m/a.kiv", text);
    std::string out;
    try {
        for (;;) {
            const uint32_t code = parser.ScanToken();
            if (!out.empty())
                out += ' ';
            out += TokenCodeName(code);
            if (code == TK_LINE_COMMENT || code == TK_BLOCK_COMMENT)
                continue;
            const AToken* token = parser.GetCurrentToken();
            out +=
                " '" + EscapeTokenText(token->GetText().GetView()) + "'@" + std::to_string(token->GetLine());
            if (code == TK_EOF)
                return out;
        }
    } catch (const AUsrIO::AStdUsrMsg& message) {
        return message.ToString();
    }
}

// The text of the one string literal in a model text.
std::string StringValue(const std::string& literal) {
    AKivlangParser parser;
    parser.LoadText("/m/a.kiv", literal);
    EXPECT_EQ(parser.ScanToken(), TK_STRING) << literal;
    return std::string(parser.GetCurrentToken()->GetText().GetView());
}

} // namespace

TEST_F(ScannerTest, TokensOfTheLexicalRules) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    const Case cases[] = {
        {"a##b", "TK_PASTE 'a##b'@1 TK_EOF 'EOF'@1"},
        {"x_1 = 12;", "TK_IDENT 'x_1'@1 '=' '='@1 TK_INT '12'@1 ';' ';'@1 TK_EOF 'EOF'@1"},
        {"1.5e3 .5 12 -3",
         "TK_FLOAT '1.5e3'@1 TK_FLOAT '.5'@1 TK_INT '12'@1 '-' '-'@1 TK_INT '3'@1 TK_EOF 'EOF'@1"},
        {"== != <= >= < ! |",
         "TK_EQ '=='@1 TK_NE '!='@1 TK_LE '<='@1 TK_GE '>='@1 '<' '<'@1 '!' '!'@1 '|' '|'@1 "
         "TK_EOF 'EOF'@1"},
        {"\"a b\"", "TK_STRING 'a b'@1 TK_EOF 'EOF'@1"},
        {"////x\ny", "TK_LINE_COMMENT TK_IDENT 'y'@2 TK_EOF 'EOF'@2"},
        {"/*** x */y", "TK_BLOCK_COMMENT TK_IDENT 'y'@1 TK_EOF 'EOF'@1"},
        {"///x\n", "TK_DOC_PREFIX_LINE 'x\\n'@1 TK_EOF 'EOF'@2"},
        {"///<x", "TK_DOC_POSTFIX_LINE 'x'@1 TK_EOF 'EOF'@1"},
        {"///^ s\n", "TK_DOC_SCOPE_LINE ' s\\n'@1 TK_EOF 'EOF'@2"},
        {"/**/ a */", "TK_DOC_PREFIX_BLOCK '/ a '@1 TK_EOF 'EOF'@1"},
        {"/**< p\n q */", "TK_DOC_POSTFIX_BLOCK ' p\\n q '@1 TK_EOF 'EOF'@2"},
        {"/**^*/", "TK_DOC_SCOPE_BLOCK ''@1 TK_EOF 'EOF'@1"},
        {"/* a\nb\n*/ c", "TK_BLOCK_COMMENT TK_IDENT 'c'@3 TK_EOF 'EOF'@3"},
        {"/* never closed\n", "TK_BLOCK_COMMENT TK_EOF 'EOF'@2"},
        {"a\nb", "TK_IDENT 'a'@1 NEWLINE '\\n'@2 TK_IDENT 'b'@2 TK_EOF 'EOF'@2"},
        {"a\rb", "TK_IDENT 'a'@1 NEWLINE '\\r'@2 TK_IDENT 'b'@2 TK_EOF 'EOF'@2"},
        {"a \\\n  b\nc", "TK_IDENT 'a'@1 TK_IDENT 'b'@2 NEWLINE '\\n'@3 TK_IDENT 'c'@3 TK_EOF 'EOF'@3"},
        {"M&#248;ller &#248; abc&#248;de",
         "TK_IDENT 'M&#248;ller'@1 TK_IDENT '&#248;'@1 TK_IDENT 'abc&#248;de'@1 "
         "TK_EOF 'EOF'@1"},
        {"#if #var #else #path #endif #ifdef #undef #define #import #ifndef #include #default #argument "
         "#ifpathexists #ifnpathexists #class_template #other",
         "TK_IF '#if'@1 TK_VAR '#var'@1 TK_ELSE '#else'@1 TK_PATH '#path'@1 TK_ENDIF '#endif'@1 "
         "TK_IFDEF '#ifdef'@1 TK_UNDEF '#undef'@1 TK_DEFINE '#define'@1 TK_INCLUDE '#import'@1 "
         "TK_IFNDEF '#ifndef'@1 TK_INCLUDE '#include'@1 TK_DEFAULT '#default'@1 TK_ARGUMENT '#argument'@1 "
         "TK_IFPATHEXISTS '#ifpathexists'@1 TK_IFNPATHEXISTS '#ifnpathexists'@1 "
         "TK_CLASS_TEMPLATE '#class_template'@1 TK_DIRECTIVE '#other'@1 TK_EOF 'EOF'@1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
    EXPECT_EQ(Scan(std::string("a\0b", 3)),
              "ERROR(SCN6) :   /m/a.kiv(1)  :   'character : 0' :  Unexpected character.\n")
        << "a zero byte is no end of the text";
}

// Columns count the bytes from the start of the token's line, as the scanner counts lines.
TEST_F(ScannerTest, EveryTokenKnowsItsColumn) {
    struct Case {
        const char* text;
        const char* columns; // "text@line:column" of each token before the end, blank-separated
    };
    const Case cases[] = {
        {"x_1 = 12;", "x_1@1:1 =@1:5 12@1:7 ;@1:9"},
        {"\tab\t\"s\" #var", "ab@1:2 s@1:5 #var@1:9"},
        {"M\xC3\xB8ller = 1.5", "M&#248;ller@1:1 =@1:9 1.5@1:11"},
        {"a\n  b\rc", "a@1:1 b@2:3 c@3:1"},
        {"a \\\n  b", "a@1:1 b@2:3"},
        {"/* one\ntwo */ c /**< d */ e", "c@2:8 e@2:20"},
        {"// note\n    f##g", "f##g@2:5"},
    };
    for (const Case& c : cases) {
        AKivlangParser parser;
        parser.LoadText("/m/a.kiv", c.text);
        std::string columns;
        for (uint32_t code = parser.ScanToken(); code != TK_EOF; code = parser.ScanToken()) {
            const AToken* token = parser.GetCurrentToken();
            if (code == TK_NEWLINE || code == TK_LINE_COMMENT || code == TK_BLOCK_COMMENT ||
                code == TK_DOC_POSTFIX_BLOCK)
                continue;
            columns += (columns.empty() ? "" : " ") + std::string(token->GetText().GetView()) + "@" +
                       std::to_string(token->GetLine()) + ":" + std::to_string(token->GetColumn());
        }
        EXPECT_EQ(columns, c.columns) << c.text;
    }
}

// Runs of blanks and tabs of any length, at the start of a line, between tokens and at the end of
// the text, are passed over: every token keeps its code, text, line and column as written.
TEST_F(ScannerTest, RunsOfBlanksLeaveEveryTokenInItsPlace) {
    struct Word {
        const char* written;
        uint32_t code;
        const char* text; // the token's text
    };
    const Word words[] = {
        {"ab", TK_IDENT, "ab"},
        {"x_1", TK_IDENT, "x_1"},
        {"12", TK_INT, "12"},
        {"1.5", TK_FLOAT, "1.5"},
        {"\"s t\"", TK_STRING, "s t"},
        {"=", '=', "="},
        {";", ';', ";"},
        {"{", '{', "{"},
        {"#var", TK_VAR, "#var"},
        {"==", TK_EQ, "=="},
    };
    std::mt19937 generator(20261221);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        std::vector<std::string> expected;
        int32_t line = 1;
        size_t lineStart = 0;
        const auto blanks = [&](int least) {
            const int count = least + static_cast<int>(generator() % 5);
            for (int k = 0; k < count; ++k)
                text += generator() % 2 == 0 ? ' ' : '\t';
        };
        blanks(0);
        const int count = 1 + static_cast<int>(generator() % 12);
        for (int w = 0; w < count; ++w) {
            if (w > 0 && generator() % 4 == 0) {
                blanks(0);
                text += '\n';
                ++line;
                lineStart = text.size();
                expected.push_back("NEWLINE@" + std::to_string(line));
                blanks(0);
            } else if (w > 0) {
                blanks(1);
            }
            const Word& word = words[generator() % std::size(words)];
            const size_t column = text.size() - lineStart + 1;
            text += word.written;
            expected.push_back(std::string(TokenCodeName(word.code)) + " '" + word.text + "'@" +
                               std::to_string(line) + ":" + std::to_string(column));
        }
        blanks(0);
        expected.push_back("TK_EOF@" + std::to_string(line));

        AKivlangParser parser;
        parser.LoadText("/m/a.kiv", text);
        std::vector<std::string> scanned;
        for (;;) {
            const uint32_t code = parser.ScanToken();
            const AToken* token = parser.GetCurrentToken();
            if (code == TK_NEWLINE || code == TK_EOF) {
                scanned.push_back(std::string(code == TK_EOF ? "TK_EOF" : "NEWLINE") + "@" +
                                  std::to_string(token->GetLine()));
                if (code == TK_EOF)
                    break;
                continue;
            }
            scanned.push_back(std::string(TokenCodeName(code)) + " '" +
                              std::string(token->GetText().GetView()) + "'@" +
                              std::to_string(token->GetLine()) + ":" + std::to_string(token->GetColumn()));
        }
        EXPECT_EQ(scanned, expected) << EscapeTokenText(text);
    }
}

TEST_F(ScannerTest, UnexpectedTextIsReportedWhole) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"x = 1.x;", "ERROR(SCN6) :   /m/a.kiv(1)  :   '1.x;' :  Unexpected character.\n"},
        {"\n\na#b c", "ERROR(SCN6) :   /m/a.kiv(3)  :   'a#b' :  Unexpected character.\n"},
        {"a ## b", "ERROR(SCN6) :   /m/a.kiv(1)  :   '##' :  Unexpected character.\n"},
        {"2e ", "ERROR(SCN6) :   /m/a.kiv(1)  :   '2e ' :  Unexpected character.\n"},
        {"x = \"a\tb\";", "ERROR(SCN6) :   /m/a.kiv(1)  :   '\"a\tb\";' :  Unexpected character.\n"},
        {"x = \"open;\ny", "ERROR(SCN6) :   /m/a.kiv(1)  :   '\"open;\ny' :  Unexpected character.\n"},
        {"$", "ERROR(SCN6) :   /m/a.kiv(1)  :   '$' :  Unexpected character.\n"},
        {"a \\ b", "ERROR(SCN6) :   /m/a.kiv(1)  :   '\\ b' :  Unexpected character.\n"},
        {"\x01", "ERROR(SCN6) :   /m/a.kiv(1)  :   'character : 0x1' :  Unexpected character.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(c.text), c.message) << c.text;
}

TEST_F(ScannerTest, BytesAboveAsciiAreUtf8InNamesAndStrings) {
    // A name keeps its characters beyond ASCII as references, so both spellings are one name.
    EXPECT_EQ(Scan("M\xC3\xBCller M&#252;ller"),
              "TK_IDENT 'M&#252;ller'@1 TK_IDENT 'M&#252;ller'@1 TK_EOF 'EOF'@1");
    EXPECT_EQ(Scan("\xF0\x9F\x98\x80x"), "TK_IDENT '&#55357;&#56832;x'@1 TK_EOF 'EOF'@1")
        << "beyond the basic plane: two references";
    EXPECT_EQ(StringValue("\"Gr\xC3\xBC\xC3\x9F"
                          "e\""),
              "Gr\xC3\xBC\xC3\x9F"
              "e")
        << "strings keep UTF-8";
    EXPECT_EQ(Scan("a\xC3(b"), "ERROR(SCN6) :   /m/a.kiv(1)  :   'a\xC3(b' :  Unexpected character.\n")
        << "malformed UTF-8 is no name";
    EXPECT_EQ(Scan("\"\x80\""), "ERROR(SCN6) :   /m/a.kiv(1)  :   '\"\x80\"' :  Unexpected character.\n");
    EXPECT_EQ(Scan("1\xC3\xA9"), "TK_INT '1'@1 TK_IDENT '&#233;'@1 TK_EOF 'EOF'@1")
        << "a letter like any other";
    EXPECT_EQ(Scan("1.\xC3\xA9"), "ERROR(SCN6) :   /m/a.kiv(1)  :   '1.\xC3' :  Unexpected character.\n")
        << "where no letter may stand";
}

TEST_F(ScannerTest, StringLiteralsReadBackWhatTheValueWriterWrote) {
    const std::string texts[] = {
        "plain",
        "quote \" inside",
        "tab\tand\nnew\rlines",
        "&#65; is not A",
        "R&D & more &#",
        "control \x01, \x1f and delete \x7f characters",
        "Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x98\x80",
        "",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(StringValue(QuoteStringLiteral(text)), text) << QuoteStringLiteral(text);

    // References written by hand: each stands for its character; a malformed one or a lone
    // surrogate stays as written.
    EXPECT_EQ(StringValue("\"&#228;&#55357;&#56832;\""), "\xC3\xA4\xF0\x9F\x98\x80");
    EXPECT_EQ(StringValue("\"&#0; &#65536; &#12x; &#55357; &#;\""), "&#0; &#65536; &#12x; &#55357; &#;");
}

TEST_F(ScannerTest, LoadFileReadsTheMainFile) {
    const std::string main = Write("m/main.kiv", "a\r\nb");
    AKivlangParser parser;
    EXPECT_EQ(parser.LoadFile((Folder() + "/m/missing.kiv").c_str()), 0);
    ASSERT_EQ(parser.LoadFile(main.c_str()), 1);
    EXPECT_EQ(parser.GetCurrentToken()->GetKind(), TK_END);
    EXPECT_EQ(parser.GetCurrentToken()->GetLine(), 1);
    EXPECT_EQ(parser.GetCurrentToken()->GetFileName().GetView(), main);
    EXPECT_EQ(parser.ScanToken(), TK_IDENT);
    EXPECT_EQ(parser.ScanToken(), TK_NEWLINE) << "CR LF is one line end";
    EXPECT_EQ(parser.ScanToken(), TK_IDENT);
    EXPECT_EQ(parser.GetCurrentToken()->GetLine(), 2);
    EXPECT_EQ(parser.GetFileIndex(ACollectedStr::Collect(main)), 0);
}

TEST_F(ScannerTest, FileNamesBeyondAscii) {
    // The main file named with a character reference, an include named in UTF-8 and one named
    // with a reference inside a string literal.
    Write("\xC3\x98/main.kiv", "#include \"b\xC3\xA4.kiv\"\n#include \"b&#228;.kiv\"\n");
    Write("\xC3\x98/b\xC3\xA4.kiv", "x\n");
    EXPECT_EQ(RunFile(Folder() + "/&#216;/main.kiv"), "#include x EOF #include x EOF");
    EXPECT_EQ(parser->GetIncludeTree()->GetFileNames().back().GetView(),
              Folder() + "/\xC3\x98/b\xC3\xA4.kiv");
}

// --- A whole model through the front end --------------------------------------------------------

namespace {

class FrontEndTest : public pptest::PreprocessorTest {};

// The line of a file, counted from 1.
std::string LineOf(const std::string& file, int32_t line) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    for (int32_t i = 0; i < line && std::getline(in, text); ++i) {
    }
    return text;
}

} // namespace

TEST_F(FrontEndTest, EveryTokenOfAModelReportsItsTrueLineAndColumn) {
    const std::string main = std::string(KIVANO_TEST_DATA_DIR) + "/frontend/main.kiv";
    ASSERT_EQ(RunFile(main, "-def SCALE=3.0").find("ERROR"), std::string::npos);
    std::map<std::string, int> checked;
    for (const AToken* token : Output()) {
        const uint32_t kind = token->GetKind();
        const bool markers =
            kind == TK_INCLUDE_BEGIN || kind == TK_INCLUDE_END || kind == TK_EOF || kind == TK_END;
        if (markers || token->GetFileName().GetView() == AKivlangParser::DefinitionsFileName)
            continue;
        // Follow the origins to the token as it was read from a file.
        const AToken* read = token;
        while (read->GetOrigin() != nullptr)
            read = read->GetOrigin();
        if (read->GetFileName().GetView() == AScriptParser::VirtualFileName)
            continue;
        std::string text(read->GetText().GetView());
        if (read->GetKind() == TK_STRING)
            text = "\"" + text + "\"";
        const std::string line = LineOf(std::string(read->GetFileName().GetView()), read->GetLine());
        EXPECT_NE(line.find(text), std::string::npos)
            << "'" << text << "' is not on line " << read->GetLine() << " of "
            << read->GetFileName().GetView() << ": '" << line << "'";
        // And its column: where its text begins on that line.
        const int32_t column = read->GetColumn();
        EXPECT_TRUE(column >= 1 && line.compare(static_cast<std::size_t>(column - 1), text.size(), text) == 0)
            << "'" << text << "' does not begin at column " << column << " of '" << line << "'";
        ++checked[std::string(read->GetFileName().GetView())];
    }
    EXPECT_EQ(checked.size(), 2u) << "tokens of the main file and of its include";
}

TEST_F(FrontEndTest, AModelWithIncludesDocsAndReferenceNames) {
    const std::string folder = std::string(KIVANO_TEST_DATA_DIR) + "/frontend";
    ASSERT_EQ(RunFile(folder + "/main.kiv", "-def SCALE=3.0").find("ERROR"), std::string::npos);

    std::map<std::string, const AToken*> byText;
    for (const AToken* token : Output())
        byText.emplace(std::string(token->GetText().GetView()), token);

    const AToken* name = byText.at("M&#248;ller");
    EXPECT_EQ(name->GetKind(), TK_IDENT);
    EXPECT_EQ(name->GetFileName().GetView(), folder + "/sub/values.kiv");
    EXPECT_EQ(name->GetLine(), 4);
    const AToken* joined = byText.at("joined");
    EXPECT_EQ(joined->GetLine(), 9) << "after a line join";

    ASSERT_EQ(byText.at("KivFolder")->GetComments().size(), 1u) << "the name right after the comment";
    EXPECT_EQ(byText.at("KivFolder")->GetComments()[0]->text, " The values of the demo.\n");
    const AToken* scale = byText.at("3.0");
    EXPECT_EQ(scale->GetKind(), TK_FLOAT) << "the load argument overrides the model's default";
    EXPECT_DOUBLE_EQ(scale->GetDoubleValue(), 3.0);

    // The include tree: the main file, its virtual definitions file and the included file.
    const auto tree = parser->GetIncludeTree();
    const std::vector<ACollectedStr> names{ACollectedStr::Collect(folder + "/main.kiv"),
                                           ACollectedStr::Collect(folder + "/sub/values.kiv")};
    EXPECT_EQ(tree->GetFileNames(), names);
    const auto lock = tree->Lock();
    ASSERT_EQ(tree->GetRoot()->GetChildren().size(), 2u);
    EXPECT_TRUE(tree->GetRoot()->GetChildren()[0]->IsVirtual());
    EXPECT_EQ(tree->GetRoot()->GetChildren()[0]->GetFileName().GetView(), AScriptParser::VirtualFileName);
    EXPECT_EQ(tree->GetRoot()->GetChildren()[1]->GetIncludeLine(), 11);
}

TEST_F(FrontEndTest, TheTokenListIsWrittenOneLineEach) {
    Run("/// doc\na = \"x&#9;y\";\n");
    std::ostringstream out;
    WriteTokenList(parser->GetOutputHead(), out);
    EXPECT_EQ(out.str(), "1 261 TK_IDENT 'a' /m/main.kiv(2)\n"
                         "    doc ' doc\\n' /m/main.kiv(2) @0\n"
                         "2 61 '=' '=' /m/main.kiv(2)\n"
                         "3 260 TK_STRING 'x\\ty' /m/main.kiv(2)\n"
                         "4 59 ';' ';' /m/main.kiv(2)\n"
                         "5 269 TK_EOF 'EOF' /m/main.kiv(3)\n"
                         "6 0 TK_END 'nullptr' /m/main.kiv(3)\n");
}
