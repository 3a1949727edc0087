/*
 * Runs short Kivlang texts through the preprocessor and compares the resulting tokens, or the
 * error report, with a whole expected string. A use of a class template turns into a KivFolder
 * that holds the template's body with the arguments filled in, followed by the rest of the use as
 * an assignment to the same name. Other tests read the documentation comments that end up on the
 * output tokens, so they call Run first and Docs after it.
 */
#include "Kivlang/Parser/APreprocessorGrammar.h"

#include "PreprocessorTestSupport.h"

#include <gtest/gtest.h>

namespace {

class TemplatesTest : public pptest::PreprocessorTest {
protected:
    // The documentation comments of the last run's output: "<index>:<token text>:<comment>" for
    // each comment, in output order.
    std::string Docs() const {
        // A token with several comments gives one entry for each. The index is the token's own
        // number, not its place in the output: in "11:x" below, x comes after the nine tokens of
        // the template and the T, yet is only the third token put out.
        std::string docs;
        for (const AToken* token : Output())
            for (const CommentNode* comment : token->GetComments())
                docs += std::to_string(token->GetIndex()) + ":" + std::string(token->GetText().GetView()) +
                        ":" + comment->text + "|";
        return docs;
    }
};

struct TemplateCase {
    const char* text;
    const char* expected;
};

} // namespace

TEST_F(TemplatesTest, UsesBecomeFoldersWithTheirArguments) {
    // An argument given at the use is computed, so n = 2 + 3 arrives as 5, 0.5 * 2 as 1.000000 and
    // "p" + "q" as pq. A default is put in as written and stays 2 + 3, and so does an expression
    // in the body, as in 1 + 5. A reference parameter is not substituted: it becomes a member of
    // the folder, and the body goes on naming it.
    const TemplateCase cases[] = {
        {"#class_template T(p, Ref & r = .a) { y = p; };\nT obj(p = 1) = { x = 2; };",
         "#class_template KivFolder obj = { Ref & r = . a ; y = 1 ; } ; obj = { x = 2 ; } ;"},
        {"#class_template T { a = 1; };\nT x = {};", "#class_template KivFolder x = { a = 1 ; } ; x = { } ;"},
        {"#class_template T(n) { v = n; };\nT x(n = 2 + 3) = {};",
         "#class_template KivFolder x = { v = 5 ; } ; x = { } ;"},
        {"#class_template T(n) { v = n; };\nT x(n = 0.5 * 2) = {};",
         "#class_template KivFolder x = { v = 1.000000 ; } ; x = { } ;"},
        {"#class_template T(s) { v = s; };\nT x(s = \"p\" + \"q\") = {};",
         "#class_template KivFolder x = { v = pq ; } ; x = { } ;"},
        {"#class_template T(n = 2 + 3) { v = n; };\nT x = {};",
         "#class_template KivFolder x = { v = 2 + 3 ; } ; x = { } ;"},
        {"#class_template T(n = -(1)) { v = n; };\nT x = {};",
         "#class_template KivFolder x = { v = - ( 1 ) ; } ; x = { } ;"},
        {"#class_template T(Ref & r) { r2 = r; };\nT x(r = .Seg.Node) = {};",
         "#class_template KivFolder x = { Ref & r = . Seg . Node ; r2 = r ; } ; x = { } ;"},
        {"#class_template T(Ref & r) { };\nT x(r = ..Up) = {};",
         "#class_template KivFolder x = { Ref & r = . . Up ; } ; x = { } ;"},
        {"#class_template T(p) { v = p; };\nT x(p = Seg.Node) = {};",
         "#class_template KivFolder x = { v = Seg . Node ; } ; x = { } ;"},
        {"#class_template T(p) {\n#ifdef p\na = 1;\n#else\nb = 2;\n#endif\n};\nT x(p = q) = {};",
         "#class_template KivFolder x = { b = 2 ; } ; x = { } ;"},
        {"#class_template T(p) {\n#if p > 2\nbig = p;\n#endif\n};\nT x(p = 3) = {};",
         "#class_template KivFolder x = { big = 3 ; } ; x = { } ;"},
        {"#class_template T { v = M; };\n#define M 5\nT x = {};",
         "#class_template KivFolder x = { v = M ; } ; x = { } ;"},
        {"#define M 5\n#class_template T { v = M; };\n#undef M\n#define M 6\nT x = {};",
         "#class_template KivFolder x = { v = 6 ; } ; x = { } ;"},
        {"#define V 7\n#class_template T(p) { v = p; };\nT x(p = V) = {};",
         "#class_template KivFolder x = { v = 7 ; } ; x = { } ;"},
        {"#class_template T { #var KivVar d = 1; v = #default; };\nT x = {};",
         "#class_template KivFolder x = { #var KivVar d = 1 ; v = #default ; } ; x = { } ;"},
        {"#class_template A(v) { a = v; };\n#class_template B(w) { A inner(v = w) = {}; };\nB b(w = 3) = {};",
         "#class_template #class_template KivFolder b = { KivFolder inner = { a = 3 ; } ; inner = { } ; } ; "
         "b = { } ;"},
        {"#class_template T(a, b = 2) { s = a + b; };\nT x(\n  a = 1, // first\n  b = 5\n) = {};",
         "#class_template KivFolder x = { s = 1 + 5 ; } ; x = { } ;"},
    };
    // A macro in a body is recognized only if it was defined before the template, but its value is
    // taken at the use: M redefined from 5 to 6 gives 6, while an M defined after the template
    // stays M. Conditions on a parameter are also decided at the use, with the argument in its
    // place, so #ifdef p with p = q asks about q and takes the #else branch.
    for (const TemplateCase& c : cases)
        EXPECT_EQ(Run(c.text), c.expected) << c.text;
}

