#include "Kivlang/Parser/AToken.h"

#include "Kivlang/KivlangMessageCatalogue.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const ACollectedStr& Interned(const char* text) {
    return ACollectedStr::Collect(text);
}

CommentNode Comment(const char* text, int32_t outputPos) {
    CommentNode comment;
    comment.text = text;
    comment.outputPos = outputPos;
    return comment;
}

std::string CommentTexts(const AToken& token) {
    std::string texts;
    for (const CommentNode* comment : token.GetComments())
        texts += comment->text + "|";
    return texts;
}

} // namespace

TEST(AToken, NoTokenAndRawTokens) {
    const AToken none;
    EXPECT_EQ(none.GetKind(), static_cast<uint32_t>(-1));
    EXPECT_TRUE(none.GetText().IsEmpty());
    EXPECT_TRUE(none.GetFileName().IsEmpty());
    EXPECT_EQ(none.GetLine(), -1);
    EXPECT_EQ(none.GetColumn(), -1);
    EXPECT_EQ(none.GetOrigin(), nullptr);

    AToken token;
    token.SetIndex(7);
    token.Set(TK_IDENT, "x", Interned("main.kiv"), 12);
    EXPECT_EQ(token.GetText(), Interned("x")) << "texts are interned";
    EXPECT_EQ(token.GetIndex(), -1);
    EXPECT_EQ(token.GetLocationText(), "main.kiv ( 12 )");
    EXPECT_EQ(token.GetRootLine(), -1) << "a raw token has no origin";
    EXPECT_TRUE(token.GetRootFileName().IsEmpty());
    EXPECT_EQ(token.GetColumn(), -1) << "made without a column";

    // Columns from 1 to 65535 are kept; any other reads as none. Kinds beyond the token codes
    // read as no kind.
    const struct {
        int32_t column;
        int32_t kept;
    } columns[] = {{1, 1}, {17, 17}, {65535, 65535}, {65536, -1}, {0, -1}, {-5, -1}};
    for (const auto& c : columns) {
        token.Set(TK_IDENT, "x", Interned("main.kiv"), 12, c.column);
        EXPECT_EQ(token.GetColumn(), c.kept) << c.column;
        EXPECT_EQ(token.GetKind(), TK_IDENT);
    }
    token.Set(70000, "x", Interned("main.kiv"), 12);
    EXPECT_EQ(token.GetKind(), static_cast<uint32_t>(-1));
}

