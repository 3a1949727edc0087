/*
 * Checks how a preprocessor definition stores its body and parameters and how an expansion replays
 * that body. The tokens are made by hand through a parser, so no source text has to be read. Body
 * tokens form a chain through their own next links, and each expansion walks the chain of its
 * definition with a separate position.
 */
#include "Kivlang/Parser/APreprocessorDefinition.h"

#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"

#include <gtest/gtest.h>

namespace {

AToken* Token(AKivlangParser& parser, const char* text) {
    // Every token claims the same file and line, as these tests depend only on text and order. The
    // parser makes the token and the tests never delete it, so each test declares its parser first
    // and thereby destroys it last.
    return parser.NewToken(TK_IDENT, text, ACollectedStr::Collect("/m/a.kiv"), 1);
}

// Follows the chain from the first token to the null at its end. Each text is followed by a space,
// hence the trailing one in "a b c ".
std::string BodyTexts(const APreprocessorDefinition& definition) {
    std::string texts;
    for (const AToken* token = definition.GetFirst(); token != nullptr; token = token->GetNext())
        texts += std::string(token->GetText().GetView()) + " ";
    return texts;
}

} // namespace

TEST(APreprocessorDefinition, TokensAppendInOrder) {
    AKivlangParser parser;
    APreprocessorDefinition macro(Token(parser, "M"), APreprocessorDefinition::Macro);
    EXPECT_TRUE(macro.IsEmpty());
    AToken* a = Token(parser, "a");
    macro.AppendToken(a);
    EXPECT_EQ(macro.GetFirst(), a);
    EXPECT_EQ(macro.GetLast(), a);
    AToken* b = Token(parser, "b");
    AToken* c = Token(parser, "c");
    macro.AppendToken(b);
    macro.AppendToken(c);
    EXPECT_EQ(macro.GetFirst(), a);
    EXPECT_EQ(macro.GetLast(), c);
    // Appending b changes a, because the chain is kept in the tokens themselves.
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(b->GetNext(), c);
    EXPECT_EQ(BodyTexts(macro), "a b c ");
}

TEST(APreprocessorDefinition, ParametersKeepTheirOrder) {
    AKivlangParser parser;
    APreprocessorDefinition classTemplate(Token(parser, "T"), APreprocessorDefinition::ClassTemplate);
    AToken* type = Token(parser, "Ref");
    const APreprocessorDefinition* p = classTemplate.AddParameter(Token(parser, "p"), parser);
    // The typed parameter is added between two plain ones to show that both kinds share one list
    // in order of adding.
    const APreprocessorDefinition* r = classTemplate.AddTypedParameter(type, Token(parser, "r"), parser);
    const APreprocessorDefinition* q = classTemplate.AddParameter(Token(parser, "q"), parser);
    ASSERT_EQ(classTemplate.GetParameters().size(), 3u);
    EXPECT_EQ(classTemplate.GetParameters()[0], p);
    EXPECT_EQ(classTemplate.GetParameters()[1], r);
    EXPECT_EQ(classTemplate.GetParameters()[2], q);
    EXPECT_EQ(r->GetTypeToken(), type);
    EXPECT_EQ(p->GetTypeToken(), nullptr);
    EXPECT_EQ(r->GetKind(), APreprocessorDefinition::TemplateParameter);
    EXPECT_TRUE(r->IsEmpty());

    APreprocessorDefinition macro(Token(parser, "F"), APreprocessorDefinition::Macro);
    std::vector<AToken*> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back(Token(parser, ("x" + std::to_string(i)).c_str()));
        // Parameter tokens are kept in a list apart from the template parameters above, which are
        // definitions themselves.
        macro.AddParameterToken(names.back());
    }
    EXPECT_EQ(macro.GetParameterTokens(), names);
}

TEST(APreprocessorDefinition, ExpansionReplaysAndResets) {
    AKivlangParser parser;
    APreprocessorDefinition macro(Token(parser, "M"), APreprocessorDefinition::Macro);
    for (const char* text : {"a", "b"})
        macro.AppendToken(Token(parser, text));
    APreprocessorDefinition argument(Token(parser, "x"), APreprocessorDefinition::Macro);

    APreprocessorExpansion outer(&macro, ACollectedStr::Collect("/m/a.kiv"), 3);
    APreprocessorExpansion inner(&macro, ACollectedStr::Collect("/m/a.kiv"), 3);
    outer.Start();
    EXPECT_EQ(outer.NextBodyToken()->GetText().GetView(), "a");
    // The inner replay runs to its end while the outer one has read only "a"; the outer must then
    // go on with "b".
    inner.Start();
    EXPECT_EQ(inner.NextBodyToken()->GetText().GetView(), "a") << "each replay keeps its own position";
    EXPECT_EQ(inner.NextBodyToken()->GetText().GetView(), "b");
    EXPECT_EQ(inner.NextBodyToken(), nullptr);
    EXPECT_EQ(outer.NextBodyToken()->GetText().GetView(), "b");
    EXPECT_EQ(outer.NextBodyToken(), nullptr);

    outer.Arguments().push_back(&argument);
    outer.CountArgument();
    outer.Reset();
    EXPECT_TRUE(outer.Arguments().empty());
    // After Reset the count and the line read -1, not 0, although an argument was counted and the
    // line was 3.
    EXPECT_EQ(outer.GetArgumentCount(), -1);
    EXPECT_EQ(outer.GetLine(), -1);
    EXPECT_EQ(outer.GetDefinition(), nullptr);
    EXPECT_TRUE(outer.GetFile().IsEmpty());
}
