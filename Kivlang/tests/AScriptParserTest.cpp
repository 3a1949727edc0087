/*
 * Checks how file names with path references are resolved, by calling the parser's functions
 * directly without loading any model text. A derived parser enters path definitions and makes
 * string tokens by hand, and the tests pass these through three stages: replacing the reference in
 * a text, building the full name of an include, and asking whether a path exists. An unknown
 * reference ends differently in each: a result code, an error message, or a plain false.
 */
#include "Kivlang/Parser/AScriptParser.h"

#include "PreprocessorTestSupport.h"

#include <gtest/gtest.h>

namespace {

using AScriptParserTest = pptest::PreprocessorTest;

// A parser whose path definitions the test sets directly.
class PathParser : public AKivlangParser {
public:
    // Does by hand what a #path statement leaves behind. The value has to be emitted between the
    // push and the pop, because only then does it land in the definition instead of the output.
    void DefinePath(const char* name, const char* value) {
        AToken* owner = NewToken(TK_IDENT, name, ACollectedStr::Collect("/m/main.kiv"), 1);
        APreprocessorDefinition* path = NewPath(owner);
        PushCapture(path);
        EmitDerivedToken(TK_STRING, ACollectedStr::Collect(value), owner);
        PopCapture();
    }
    // The line is fixed at 3, which is the line the error message below must show.
    const AToken* String(const char* text, const char* file) {
        return NewToken(TK_STRING, text, ACollectedStr::Collect(file), 3);
    }
};

} // namespace

TEST_F(AScriptParserTest, PathReferencesExpandInFileNames) {
    PathParser parser;
    parser.DefinePath("BASE", "X:/models");
    parser.DefinePath("SLASHED", "X:/models/");
    struct Case {
        const char* text;
        int result;
        const char* expanded;
    };
    // Result 0 means no reference, 1 a replaced one, 2 an unknown name, and 3 an empty text or an
    // unclosed bracket. Exactly one separator ends up after the value: a backslash is added if
    // neither side has one, and a doubled one is reduced. Only the first reference is replaced, so
    // a second <BASE> stays as text.
    const Case cases[] = {
        {"<BASE>sub/file.kiv", 1, "X:/models\\sub/file.kiv"},
        {"<SLASHED>sub/file.kiv", 1, "X:/models/sub/file.kiv"},
        {"<SLASHED>/sub", 1, "X:/models/sub"},
        {"<BASE>/sub", 1, "X:/models/sub"},
        {"<SLASHED>/", 1, "X:/models/"},
        {"<\"BASE\">x<BASE>", 1, "X:/models\\x<BASE>"},
        {"a//b\\\\c", 0, "a/b\\c"},
        {"/abs/file.kiv", 0, "/abs/file.kiv"},
        {"\\\\server\\share", 0, "\\server\\share"},
        {"sub/<BASE>x", 1, "sub/X:/models\\x"},
        {"<NOPE>x", 2, ""},
        {"", 3, ""},
        {"<BASE", 3, ""},
    };
    for (const Case& c : cases) {
        std::string expanded;
        EXPECT_EQ(parser.ResolvePathText(c.text, expanded), c.result) << c.text;
        // With codes 2 and 3 only the code counts, and the text is not compared.
        if (c.result < 2) {
            EXPECT_EQ(expanded, c.expanded) << c.text;
        }
    }
}

TEST_F(AScriptParserTest, IncludeNamesResolveAgainstTheIncludingFile) {
    PathParser parser;
    parser.DefinePath("BASE", "/data/models");
    const ACollectedStr& main = ACollectedStr::Collect("/m/dir/main.kiv");
    struct Case {
        const char* text;
        const char* includingFile;
        const char* fullName;
    };
    // Backslashes become slashes and .. is folded away, so ../b\c.kiv from /m/dir gives
    // /m/b/c.kiv. Absolute names ignore the including file, and a virtual file has no folder to
    // add.
    const Case cases[] = {
        {"a.kiv", "/m/dir/main.kiv", "/m/dir/a.kiv"},
        {"../b\\c.kiv", "/m/dir/main.kiv", "/m/b/c.kiv"},
        {"/abs/x.kiv", "/m/dir/main.kiv", "/abs/x.kiv"},
        {"<BASE>sub\\\\x.kiv", "/m/dir/main.kiv", "/data/models/sub/x.kiv"},
        {"rel/x.kiv", AScriptParser::VirtualFileName, "rel/x.kiv"},
    };
    // The token is always placed in main.kiv, so the last case shows that the second argument, not
    // the token's own file, supplies the folder.
    for (const Case& c : cases)
        EXPECT_EQ(parser.ResolveIncludeName(parser.String(c.text, "/m/dir/main.kiv"),
                                            ACollectedStr::Collect(c.includingFile)),
                  c.fullName)
            << c.text;
    try {
        parser.ResolveIncludeName(parser.String("<NOPE>x.kiv", "/m/dir/main.kiv"), main);
        FAIL() << "no message";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(
            message.ToString(),
            "ERROR(SCN10) :   /m/dir/main.kiv(3)  :   '<NOPE>x.kiv' : Path definition does not exist.\n");
    }
}

TEST_F(AScriptParserTest, PathsOfTokensExist) {
    const std::string main = Write("m/main.kiv", "");
    Write("m/sub/x.kiv", "");
    PathParser parser;
    // Here the folder comes from the token's own file. A directory counts as existing just as a
    // file does.
    EXPECT_TRUE(parser.PathOfTokenExists(parser.String("sub/x.kiv", main.c_str())));
    EXPECT_TRUE(parser.PathOfTokenExists(parser.String("sub", main.c_str())));
    EXPECT_FALSE(parser.PathOfTokenExists(parser.String("sub/y.kiv", main.c_str())));
    EXPECT_FALSE(parser.PathOfTokenExists(parser.String("<NOPE>x", main.c_str()))) << "no message either";
    EXPECT_FALSE(parser.PathOfTokenExists(nullptr));
}