// A token made from a pooled text is the token that Set makes of the same arguments.
TEST(AToken, APooledTextMakesTheTokenThatSetMakes) {
    const struct {
        uint32_t kind;
        const char* text;
        const char* file;
        int32_t line;
        int32_t column;
    } cases[] = {
        {TK_IDENT, "x", "main.kiv", 12, -1}, {TK_INT, "12", "main.kiv", 1, 1},
        {';', ";", "other.kiv", 3, 65535},   {'=', "=", "", -1, 65536},
        {70000, "y", "main.kiv", 7, 0},      {0xFFFF, "", "main.kiv", 2, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AToken set;
        set.SetIndex(4);
        set.Set(c.kind, Interned(c.text), Interned(c.file), c.line, c.column);
        const AToken made(c.kind, Interned(c.text), Interned(c.file), c.line, c.column);
        EXPECT_EQ(made.GetKind(), set.GetKind());
        EXPECT_EQ(made.GetText(), set.GetText());
        EXPECT_EQ(made.GetFileName(), set.GetFileName());
        EXPECT_EQ(made.GetLine(), set.GetLine());
        EXPECT_EQ(made.GetColumn(), set.GetColumn());
        EXPECT_EQ(made.GetIndex(), set.GetIndex());
        EXPECT_EQ(made.GetOrigin(), set.GetOrigin());
        EXPECT_EQ(made.GetNext(), set.GetNext());
        EXPECT_EQ(made.IsEmittedAsRead(), set.IsEmittedAsRead());
        EXPECT_EQ(made.GetComments().size(), set.GetComments().size());
        EXPECT_EQ(made.GetDoubleValue(), set.GetDoubleValue());
        EXPECT_EQ(made.GetLocationText(), set.GetLocationText());
    }
}

TEST(AToken, DerivedTokensKeepTheirOrigins) {
    CommentNode doc = Comment("doc", 3);
    AToken written(TK_IDENT, "a", Interned("macros.kiv"), 3, 9);
    written.AddComment(&doc);

    AToken copy; // (b): a copy in the output
    copy.SetDerived(&written, 40);
    EXPECT_EQ(copy.GetKind(), TK_IDENT);
    EXPECT_EQ(copy.GetText(), Interned("a"));
    EXPECT_EQ(copy.GetFileName(), Interned("macros.kiv"));
    EXPECT_EQ(copy.GetLine(), 3);
    EXPECT_EQ(copy.GetColumn(), 9);
    EXPECT_EQ(copy.GetIndex(), 40);
    EXPECT_EQ(CommentTexts(copy), "doc|");

    AToken relocated; // (c): replayed at the place of a use
    relocated.SetDerived(&copy, Interned("main.kiv"), 20);
    EXPECT_EQ(relocated.GetFileName(), Interned("main.kiv"));
    EXPECT_EQ(relocated.GetLine(), 20);
    EXPECT_EQ(relocated.GetColumn(), -1) << "the use that replays it has the place";
    EXPECT_EQ(relocated.GetIndex(), -1);
    EXPECT_EQ(CommentTexts(relocated), "doc|");
    EXPECT_EQ(relocated.GetRootFileName(), Interned("macros.kiv"));
    EXPECT_EQ(relocated.GetRootLine(), 3);

    AToken made; // (a): a new kind and text at the origin's place
    made.SetDerived(TK_STRING, Interned("a"), &relocated, 41);
    EXPECT_EQ(made.GetKind(), TK_STRING);
    EXPECT_EQ(made.GetLine(), 20);
    EXPECT_EQ(made.GetColumn(), -1);
    made.SetDerived(TK_STRING, Interned("a"), &copy, 42);
    EXPECT_EQ(made.GetColumn(), 9);
    const AToken constructed(TK_STRING, "b", written);
    EXPECT_EQ(constructed.GetColumn(), 9);
    made.SetDerived(TK_STRING, Interned("a"), &relocated, 41);
    EXPECT_EQ(made.GetIndex(), 41);
    EXPECT_TRUE(made.GetComments().empty());
    EXPECT_EQ(made.GetRootLine(), 3);
}

TEST(AToken, CommentsStayOrderedByOutputPosition) {
    CommentNode c5 = Comment("five", 5);
    CommentNode c2 = Comment("two", 2);
    CommentNode c5b = Comment("five-later", 5);
    CommentNode c0 = Comment("zero", 0);
    AToken token(TK_IDENT, "x", Interned("a.kiv"), 1);
    for (const CommentNode* c : {&c5, &c2, &c5b, &c0})
        token.AddComment(c);
    token.AddComment(nullptr);
    EXPECT_EQ(CommentTexts(token), "zero|two|five|five-later|")
        << "a comment goes after those of equal position";

    CommentNode c3 = Comment("three", 3);
    AToken other(TK_IDENT, "y", Interned("a.kiv"), 1);
    other.AddComment(&c3);
    TakeComments(token, other);
    EXPECT_EQ(CommentTexts(token), "zero|two|three|five|five-later|");
    EXPECT_EQ(CommentTexts(other), "three|") << "the other token keeps its comments";
}

// A load keeps every token of the model text as long as the model: a token takes five words, its
// file a number of the process's table of file names and its few comments kept apart.
TEST(AToken, ATokenIsSmallAndItsCopiesKeepTheirOwnComments) {
    EXPECT_LE(sizeof(AToken), 40u);

    CommentNode first = Comment("first", 1), second = Comment("second", 2);
    AToken token(TK_IDENT, "a", Interned("main.kiv"), 4, 6);
    EXPECT_EQ(CommentTexts(token), "") << "no comments";
    token.AddComment(&first);
    token.SetIndex(9);
    AToken copy(token);
    AToken assigned;
    assigned = token;
    token.AddComment(&second);
    EXPECT_EQ(CommentTexts(token), "first|second|");
    for (const AToken* made : {&copy, &assigned}) {
        EXPECT_EQ(CommentTexts(*made), "first|") << "a comment added later stays with the original";
        EXPECT_EQ(made->GetText(), Interned("a"));
        EXPECT_EQ(made->GetLocationText(), "main.kiv ( 4 )");
        EXPECT_EQ(made->GetColumn(), 6);
        EXPECT_EQ(made->GetIndex(), 9);
    }
    token.ClearComments();
    EXPECT_EQ(CommentTexts(token), "");
    EXPECT_EQ(CommentTexts(copy), "first|");
    const AToken moved(std::move(copy));
    EXPECT_EQ(CommentTexts(moved), "first|");
    EXPECT_EQ(moved.GetColumn(), 6);
}

TEST(AToken, ExpectReportsAnotherText) {
    std::vector<MessageTypeGetter> getters;
    RegisterKivlangMessages(getters);
    const AToken main(TK_IDENT, "Main", Interned("/m/main.kiv"), 1);
    EXPECT_NO_THROW(main.Expect("Main"));
    const AToken model(TK_IDENT, "Model", Interned("/m/main.kiv"), 1);
    try {
        model.Expect("Main");
        FAIL() << "no message";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.ToString(),
                  "ERROR(PRS12) :   /m/main.kiv(1)  :   'Model' when 'Main' was expected\n");
    }
}