TEST_F(TemplatesTest, TemplateErrors) {
    const TemplateCase cases[] = {
        {"#class_template T(p, q) { };\nT x(q = 1) = {};",
         "ERROR(SCN17) :   /m/main.kiv(2)  :   'p' : Obligatory template argument definition expected.\n"
         "  See template declaration : 'T' : /m/main.kiv(1)\n"},
        {"#class_template T(p) { };\nT x(z = 1) = {};",
         "ERROR(SCN18) :   /m/main.kiv(2)  :   'z' : Unknown Class Template argument.\n"},
        {"#class_template T { };\n#class_template T { };",
         "ERROR(SCN7) :   /m/main.kiv(2)  :   'T' :  Identifier already defined at :  /m/main.kiv(1)\n"},
        {"#define M 1\n#class_template T {\n#ifdef M\n#endif\n};",
         "ERROR(SCN6) :   /m/main.kiv(3)  :   'M' :  Unexpected character.\n"},
        {"#path P \"/\"\n#class_template T { v = P; };",
         "ERROR(SCN6) :   /m/main.kiv(2)  :   'P;' :  Unexpected character.\n"},
        {"#path P \"/\"\n#class_template T(P) { };",
         "ERROR(SCN22) :   /m/main.kiv(2)  :   'P' :  Defined #path can not be used as define or class "
         "template "
         "argument identifier.\n  See definition : 'P' : /m/main.kiv(1)\n"},
        {"#class_template T(p) {\n#ifdef p\n#endif\n};\nT x(p = 1) = {};",
         "ERROR(SCN6) :   /m/main.kiv(5)  :   '1' :  Unexpected character.\n"},
    };
    for (const TemplateCase& c : cases)
        EXPECT_EQ(Run(c.text), c.expected) << c.text;
    const std::string recursive = Run("#class_template T { T y = {}; };\nT x = {};");
    // T's body uses T, so each expansion starts another until the nesting limit stops it. Only
    // this part of the message is looked for, not the whole output.
    EXPECT_NE(recursive.find("'T (expansions nested more than 1000 deep"), std::string::npos) << recursive;
}

TEST_F(TemplatesTest, DocumentationCommentsAttachToTheirTokens) {
    struct DocCase {
        const char* text;
        const char* docs;
    };
    // A prefix comment goes to the token that follows, and for #var to the type after it. A
    // postfix comment goes to the closing semicolon before it, on the same line or the next, and
    // neighbouring ones are joined. The ///^ form goes to the = of the enclosing object and is
    // dropped silently when there is none. A template's comment is carried to each x made from it,
    // ahead of the use's own.
    const DocCase cases[] = {
        {"/// one\n/// two\nx = 1;", "1:x: one\n two\n|"},
        {"/** block */\n#var KivVar x;", "2:KivVar: block \n|"},
        {"a = 1; ///< same line\nb = 2;", "4:;: same line\n|"},
        {"a = 1;\n///< next line\nb = 2;", "4:;: next line\n|"},
        {"a = 1; /**< b1 */\n/**< b2 */\nc = 3;", "4:;: b1 \n b2 \n|"},
        {"Main = {\n  x = 1;\n  ///^ about Main\n};", "2:=: about Main\n|"},
        {"///^ nowhere\nx = 1;", ""},
        {"/// T's doc\n#class_template T { a = 1; };\n/// the use\nT x = {};",
         "11:x: T's doc\n|11:x: the use\n|"},
        {"#class_template T {\n///^ in T\na = 1; };\nT x = {};", "19:;: in T\n|"},
    };
    for (const DocCase& c : cases) {
        // Run must come before Docs, which reads the output it leaves behind. ASSERT stops at an
        // error, as the tokens would then mean little.
        ASSERT_EQ(Run(c.text).find("ERROR"), std::string::npos) << c.text;
        EXPECT_EQ(Docs(), c.docs) << c.text;
    }
}

TEST_F(TemplatesTest, MisplacedDocumentationComments) {
    const char* prefix = "Prefix Documentation Comment is not followed by an object or class template.\n";
    const char* postfix =
        "Postfix Documentation Comment does not follow right after an object or class template.\n";
    const char* inDefine = "Documentation Comments are not allowed inside #define statements.\n";
    struct ErrorCase {
        const char* text;
        int line;
        const char* description;
    };
    const ErrorCase cases[] = {
        {"/// alone\n\nx = 1;", 2, prefix},
        {"/// then a comment\n// plain\nx = 1;", 1, prefix},
        {"x ///< stray\n", 1, postfix},
        {"a = 1;\n\n///< too far\n", 3, postfix},
        {"/// prefix\n///< postfix\n", 2, postfix},
        {"#define A 1 /// doc\n", 1, inDefine},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(Run(c.text), "ERROR(SCN5) :   /m/main.kiv(" + std::to_string(c.line) +
                                   ")  :   Documentation Comment error :  " + c.description)
            << c.text;
}
