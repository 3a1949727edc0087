/*
 * Checks values through their public calls: the text they write and read, the shapes they are
 * built with, what an assignment changes besides the elements, and which value their data names as
 * owner. Each test makes its own root and builds its values under it, so the tests don't depend on
 * each other. A shape comes either from a size list given to the constructor or from the declared
 * class itself. The assignment and declaration tests step through tables of cases, and the
 * assignment table works on the same two values throughout, so its order counts.
 */
#include "Kivlang/KivValueTemplate.h"

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"

#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;
using namespace valuetest;

TEST(KivValueTemplate, MatrixOfTwoByThreeWritesAndReadsItsBraceText) {
    auto root = MakeRoot("R");
    // The list ends at -2, which is not a size: 2 and 3 give rank 2 and 6 elements.
    const std::int32_t sizes[] = {2, 3, -2};
    KivFloat m(root.get(), Name("m"), OptionalSpec(), sizes);
    AFloatData& data = m.Data();
    EXPECT_EQ(data.GetRank(), 2);
    EXPECT_EQ(data.GetCount(), 6);
    EXPECT_EQ(data.GetDimensions()->GetStrides()[0], 3);
    EXPECT_EQ(data.GetDimensions()->GetStrides()[1], 1);
    // Each element holds its flat index plus one, so the text shows the storage order. With
    // strides 3 and 1, (1, 2) lies at 1 * 3 + 2 = 5 and holds 6, the last number written.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            m.SetFloatElement(1 + data.FlatIndex(i, j), data.FlatIndex(i, j));
    EXPECT_EQ(data.FlatIndex(1, 2), 5);
    const std::string text = data.ValueText();
    EXPECT_EQ(text, "{{1, 2, 3}, {4, 5, 6}}");

    // Read back element by element from the element texts of the brace text.
    KivFloat copy(root.get(), Name("copy"), OptionalSpec(), sizes);
    EXPECT_EQ(ReadElementTexts(m, copy), 6);
    EXPECT_TRUE(copy.Data().IsEqual(data));
    EXPECT_EQ(copy.Data().ValueText(), text);
}

TEST(KivValueTemplate, ConstructionWithAndWithoutSizeList) {
    auto root = MakeRoot("R");
    // Without a size list the value has neither a shape nor elements, but its data already knows
    // its owner.
    KivFloat unshaped(root.get(), Name("u"), OptionalSpec());
    EXPECT_EQ(unshaped.GetData()->GetRank(), 0);
    EXPECT_EQ(unshaped.GetData()->GetCount(), 0);
    EXPECT_EQ(unshaped.GetData()->GetDimensions(), ADimensions::Undefined());
    EXPECT_EQ(unshaped.GetDeclaredShape(), ADimensions::Undefined());
    EXPECT_EQ(unshaped.GetData()->GetOwner(), &unshaped);

    const std::int32_t three[] = {3, -2};
    KivFloat v(root.get(), Name("v"), OptionalSpec(), three);
    EXPECT_EQ(v.GetData()->GetCount(), 3);
    EXPECT_EQ(v.GetData()->ValueText(), "{0, 0, 0}");
    EXPECT_EQ(v.GetDeclaredShape(), v.GetData()->GetDimensions());
    EXPECT_EQ(std::string(v.GetData()->GetTypeName()), "KivFloat");
}

