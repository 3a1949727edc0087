/*
 * Checks that each constant in a table of names holds its expected text, and that interning the
 * same text again leads back to the constant's own pool entry.
 */
#include "KivModelLib/input/BVHNames.h"
#include "core/ACollectedStr.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Each pair holds a constant's address and the literal expected of it. The loop compares the view
// with the literal first, then the constant with the pool's entry.
TEST(BVHNames, NamesArePooledUnderTheirTexts) {
    const std::vector<std::pair<const ACollectedStr*, const char*>> names = {
        {&bvhnames::OFFSET, "OFFSET"},
        {&bvhnames::CHANNELS, "CHANNELS"},
        {&bvhnames::Motion, "Motion"},
        {&bvhnames::ProcessedMotion, "ProcessedMotion"},
        {&bvhnames::FilteredMotion, "FilteredMotion"},
        {&bvhnames::MotionFunction, "MotionFunction"},
        {&bvhnames::Seg, "Seg"},
        {&bvhnames::Drw, "Drw"},
        {&bvhnames::Linear, "Linear"},
        {&bvhnames::Orientation, "Orientation"},
        {&bvhnames::Constraints, "Constraints"},
        {&bvhnames::DOF, "DOF"},
        {&bvhnames::Driver, "Driver"},
        {&bvhnames::TEMP, "TEMP"},
        {&bvhnames::TMPDATA, "TMPDATA"},
        {&bvhnames::TMPDATAFILTERED, "TMPDATAFILTERED"},
    };
    for (const auto& [name, text] : names) {
        EXPECT_EQ(name->GetView(), text);
        // Interning the text again gives the same pooled entry.
        EXPECT_EQ(*name, ACollectedStr::Collect(text)) << text;
        // The entry's own string is compared as well.
        EXPECT_EQ(name->GetString(), ACollectedStr::Collect(text).GetString()) << text;
    }
}