TEST(AToken, CodeNames) {
    struct Case {
        uint32_t code;
        const char* name;
    };
    for (const Case& c : {Case{TK_IDENT, "TK_IDENT"}, Case{TK_END, "TK_END"}, Case{'=', "'='"},
                          Case{TK_NEWLINE, "NEWLINE"}, Case{TK_MACRO_CALL, "TK_MACRO_CALL"}, Case{267, "?"}})
        EXPECT_STREQ(TokenCodeName(c.code), c.name) << c.code;
}

TEST(ATokenMoves, NotedTokensAndTheirOriginsMoveInPoolOrderAndTokensFromElsewhereStay) {
    // The pool: a raw token, a token derived from it, and two tokens that nothing holds; and a
    // token of another pool with one derived from it in this pool.
    AToken elsewhere(1, "far", Interned("other.kiv"), 9);
    ATokenPool pool;
    AToken& raw = pool.EmplaceBack(1, "raw", Interned("m.kiv"), 1);
    AToken& unheld = pool.EmplaceBack(1, "unheld", Interned("m.kiv"), 2);
    AToken& derived = pool.EmplaceBack(2, "derived", raw);
    AToken& fromFar = pool.EmplaceBack(2, "fromFar", elsewhere);
    pool.EmplaceBack(1, "tail", Interned("m.kiv"), 3);
    raw.SetNext(&unheld);
    const AToken never(1, "never", Interned("other.kiv"), 4);

    ATokenMoves moves(pool);
    // Noting answers the token itself and notes its origins with it.
    EXPECT_EQ(moves(&derived), &derived);
    EXPECT_EQ(moves(&fromFar), &fromFar);
    EXPECT_EQ(moves(&derived), &derived);
    EXPECT_EQ(moves(nullptr), nullptr);
    EXPECT_FALSE(moves.IsMoving());
    EXPECT_EQ(moves.MovedTo(&derived), nullptr);

    ATokenPool kept;
    moves.MoveNoted(kept);
    EXPECT_TRUE(moves.IsMoving());
    ASSERT_EQ(kept.Size(), 3u);
    const char* const keptTexts[] = {"raw", "derived", "fromFar"};
    for (std::size_t i = 0; i < kept.Size(); ++i)
        EXPECT_EQ(AToken::TextOf(&kept[i]), keptTexts[i]);
    struct Case {
        const char* name;
        const AToken* token;
        const AToken* expected;
    } const cases[] = {
        {"noted in the pool", &derived, &kept[1]},        {"noted as an origin", &raw, &kept[0]},
        {"noted from elsewhere", &elsewhere, &elsewhere}, {"in the pool, never noted", &unheld, nullptr},
        {"from elsewhere, never noted", &never, nullptr}, {"no token", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(moves.MovedTo(c.token), c.expected);
        EXPECT_EQ(moves(c.token), c.expected);
    }
    // The moved tokens read as before; their links are the holders' to pass on.
    EXPECT_EQ(kept[1].GetOrigin(), &raw);
    EXPECT_EQ(kept[1].GetLine(), 1);
    EXPECT_EQ(kept[0].GetNext(), &unheld);
}

// A pool answers every token by the order it was made, across its small first blocks and its
// large later ones, and never moves a token it made; a pool moved to another keeps its tokens
// where they are, and a pool that ends ends its tokens' comments.
TEST(ATokenPool, TokensStayWhereTheyWereMadeAndAreFoundByTheirOrder) {
    constexpr int kTokens = 5000; // blocks of 64, 128, 256, 512 and then 1024 tokens
    ATokenPool pool;
    EXPECT_TRUE(pool.Empty());
    std::vector<const AToken*> made;
    for (int i = 0; i < kTokens; ++i)
        made.push_back(&pool.EmplaceBack(TK_IDENT, std::to_string(i), Interned("m.kiv"), i + 1));
    ASSERT_EQ(pool.Size(), static_cast<std::size_t>(kTokens));
    // The first and last token of each block and its neighbours across the boundary.
    for (const int index : {0, 63, 64, 191, 192, 447, 448, 959, 960, 961, 1983, 1984, 4999}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(&pool[static_cast<std::size_t>(index)], made[static_cast<std::size_t>(index)]);
        EXPECT_EQ(AToken::TextOf(&pool[static_cast<std::size_t>(index)]), std::to_string(index));
        EXPECT_EQ(pool[static_cast<std::size_t>(index)].GetLine(), index + 1);
    }
    EXPECT_EQ(&pool.Back(), made.back());
    int visited = 0;
    pool.ForEach([&](AToken& token) {
        EXPECT_EQ(&token, made[static_cast<std::size_t>(visited)]);
        ++visited;
    });
    EXPECT_EQ(visited, kTokens);

    CommentNode doc = Comment("doc", 1);
    pool[1500].AddComment(&doc);
    ATokenPool moved(std::move(pool));
    EXPECT_TRUE(pool.Empty());
    EXPECT_EQ(&moved[1500], made[1500]) << "the tokens stay where they are";
    EXPECT_EQ(CommentTexts(moved[1500]), "doc|");
    moved.Clear();
    EXPECT_TRUE(moved.Empty());
    AToken& reborn = moved.EmplaceBack(TK_IDENT, "again", Interned("m.kiv"), 1);
    EXPECT_EQ(CommentTexts(reborn), "");
    EXPECT_EQ(&moved[0], &reborn);
}

TEST(ATokenMoves, ARunThatNeverMovesLeavesThePoolForTheNext) {
    ATokenPool pool;
    AToken& first = pool.EmplaceBack(1, "first", Interned("m.kiv"), 1);
    AToken& second = pool.EmplaceBack(1, "second", Interned("m.kiv"), 2);
    {
        ATokenMoves abandoned(pool);
        abandoned(&first);
    }
    ATokenMoves moves(pool);
    moves(&second);
    ATokenPool kept;
    moves.MoveNoted(kept);
    ASSERT_EQ(kept.Size(), 1u);
    EXPECT_EQ(AToken::TextOf(&kept[0]), "second");
    EXPECT_EQ(moves.MovedTo(&first), nullptr);
    EXPECT_EQ(moves.MovedTo(&second), &kept[0]);
}

// Comments follow a token that moves (a pool that grows, the pool of kept tokens) and end with it:
// a token made later in the same place has none, and moving over a token with comments drops
// them.
TEST(AToken, CommentsMoveWithTheirTokenAndEndWithIt) {
    CommentNode first = Comment("first", 1), second = Comment("second", 2);
    std::vector<AToken> pool;
    pool.emplace_back(TK_IDENT, "a", Interned("main.kiv"), 1);
    pool.front().AddComment(&first);
    for (int i = 0; i < 100; ++i) // the vector moves its tokens several times
        pool.emplace_back(TK_IDENT, "b", Interned("main.kiv"), 2 + i);
    EXPECT_EQ(CommentTexts(pool.front()), "first|");
    EXPECT_EQ(CommentTexts(pool.back()), "");

    alignas(AToken) unsigned char room[sizeof(AToken)];
    AToken* ended = ::new (room) AToken(TK_IDENT, "c", Interned("main.kiv"), 3);
    ended->AddComment(&second);
    ended->~AToken();
    AToken* reborn = ::new (room) AToken(TK_IDENT, "d", Interned("main.kiv"), 4);
    EXPECT_EQ(CommentTexts(*reborn), "") << "a token in the place of one that ended starts without comments";
    reborn->~AToken();

    AToken target(TK_IDENT, "e", Interned("main.kiv"), 5);
    target.AddComment(&second);
    target = std::move(pool.front());
    EXPECT_EQ(CommentTexts(target), "first|") << "the moved token's comments replace the target's";
    EXPECT_EQ(CommentTexts(pool.front()), "") << "a moved-from token has none";
    target = AToken(TK_IDENT, "f", Interned("main.kiv"), 6);
    EXPECT_EQ(CommentTexts(target), "");
}

// A token's file name comes back as it was given, whichever thread made the token and however
// many files the tokens of a run come from: tokens of several files interleaved, names shared by
// threads and names of one thread alone, an empty name, a copy and a token relocated to a file.
TEST(AToken, FileNamesComeBackFromEveryThreadAndFile) {
    constexpr int kThreads = 4, kFiles = 40, kTokens = 2000;
    auto fileName = [](int thread, int file) {
        // Even files are shared by every thread; odd ones belong to one thread.
        return file % 2 == 0 ? "shared" + std::to_string(file) + ".kiv"
                             : "t" + std::to_string(thread) + "/f" + std::to_string(file) + ".kiv";
    };
    std::vector<std::deque<AToken>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTokens; ++i) {
                const int file = (i * 7 + t) % kFiles;
                made[t].emplace_back(TK_IDENT, "x", Interned(fileName(t, file).c_str()), i + 1);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kTokens; ++i) {
            const AToken& token = made[t][static_cast<std::size_t>(i)];
            const std::string expected = fileName(t, (i * 7 + t) % kFiles);
            ASSERT_EQ(token.GetFileName().GetView(), expected) << "thread " << t << ", token " << i;
            ASSERT_EQ(token.GetLocationText(), expected + " ( " + std::to_string(i + 1) + " )");
        }

    const AToken unnamed(TK_IDENT, "y", Interned(""), 3);
    EXPECT_TRUE(unnamed.GetFileName().IsEmpty());
    EXPECT_EQ(unnamed.GetLocationText(), " ( 3 )");

    const AToken& first = made[1][0];
    const AToken copy(first);
    EXPECT_EQ(copy.GetFileName(), first.GetFileName());
    AToken relocated;
    relocated.SetDerived(&first, Interned("other.kiv"), 12);
    EXPECT_EQ(relocated.GetFileName().GetView(), "other.kiv");
    EXPECT_EQ(relocated.GetLine(), 12);
    EXPECT_EQ(relocated.GetRootFileName(), first.GetFileName()) << "the root keeps the origin's file";
    const AToken derived(TK_IDENT, "z", relocated);
    EXPECT_EQ(derived.GetFileName().GetView(), "other.kiv");
}

