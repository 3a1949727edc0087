/*
 * Checks when a cache of a value's dependencies reports itself out of date. A small object tree
 * supplies number and text values; one cache watches the target through a series of changes, each
 * followed by its verdict, a refresh and a second verdict. The cases build on each other, so their
 * order is part of the test.
 */
#include "Kivlang/AValueDependencyCache.h"

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"

#include "ObjectTreeTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;

namespace {

struct Model {
    std::unique_ptr<KivFolder> root = MakeRoot("R");
    // This initializer and those below use root as the parent, so root must stay declared first.
    KivFloat* target = new KivFloat(root.get(), Name("target"), OptionalSpec());
    KivFloat* a = new KivFloat(root.get(), Name("a"), OptionalSpec());
    KivString* s = new KivString(root.get(), Name("s"), OptionalSpec());
    KivFolder* folder = MakeFolder(root.get(), "F");

    Model() {
        a->GetData()->SetDimensions(std::vector<std::int32_t>{3, 2});
        s->GetData()->SetVectorSize(1);
    }
};

} // namespace

TEST(AValueDependencyCache, UpToDateUntilADependencyChanges) {
    Model m;
    AValueDependencyCache empty(m.target);
    EXPECT_TRUE(empty.IsUpToDate()); // no dependencies, no entries

    m.target->AddDependency(m.a);
    m.target->AddDependency(m.s);
    m.target->AddDependency(m.folder); // not a value: data without elements
    m.target->AddDependency(nullptr);
    AValueDependencyCache cache(m.target);
    EXPECT_FALSE(cache.IsUpToDate());
    cache.Refresh();
    EXPECT_TRUE(cache.IsUpToDate());

    struct Case {
        const char* change;
        std::function<void()> apply;
        bool changed;
    };
    // The -0.0 case rules out a comparison with ==, which would call it equal to 0.0.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"one element", [&] { m.a->SetFloatElement(1.5, 4); }, true},
        {"0 to -0", [&] { m.a->SetFloatElement(-0.0, 0); }, true},
        {"another text", [&] { m.s->SetStringAt(ACollectedStr::Collect("x"), 0); }, true},
        {"3x2 to 2x3",
         [&] {
             // 2 * 3 gives the same 6 elements as 3 * 2, so a new shape alone leaves the cache up
             // to date.
             m.a->GetData()->SetDimensions(std::vector<std::int32_t>{2, 3});
         },
         false},
        {"3 more elements", [&] { m.a->GetData()->SetVectorSize(9); }, true},
        {"another dependency", [&] { m.target->AddDependency(m.target); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        EXPECT_EQ(cache.IsUpToDate(), !c.changed);
        cache.Refresh();
        EXPECT_TRUE(cache.IsUpToDate());
    }
}
