// The remembered class tests of a walk answer as the descriptors' own is-a tests do, for the
// language's classes and for more classes than the table has slots.

#include "Kivlang/KivClassTests.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangClassTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

std::vector<const KivRuntimeClass*> LanguageClasses() {
    std::vector<const KivRuntimeClass*> classes;
    for (const KivClassAccessor& accessor : GetKivlangClassAccessors())
        classes.push_back(accessor.getter());
    return classes;
}

} // namespace

TEST(KivClassTests, AnswersAsTheDescriptorsDoInAnyOrderAndAgain) {
    const std::vector<const KivRuntimeClass*> classes = LanguageClasses();
    ASSERT_GE(classes.size(), 10u);
    const std::array<const KivRuntimeClass*, 4> wanted = {KivFolder::GetRuntimeClass(), nullptr,
                                                          KivValue::GetRuntimeClass(), classes.back()};
    KivClassTests tests{wanted[0], wanted[1], wanted[2], wanted[3]};
    std::vector<const KivRuntimeClass*> asked = classes;
    asked.insert(asked.end(), classes.begin(), classes.end());
    std::mt19937 random(64);
    std::shuffle(asked.begin(), asked.end(), random);
    bool sawFolder = false;
    bool sawValue = false;
    for (const KivRuntimeClass* runtimeClass : asked) {
        SCOPED_TRACE(runtimeClass->GetClassName());
        std::uint32_t expected = 0;
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (runtimeClass->IsDerivedFrom(wanted[i]))
                expected |= std::uint32_t{1} << i;
        EXPECT_EQ(tests.Of(runtimeClass), expected);
        sawFolder = sawFolder || (expected & 1u) != 0;
        sawValue = sawValue || (expected & 4u) != 0;
    }
    // The language has both folder and value classes: the test compared both kinds of answer.
    EXPECT_TRUE(sawFolder);
    EXPECT_TRUE(sawValue);
    EXPECT_EQ(tests.Of(nullptr), 0u);
}

// Descriptors not built are of no class but their own. Three hundred of them share the table's
// slots, so that each slot is taken over again and again between the questions.
TEST(KivClassTests, SlotsSharedByManyClassesKeepEachClassItsOwnAnswer) {
    std::vector<KivRuntimeClass> unbuilt(300);
    KivClassTests tests{&unbuilt[7], &unbuilt[150], &unbuilt[299]};
    std::vector<std::size_t> order;
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < unbuilt.size(); ++i)
            order.push_back(i);
    std::mt19937 random(20261216);
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t i : order) {
        const std::uint32_t expected = i == 7 ? 1u : i == 150 ? 2u : i == 299 ? 4u : 0u;
        ASSERT_EQ(tests.Of(&unbuilt[i]), expected) << i;
    }
}

TEST(KivClassTests, HoldsThirtyTwoClassesAndRefusesMore) {
    KivClassTests tests;
    for (std::size_t i = 0; i < KivClassTests::MaxClasses; ++i)
        tests.Add(KivFolder::GetRuntimeClass());
    EXPECT_EQ(tests.Of(KivFolder::GetRuntimeClass()), 0xFFFFFFFFu);
    EXPECT_THROW(tests.Add(KivValue::GetRuntimeClass()), std::length_error);
}