// Many tokens setting, copying, moving and forgetting their numbers in a random order, tokens
// ending and new ones made in their place: every token reads the number it was last given.
TEST(AToken, ValueSlotsOfManyTokensReadAsLastGiven) {
    constexpr std::size_t kTokens = 3000;
    std::vector<std::unique_ptr<AToken>> tokens;
    std::vector<std::optional<double>> given(kTokens);
    for (std::size_t i = 0; i < kTokens; ++i)
        tokens.push_back(std::make_unique<AToken>(TK_FLOAT, "1.0", Interned("m.kiv"), 1));
    std::mt19937 generator(7321);
    std::uniform_real_distribution<double> number(1.0, 2.0);
    const auto check = [&] {
        for (std::size_t i = 0; i < kTokens; ++i)
            ASSERT_EQ(tokens[i]->GetDoubleValue(), given[i].value_or(0.0)) << "token " << i;
    };
    for (int step = 0; step < 60000; ++step) {
        const std::size_t j = generator() % kTokens;
        const std::size_t k = generator() % kTokens;
        switch (generator() % 8) {
        case 0:
        case 1:
        case 2: {
            const double value = number(generator);
            tokens[j]->SetDoubleValue(value);
            given[j] = value;
            break;
        }
        case 3:
            tokens[j]->ClearValue();
            given[j].reset();
            break;
        case 4:
            *tokens[j] = *tokens[k];
            given[j] = given[k];
            break;
        case 5:
            if (j == k)
                break;
            *tokens[j] = std::move(*tokens[k]);
            given[j] = given[k];
            given[k].reset();
            break;
        case 6:
            // The new token may stand where the old one stood.
            tokens[j].reset();
            tokens[j] = std::make_unique<AToken>(TK_FLOAT, "1.0", Interned("m.kiv"), 1);
            given[j].reset();
            break;
        default:
            tokens[j] = std::make_unique<AToken>(*tokens[k]);
            given[j] = given[k];
            break;
        }
        if (step % 5000 == 0)
            check();
    }
    check();
}

