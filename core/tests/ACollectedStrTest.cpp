#include "core/ACollectedStr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

TEST(ACollectedStr, EqualTextsShareOnePooledHandle) {
    const ACollectedStr& main1 = ACollectedStr::Collect("Main");
    const std::string other = "Main"; // a different buffer with the same bytes
    const ACollectedStr& main2 = ACollectedStr::Collect(other.c_str());
    EXPECT_EQ(&main1, &main2);
    EXPECT_EQ(main1.GetString(), main2.GetString());
    EXPECT_EQ(main1.GetCanonical(), &main1);
    EXPECT_EQ(main1, main2);
    EXPECT_STREQ(main1.GetString(), "Main");
    EXPECT_EQ(main1.GetLength(), 4u);

    // The key is the exact bytes: no case folding, no trimming, prefixes are other texts.
    for (const char* different : {"main", "MAIN", "Main ", "Mai", "Main\t"}) {
        const ACollectedStr& handle = ACollectedStr::Collect(different);
        EXPECT_NE(&handle, &main1) << different;
        EXPECT_FALSE(handle == main1) << different;
        EXPECT_EQ(handle.GetView(), different);
    }

    // A view that is not zero-terminated interns only its own bytes.
    const std::string_view part = std::string_view("MainFolder").substr(0, 4);
    EXPECT_EQ(&ACollectedStr::Collect(part), &main1);
}

TEST(ACollectedStr, NullEmptyAndDefaultAreTheEmptyText) {
    const ACollectedStr& fromNull = ACollectedStr::Collect(static_cast<const char*>(nullptr));
    const ACollectedStr& fromEmpty = ACollectedStr::Collect("");
    EXPECT_EQ(&fromNull, &fromEmpty);
    EXPECT_EQ(ACollectedStr::Empty(), fromEmpty);
    EXPECT_EQ(ACollectedStr(), fromEmpty);
    EXPECT_TRUE(ACollectedStr().IsEmpty());
    EXPECT_STREQ(fromNull.GetString(), "");
    EXPECT_EQ(ACollectedStr::Collect(std::string_view()), fromEmpty);
    EXPECT_FALSE(ACollectedStr::Collect("x").IsEmpty());
}

TEST(ACollectedStr, CopiesCarryEntryAndBindingButNeverTouchThePool) {
    const ACollectedStr& pooled = ACollectedStr::Collect("Seg1");
    ACollectedStr resolved = pooled;
    resolved.SetBindingKind(5);
    resolved.SetBindingIndex(-1);

    const ACollectedStr copy = resolved;
    EXPECT_EQ(copy, pooled);
    EXPECT_EQ(copy.GetCanonical(), &pooled);
    EXPECT_EQ(copy.GetString(), pooled.GetString());
    EXPECT_EQ(copy.GetBindingKind(), 5u);
    EXPECT_EQ(copy.GetBindingIndex(), -1);

    ACollectedStr assigned = ACollectedStr::Collect("other");
    assigned = resolved;
    EXPECT_EQ(assigned, pooled);
    EXPECT_EQ(assigned.GetBindingKind(), 5u);
    EXPECT_EQ(assigned.GetBindingIndex(), -1);

    // Interning never sets the binding, and a holder's binding stays in its own copy.
    EXPECT_EQ(pooled.GetBindingKind(), 0u);
    EXPECT_EQ(pooled.GetBindingIndex(), 0);
    EXPECT_EQ(ACollectedStr::Collect("Seg1").GetBindingKind(), 0u);
}

TEST(ACollectedStr, ServesAsHashKeyAndPrintsItsText) {
    std::unordered_set<ACollectedStr> names;
    names.insert(ACollectedStr::Collect("a"));
    names.insert(ACollectedStr(ACollectedStr::Collect(std::string("a"))));
    names.insert(ACollectedStr::Collect("b"));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count(ACollectedStr::Collect("b")), 1u);

    std::ostringstream out;
    out << ACollectedStr::Collect("Main") << '.' << ACollectedStr::Collect("Model");
    EXPECT_EQ(out.str(), "Main.Model");
}

