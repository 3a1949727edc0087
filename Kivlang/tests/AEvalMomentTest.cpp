// Names of evaluation moments and their groups as the global folders print them.

#include "Kivlang/AEvalMoment.h"

#include <gtest/gtest.h>
#include <sstream>

TEST(AEvalMomentTest, FullNamesAndPrintedLines) {
    AEvalMomentGroup product("Kivano", {});
    AEvalMomentGroup model("Model", {6, 7, 8}, &product);
    AEvalMoment position("Position", {6}, &model);
    AEvalMoment constants("Const", {2});
    AEvalMoment unnamedParent("Time", {5}, &constants);
    // Naming model as the parent only feeds FullName; this call puts position among the members
    // that model prints.
    model.AddMember(&position);

    EXPECT_EQ(product.FullName(), "Kivano");
    EXPECT_EQ(model.FullName(), "Kivano.Model");
    EXPECT_EQ(position.FullName(), "Kivano.Model.Position");
    EXPECT_EQ(unnamedParent.FullName(), "Const.Time");
    // An empty name above adds no leading dot: belowEmpty's full name is "Runtime", not
    // ".Runtime".
    AEvalMoment root("", {});
    AEvalMoment belowEmpty("Runtime", {13}, &root);
    EXPECT_EQ(belowEmpty.FullName(), "Runtime");

    std::ostringstream out;
    model.Print(out);
    EXPECT_EQ(out.str(), "Kivano.Model[6.7.8]\nKivano.Model.Position[6]\n");
    std::ostringstream empty;
    // Only one line comes out, because model names product as its parent but was never added to it
    // with AddMember.
    product.Print(empty);
    EXPECT_EQ(empty.str(), "Kivano[]\n");
}