// A literal's number stands beside the token: a copy keeps its own, a moved token takes it along,
// a token that ends forgets it, and a token without one reads 0.
TEST(AToken, ValueSlotsFollowCopiesAndMovesAndEndWithTheirTokens) {
    AToken none(TK_INT, "7", Interned("m.kiv"), 1);
    EXPECT_EQ(none.GetIntValue(), 0);
    EXPECT_EQ(none.GetDoubleValue(), 0.0);
    EXPECT_EQ(none.GetPointerValue(), nullptr);

    AToken number(TK_FLOAT, "2.5", Interned("m.kiv"), 1);
    number.SetDoubleValue(2.5);
    AToken copy(number);
    AToken assigned;
    assigned = number;
    number.SetDoubleValue(-1.0);
    EXPECT_EQ(copy.GetDoubleValue(), 2.5) << "a copy keeps the value it was made with";
    EXPECT_EQ(assigned.GetDoubleValue(), 2.5);
    EXPECT_EQ(number.GetDoubleValue(), -1.0);

    AToken moved(std::move(copy));
    EXPECT_EQ(moved.GetDoubleValue(), 2.5);
    EXPECT_EQ(copy.GetDoubleValue(), 0.0) << "the moved-from token has no slot left";
    assigned = none;
    EXPECT_EQ(assigned.GetDoubleValue(), 0.0) << "a copy of a token without a slot has none";
    moved.ClearValue();
    EXPECT_EQ(moved.GetDoubleValue(), 0.0);

    // A token made where an ended one with a value stood reads 0.
    alignas(AToken) unsigned char room[sizeof(AToken)];
    auto* first = ::new (room) AToken(TK_INT, "3", Interned("m.kiv"), 1);
    first->SetIntValue(3);
    EXPECT_EQ(first->GetIntValue(), 3);
    first->~AToken();
    auto* second = ::new (room) AToken(TK_INT, "4", Interned("m.kiv"), 1);
    EXPECT_EQ(second->GetIntValue(), 0);
    second->~AToken();
}