TEST(KivValueTemplate, AssignFromTextReplacesAnElementOrLeavesTheValueAlone) {
    auto root = MakeRoot("R");
    const std::int32_t three[] = {3, -2};
    KivFloat v(root.get(), Name("v"), OptionalSpec(), three);
    KivInt n(root.get(), Name("n"), OptionalSpec(), three);
    // The expression reads nothing and computes nothing. Only its address matters, to tell whether
    // an assignment dropped it.
    TestExpression expression(
        &v, {}, [](KivValue&) {}, "0");

    struct Case {
        KivValue* value;
        const char* text;
        int index;
        int answer;
        const char* after;
    };
    // The texts after each case build on the cases before: the 2.5 stored first must survive the
    // three refusals that follow. "12abc" is refused although it starts with a number, index 3 is
    // one past the last of three elements, and an integer value does not take "2.5".
    const Case cases[] = {
        {&v, "2.5", 1, 1, "{0, 2.5, 0}"},   {&v, "abc", 0, 0, "{0, 2.5, 0}"},
        {&v, "12abc", 0, 0, "{0, 2.5, 0}"}, {&v, "1", 3, 0, "{0, 2.5, 0}"},
        {&n, "-7", 2, 1, "{0, 0, -7}"},     {&n, "2.5", 0, 0, "{0, 0, -7}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both settings are renewed for each case, because an accepted assignment clears the
        // expression and changes the state. Otherwise "abc", coming after the accepted "2.5",
        // would find no expression left to keep.
        c.value->SetDefiningExpression(&expression);
        c.value->SetAssignmentState(0);
        // The last argument is the state the value takes when the text is accepted; a refusal
        // leaves it at 0.
        EXPECT_EQ(c.value->AssignFromText(c.text, c.index, 3), c.answer);
        EXPECT_EQ(c.value->GetData()->ValueText(), c.after);
        EXPECT_EQ(c.value->GetDefiningExpression(), c.answer == 1 ? nullptr : &expression);
        EXPECT_EQ(c.value->GetAssignmentState(), c.answer == 1 ? 3 : 0);
    }

    KivStringVar s(root.get(), Name("s"), OptionalSpec());
    EXPECT_EQ(s.AssignFromText("say \"hi\"", 0, 1), 1);
    EXPECT_TRUE(s.GetStringAt(0) == ACollectedStr::Collect("say \"hi\""));
    EXPECT_EQ(s.GetStringAt(0).GetString(), ACollectedStr::Collect("say \"hi\"").GetString()); // interned
    s.SetStringAt(ACollectedStr::Collect("x"), 0);
    EXPECT_EQ(s.GetData()->ValueText(), "\"x\"");

    KivString free(root.get(), Name("free"), OptionalSpec());
    free.SetStringValue(ACollectedStr::Collect("scalar"));
    // A scalar has rank 0 like a value without a shape, so only the count tells them apart: 1
    // here, 0 there.
    EXPECT_EQ(free.GetData()->GetCount(), 1);
    EXPECT_EQ(free.GetData()->GetRank(), 0);
    // With false as the second argument the text comes without the quotes that the default call
    // puts around "x" above.
    EXPECT_EQ(free.GetData()->ValueText(nullptr, false), "scalar");
}

TEST(KivValueTemplate, DeclarationTypesFixTheirShapes) {
    auto root = MakeRoot("R");
    struct Case {
        KivRuntimeClassGetter descriptorOf;
        const char* parent;
        int count;         // elements right after construction
        const char* shape; // the declared shape
    };
    // An open size, written "[ ]", leaves the value without elements until it is sized, while
    // fixed sizes make them at once: "[3][3]" gives 9. An empty shape text is a scalar with one
    // element, unlike "[Undefined]", which has none.
    const Case cases[] = {
        {&KivFloatVar::GetRuntimeClass, "KivFloat", 1, ""},
        {&KivVar::GetRuntimeClass, "KivFloatVar", 1, ""},
        {&KivVector::GetRuntimeClass, "KivFloat", 0, "[ ]"},
        {&KivMatrix::GetRuntimeClass, "KivFloat", 0, "[ ][ ]"},
        {&KivVec3::GetRuntimeClass, "KivFloat", 3, "[3]"},
        {&KivVec4::GetRuntimeClass, "KivFloat", 4, "[4]"},
        {&KivMat33::GetRuntimeClass, "KivFloat", 9, "[3][3]"},
        {&KivIntVar::GetRuntimeClass, "KivInt", 1, ""},
        {&KivIntArray::GetRuntimeClass, "KivInt", 0, "[ ]"},
        {&KivIntArray2::GetRuntimeClass, "KivInt", 0, "[ ][ ]"},
        {&KivStringVar::GetRuntimeClass, "KivString", 1, ""},
        {&KivStringArray::GetRuntimeClass, "KivString", 0, "[ ]"},
        {&KivStringVector::GetRuntimeClass, "KivString", 0, "[ ]"},
        {&KivFloat::GetRuntimeClass, "KivValue", 0, "[Undefined]"},
    };
    for (const Case& c : cases) {
        const KivRuntimeClass* descriptor = c.descriptorOf();
        SCOPED_TRACE(descriptor->GetClassName());
        EXPECT_EQ(descriptor->GetBaseClass()->GetClassName(), c.parent);
        KivObject* object =
            descriptor->CreateObject(root.get(), Name(descriptor->GetClassName().c_str()), OptionalSpec());
        // A failed ASSERT leaves the whole test, so a null is never used below, but the remaining
        // cases are not run either.
        ASSERT_NE(object, nullptr);
        auto* value = KivValue::DynamicCast(object);
        ASSERT_NE(value, nullptr);
        // The stamp must name the exact class asked for, not a base: KivVar may not answer
        // KivFloatVar.
        EXPECT_EQ(value->GetStampedRuntimeClass(), descriptor);
        EXPECT_EQ(value->GetData()->GetCount(), c.count);
        EXPECT_EQ(value->GetDeclaredShape()->ToString(), c.shape);
        EXPECT_EQ(value->GetMemberSpec(), OptionalSpec()); // the declaration's spec, unchanged
        EXPECT_EQ(value->GetData()->GetOwner(), value);
    }
    EXPECT_TRUE(KivVar::GetRuntimeClass()->IsDerivedFrom(KivFloatVar::GetRuntimeClass()));
    // The two string classes have the same parent and the same shape, yet neither is derived from
    // the other.
    EXPECT_FALSE(KivStringArray::GetRuntimeClass()->IsDerivedFrom(KivStringVector::GetRuntimeClass()));
    EXPECT_FALSE(KivStringVector::GetRuntimeClass()->IsDerivedFrom(KivStringArray::GetRuntimeClass()));

    KivIntVar* member = KivIntVar::CreateMember(root.get(), "count", InitDemand::Denied, EvalMoment::TimeVar);
    EXPECT_EQ(member->GetOwner(), root.get());
    EXPECT_EQ(member->GetStampedRuntimeClass(), KivIntVar::GetRuntimeClass());
    // No access level was passed to CreateMember, so Normal is what it fills in.
    EXPECT_EQ(member->GetMemberSpec(),
              MemberSpec(InitDemand::Denied, EvalMoment::TimeVar, AccessLevel::Normal));
    EXPECT_EQ(member->GetData()->GetCount(), 1);
}

namespace {
// A value that is the second base of its class, so that the value lies inside the object at an
// offset of its own.
struct OtherBase {
    virtual ~OtherBase() = default;
    // The array takes up room ahead of the value, which keeps the two bases from starting at the
    // same address.
    double filler[3] = {1, 2, 3};
};
class ValueAfterOtherBase : public OtherBase, public KivFloat {
public:
    using KivFloat::KivFloat;
};
} // namespace

// The data inside a value answers that value as its owner, whatever the element type and wherever
// the value lies in its object; free-standing data made from it answers none.
TEST(KivValueTemplate, DataNamesTheValueItLivesIn) {
    auto root = MakeRoot("R");
    KivFloat real(root.get(), Name("real"), OptionalSpec());
    KivInt integer(root.get(), Name("integer"), OptionalSpec());
    KivString text(root.get(), Name("text"), OptionalSpec());
    KivEnum state(root.get(), Name("state"), OptionalSpec());
    KivObjectPtr pointer(root.get(), Name("pointer"), OptionalSpec());
    KivFile file(root.get(), Name("file"), OptionalSpec());
    ValueAfterOtherBase second(root.get(), Name("second"), OptionalSpec());
    // Both sides are cast to void* because comparing the typed pointers would first convert one to
    // the other's base and find them equal. Without a real offset the case of the second base
    // would prove nothing, hence the ASSERT.
    ASSERT_NE(static_cast<void*>(static_cast<KivValue*>(&second)), static_cast<void*>(&second));

    // Storing &second here converts it to its KivValue part, the address that its data has to
    // answer as owner.
    const KivValue* const values[] = {&real, &integer, &text, &state, &pointer, &file, &second};
    for (const KivValue* value : values) {
        SCOPED_TRACE(value->GetName().GetString());
        ASSERT_NE(value->GetData(), nullptr);
        EXPECT_EQ(value->GetData()->GetOwner(), value);
        EXPECT_EQ(value->NewDataCopy()->GetOwner(), nullptr);
        EXPECT_EQ(value->GetData()->NewEmpty()->GetOwner(), nullptr);
    }
    // The value's own answer reads through its data at the value's place.
    second.SetFloatElement(0.0, 0);
    EXPECT_EQ(second.Data().GetOwner(), static_cast<KivValue*>(&second));
}