TEST(ACollectedStr, TwoThreadsCollectingTheSameNewTextsGetOneHandleEach) {
    // Both threads start together and intern the same fresh texts in opposite orders, so the
    // first insertion of many texts races with a lookup or insertion in the other thread.
    constexpr int count = 2000;
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back("ThreadRaceName_" + std::to_string(i));

    std::vector<const ACollectedStr*> forward(count), backward(count);
    std::latch start(2);
    std::thread first([&] {
        start.arrive_and_wait();
        for (int i = 0; i < count; ++i)
            forward[i] = &ACollectedStr::Collect(texts[i].c_str());
    });
    std::thread second([&] {
        start.arrive_and_wait();
        for (int i = count - 1; i >= 0; --i)
            backward[i] = &ACollectedStr::Collect(std::string(texts[i]).c_str());
    });
    first.join();
    second.join();

    std::unordered_set<const ACollectedStr*> distinct;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(forward[i], backward[i]) << texts[i];
        EXPECT_EQ(forward[i]->GetView(), texts[i]);
        distinct.insert(forward[i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(count));
}

TEST(ACollectedStr, WideFormDecodesReferencesAndIsSharedByCopies) {
    struct WideCase {
        const char* text;
        const char16_t* wide; // null: the text has no wide form
    };
    const WideCase cases[] = {
        {"Main", u"Main"},       {"", u""},         {"&#65;", u"A"},       {"a&#946;b", u"a\u03B2b"},
        {"\xC3\xA9", u"\u00E9"}, {"&#65", nullptr}, {"&#65536;", nullptr},
    };
    for (const WideCase& c : cases) {
        const ACollectedStr& pooled = ACollectedStr::Collect(c.text);
        const ACollectedStr copy = pooled;
        const std::u16string* wide = copy.GetWide();
        if (c.wide == nullptr) {
            EXPECT_EQ(wide, nullptr) << c.text;
            EXPECT_EQ(pooled.GetWide(), nullptr) << c.text; // asked again, still rejected
            continue;
        }
        ASSERT_NE(wide, nullptr) << c.text;
        EXPECT_EQ(*wide, c.wide) << c.text;
        EXPECT_EQ(pooled.GetWide(), wide) << c.text; // one cached form for every handle
    }
}

TEST(ACollectedStr, TwoThreadsAskingForAWideFormGetTheSameOne) {
    constexpr int count = 500;
    std::vector<const ACollectedStr*> names;
    for (int i = 0; i < count; ++i)
        names.push_back(&ACollectedStr::Collect(("WideRace&#946;" + std::to_string(i)).c_str()));

    std::vector<const std::u16string*> first(count), second(count);
    std::latch start(2);
    std::thread a([&] {
        start.arrive_and_wait();
        for (int i = 0; i < count; ++i)
            first[i] = names[i]->GetWide();
    });
    std::thread b([&] {
        start.arrive_and_wait();
        for (int i = count - 1; i >= 0; --i)
            second[i] = ACollectedStr(*names[i]).GetWide();
    });
    a.join();
    b.join();
    for (int i = 0; i < count; ++i) {
        ASSERT_NE(first[i], nullptr);
        EXPECT_EQ(first[i], second[i]);
        const std::string digits = std::to_string(i);
        EXPECT_EQ(*first[i], u"WideRace\u03B2" + std::u16string(digits.begin(), digits.end()));
    }
}

// One buffer rewritten between collects (a name read into the same place over and over), with
// many more distinct texts than any short table of recent handles holds: each collect answers the
// pooled handle of the bytes the buffer holds at that moment, and equal texts the same handle.
TEST(ACollectedStr, ABufferRewrittenBetweenCollectsGetsTheHandleOfItsCurrentText) {
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i)
        texts.push_back("Seg" + std::to_string(i % 700) + (i % 3 == 0 ? "" : ".r"));
    std::vector<const ACollectedStr*> first;
    for (const std::string& text : texts)
        first.push_back(&ACollectedStr::Collect(std::string(text)));
    char buffer[32] = {};
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::size_t k = round == 0 ? i : texts.size() - 1 - i;
            std::snprintf(buffer, sizeof buffer, "%s", texts[k].c_str());
            const ACollectedStr& handle = ACollectedStr::Collect(buffer);
            ASSERT_EQ(&handle, first[k]) << texts[k];
            ASSERT_EQ(handle.GetView(), texts[k]);
        }
    }
    // Texts that differ in one byte, or only in length, stay apart.
    EXPECT_NE(&ACollectedStr::Collect("Seg12"), &ACollectedStr::Collect("Seg21"));
    EXPECT_NE(&ACollectedStr::Collect("Seg1"), &ACollectedStr::Collect("Seg1 "));
    EXPECT_EQ(ACollectedStr::Collect(std::string_view("Seg1 ", 4)).GetView(), "Seg1");
}

// Every pooled entry has a number that finds its handle again, for all the texts a model brings,
// beyond the first block of handles too; new texts are numbered in the order they come, and a
// copy answers the number of its entry.
TEST(ACollectedStr, NumbersFindThePooledHandleAgain) {
    std::vector<const ACollectedStr*> handles;
    for (int i = 0; i < 2500; ++i)
        handles.push_back(&ACollectedStr::Collect("number test text " + std::to_string(i)));
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const ACollectedStr& handle = *handles[i];
        EXPECT_EQ(&ACollectedStr::FromNumber(handle.GetNumber()), &handle) << i;
        if (i > 0) {
            EXPECT_EQ(handle.GetNumber(), handles[i - 1]->GetNumber() + 1) << i;
        }
    }
    ACollectedStr copy = *handles[1234];
    copy.SetBindingKind(5);
    EXPECT_EQ(copy.GetNumber(), handles[1234]->GetNumber());
    EXPECT_EQ(&ACollectedStr::FromNumber(copy.GetNumber()), handles[1234]);
    EXPECT_EQ(ACollectedStr::FromNumber(ACollectedStr::Empty().GetNumber()).GetView(), "");
    // Collecting a text again answers the same number.
    EXPECT_EQ(ACollectedStr::Collect(std::string("number test text 7")).GetNumber(), handles[7]->GetNumber());
}