// The tokens kept after the parse read as before once the parse's pool is gone: text, kind, file,
// line, origin chain and comments; the numbers of literals, which served the parse alone, are not
// kept.
TEST(ATokenMoves, KeptTokensReadAsBeforeAfterThePoolIsGone) {
    CommentNode doc = Comment("doc", 2);
    ATokenPool kept;
    {
        ATokenPool pool;
        AToken& written = pool.EmplaceBack(TK_INT, "12", Interned("lib.kiv"), 5);
        written.AddComment(&doc);
        AToken& copy = pool.EmplaceBack();
        copy.SetDerived(&written, 3);
        copy.SetIntValue(12);
        pool.EmplaceBack(TK_IDENT, "unheld", Interned("m.kiv"), 6);
        ATokenMoves moves(pool);
        moves(&copy);
        moves.MoveNoted(kept);
        kept.ForEach([&moves](AToken& token) { token.SetOrigin(moves(token.GetOrigin())); });
        EXPECT_EQ(pool[1].GetIntValue(), 0) << "the old place holds no value either";
    }
    ASSERT_EQ(kept.Size(), 2u);
    const AToken& copy = kept[1];
    EXPECT_EQ(copy.GetKind(), TK_INT);
    EXPECT_EQ(AToken::TextOf(&copy), "12");
    EXPECT_EQ(copy.GetLocationText(), "lib.kiv ( 5 )");
    EXPECT_EQ(copy.GetIndex(), 3);
    EXPECT_EQ(copy.GetOrigin(), &kept[0]);
    EXPECT_EQ(copy.GetRootFileName(), Interned("lib.kiv"));
    EXPECT_EQ(copy.GetRootLine(), 5);
    EXPECT_EQ(CommentTexts(copy), "doc|");
    EXPECT_EQ(CommentTexts(kept[0]), "doc|");
    EXPECT_EQ(copy.GetIntValue(), 0);
}
