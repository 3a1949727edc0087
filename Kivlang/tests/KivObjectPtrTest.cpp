/*
 * Checks object pointers, which keep their targets as elements of an AObjectPtrData, each with an
 * object and a scope. Targets are set directly through Data() or by name through AssignFromText,
 * and Update() then checks them against the allowed classes before it informs the owner. Name
 * lookup depends on the model root, the pointer's own tree and the global root, so the tests set
 * these up explicitly. The rest covers equality, the defaults of the declaration types and the
 * sharing of allowed-class lists between pointers.
 */
#include "Kivlang/KivObjectPtr.h"

#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AObjectPtrData.h"

#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;
using namespace valuetest;

namespace {

// Main { Model { Seg (a TestSeg), Sub (a TestSubSeg), Frame (a TestFrame) } }, named as the
// model root for the test.
struct PointerModel {
    // The order of these members matters: they are initialised from top to bottom, scope and model
    // read main, and the three folders need model as their owner. Destruction runs backwards, so
    // scope ends while main still exists.
    std::unique_ptr<KivFolder> main = MakeRoot("Main");
    ModelRootScope scope{main.get()};
    KivFolder* model = MakeFolder(main.get(), "Model");
    KivFolder* seg = new TestSeg(model, Name("Seg"), OptionalSpec());
    KivFolder* sub = new TestSubSeg(model, Name("Sub"), OptionalSpec());
    KivFolder* frame = new TestFrame(model, Name("Frame"), OptionalSpec());
};

} // namespace

TEST(KivObjectPtr, RestrictedPointerReportsTargetsOfOtherClasses) {
    PointerModel m;
    KivObjectPtrArray pointer(m.model, Name("p"), OptionalSpec());
    // Every case below fills all three elements, so no target is left over from the case before.
    pointer.GetData()->SetVectorSize(3);
    struct Owner {
        int updates = 0;
        void Update() { ++updates; }
    } owner;
    // The callback only counts, which shows whether Update() got past the class check.
    pointer.SetUpdateFunction(&owner, &Owner::Update);

    struct Case {
        std::vector<const KivRuntimeClass*> allowed;
        std::vector<KivObject*> targets;
        const char* message; // empty: accepted
    };
    // The second row is the one refusal: Seg is accepted, but Frame is a TestFrame and only
    // TestSeg is allowed. The third row allows both classes, and Sub passes there as a class
    // derived from TestSeg.
    const Case cases[] = {
        {{TestSeg::GetRuntimeClass()}, {m.seg, m.sub, nullptr}, ""}, // a derived class passes
        {{TestSeg::GetRuntimeClass()}, {m.seg, m.frame, nullptr}, "OBJ8"},
        {{TestFrame::GetRuntimeClass(), TestSeg::GetRuntimeClass()}, {m.frame, m.sub, m.seg}, ""},
        {{}, {m.frame, m.seg, m.model}, ""},                               // no restriction
        {{TestFrame::GetRuntimeClass()}, {nullptr, nullptr, nullptr}, ""}, // no target is never reported
    };
    for (const Case& c : cases) {
        pointer.SetAllowedClasses(c.allowed);
        for (int i = 0; i < 3; ++i)
            pointer.Data()[i] = {c.targets[static_cast<std::size_t>(i)], nullptr};
        // The counter runs on through all cases, so each compares with its value just before. It
        // goes from 0 to 1 in the first case, stays at 1 in the second, where the message stops
        // the callback, and reaches 2 in the third.
        const int before = owner.updates;
        const Raised raised = RaisedMessage([&] { pointer.Update(); });
        EXPECT_EQ(raised.name, c.message);
        EXPECT_EQ(owner.updates, before + (raised.name.empty() ? 1 : 0));
        if (!raised.name.empty()) {
            // This text names Frame and TestSeg, so it fits only the one refused case above; a
            // further refused case with other objects would need its own text.
            EXPECT_EQ(raised.text,
                      "ERROR(OBJ8) :     :   'p'  :  Type restricted object-pointer has been linked with "
                      "object 'Frame' of unacceptable class 'TestFrame'\n  Allowed classes are: "
                      "'TestSeg'\n");
        }
    }
}

TEST(KivObjectPtr, ElementTextIsTheCompleteNameAndReadsBack) {
    PointerModel m;
    KivObjectPtrArray pointer(m.model, Name("p"), OptionalSpec());
    pointer.GetData()->SetVectorSize(2);
    pointer.Data()[0] = {m.seg, nullptr};
    // Element 1 has no target and contributes an empty text, but its separator stays, so the
    // number of elements can still be seen.
    EXPECT_EQ(pointer.GetData()->ValueText(), "{Main.Model.Seg, }");
    EXPECT_EQ(pointer.GetObjectAt(0), m.seg);
    EXPECT_EQ(pointer.GetObjectAt(1), nullptr);
    // The vector has two elements, so index 2 lies past the end; the answer is null, not an error.
    EXPECT_EQ(pointer.GetObjectAt(2), nullptr);

    struct Case {
        const char* text;
        int answer;
        KivObject* after; // element 1 afterwards
    };
    // The rows build on each other, since a refused text must leave the target of the row before.
    // Frame is set first and survives "Main.Model.Nothing"; likewise "Model.Seg.x" leaves Main in
    // place. Moving a row changes what its neighbours have to expect.
    const Case cases[] = {
        {"Main.Model.Frame", 1, m.frame},
        {"Main.Model.Nothing", 0, m.frame}, // an unknown name is refused and changes nothing
        {"Sub", 1, m.sub},                  // seen from the folder that owns the pointer
        {"Main", 1, m.main.get()},
        {"Model.Seg.x", 0, m.main.get()},
        {"", 1, nullptr}, // the empty text is the null pointer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The answer is 1 when the text was taken and 0 when it was refused. The first number
        // after the text is the element to set.
        EXPECT_EQ(pointer.AssignFromText(c.text, 1, 1), c.answer);
        EXPECT_EQ(pointer.GetObjectAt(1), c.after);
    }

    // Every element text reads back to the same object.
    KivObjectPtrArray copy(m.model, Name("copy"), OptionalSpec());
    copy.GetData()->SetVectorSize(2);
    // The last case left element 1 null; with Frame in it, both elements have a target to read
    // back.
    pointer.Data()[1] = {m.frame, nullptr};
    EXPECT_EQ(ReadElementTexts(pointer, copy), 2);
    EXPECT_TRUE(copy.GetData()->IsEqual(*pointer.GetData()));
}

TEST(KivObjectPtr, GlobalObjectsAndTreesWithoutModelRoot) {
    auto global = MakeRoot("Global");
    KivFolder* path = MakeFolder(global.get(), "Path");
    // The global root is shared static state. It has to be reset below while global still exists,
    // or later lookups would follow a pointer to a destroyed tree.
    KivTreeRoots::SetGlobalRoot(global.get());
    auto other = MakeRoot("R");
    KivFolder* a = MakeFolder(other.get(), "A");
    KivObjectPtrVar pointer(a, Name("p"), OptionalSpec());
    // The pointer's tree R has no Path, so the name is found below the global root, and the next
    // text shows that the global root's own name may lead it.
    EXPECT_EQ(pointer.AssignFromText("Path", 0, 1), 1);
    EXPECT_EQ(pointer.GetObjectAt(0), path);
    EXPECT_EQ(pointer.AssignFromText("Global.Path", 0, 1), 1);
    EXPECT_EQ(pointer.GetObjectAt(0), path);
    EXPECT_EQ(pointer.AssignFromText("R.A", 0, 1), 1); // a complete name of the pointer's own tree
    EXPECT_EQ(pointer.GetObjectAt(0), a);
    KivTreeRoots::SetGlobalRoot(nullptr);
    // The same name that was found before no longer resolves once the global root is gone, and the
    // null second argument offers no other place to look.
    EXPECT_EQ(AObjectPtrData::ResolveName("Path", nullptr), nullptr);
}

TEST(KivObjectPtr, EqualityComparesTheObjects) {
    PointerModel m;
    // Builds data of the given size and sets only the objects, so the comparisons below differ in
    // targets or element count and not in scopes set here.
    auto dataOf = [](std::vector<KivObject*> objects) {
        auto data = std::make_unique<AObjectPtrData>();
        data->SetVectorSize(static_cast<int>(objects.size()));
        for (std::size_t i = 0; i < objects.size(); ++i)
            (*data)[static_cast<int>(i)].object = objects[i];
        return data;
    };
    const auto base = dataOf({m.seg, nullptr});
    EXPECT_TRUE(base->IsEqual(*dataOf({m.seg, nullptr})));
    EXPECT_FALSE(base->IsEqual(*dataOf({m.frame, nullptr}))); // the same shape, other objects
    // A null element and a set one differ, and in the next line two elements differ from one even
    // though the first objects agree.
    EXPECT_FALSE(base->IsEqual(*dataOf({m.seg, m.seg})));
    EXPECT_FALSE(base->IsEqual(*dataOf({m.seg})));
    EXPECT_TRUE(base->IsNotEqual(*dataOf({m.frame, nullptr})));
}

TEST(AObjectPtrData, DataKindAndDeclarationTypes) {
    PointerModel m;
    AObjectPtrData data;
    EXPECT_EQ(std::string(data.GetTypeName()), "KivObjectPtr");
    EXPECT_EQ(data.GetElementType(), ADataObjectPtr);
    EXPECT_EQ(data.GetElementSize(), static_cast<int>(sizeof(TObjectPtrData)));
    data.SetVectorSize(1);
    data[0] = {m.seg, nullptr};
    // Unlike resizing a std::vector, a new size does not keep the old elements: element 0 held Seg
    // and is null afterwards.
    data.SetVectorSize(3); // every element defaulted: no object, no scope
    EXPECT_EQ(data.ObjectPtrElements()[0].object, nullptr);
    EXPECT_EQ(data.ObjectPtrElements()[2].scope, nullptr);
    EXPECT_EQ(data.NewEmpty()->GetElementType(), ADataObjectPtr);

    struct Case {
        KivRuntimeClassGetter descriptorOf;
        int count;
        const char* shape;
    };
    const Case cases[] = {
        {&KivObjectPtr::GetRuntimeClass, 0, "[Undefined]"},
        {&KivObjectPtrVar::GetRuntimeClass, 1, ""},
        {&KivObjectPtrNone::GetRuntimeClass, 1, ""},
        {&KivObjectPtrArray::GetRuntimeClass, 0, "[ ]"},
    };
    for (const Case& c : cases) {
        const KivRuntimeClass* descriptor = c.descriptorOf();
        SCOPED_TRACE(descriptor->GetClassName());
        // The object is made through its class descriptor, so the test sees the defaults that a
        // declaration of that type starts with.
        auto* pointer = dynamic_cast<KivObjectPtr*>(
            descriptor->CreateObject(m.main.get(), Name(descriptor->GetClassName().c_str()), OptionalSpec()));
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointer->GetData()->GetCount(), c.count);
        EXPECT_EQ(pointer->GetDeclaredShape()->ToString(), c.shape);
        EXPECT_TRUE(pointer->GetAllowedClasses().empty());
        // This also holds for the types that start with 0 elements, where index 0 is already out
        // of range.
        EXPECT_EQ(pointer->GetObjectAt(0), nullptr);
    }
}

TEST(KivObjectPtr, PointersWithTheSameAllowedClassesShareOneList) {
    PointerModel m;
    KivObjectPtrVar first(m.model, Name("first"), OptionalSpec());
    KivObjectPtrVar second(m.model, Name("second"), OptionalSpec());
    KivObjectPtrVar other(m.model, Name("other"), OptionalSpec());
    // Addresses are compared, not contents: equal contents would also be found in two separate
    // copies.
    EXPECT_EQ(&first.GetAllowedClasses(), &second.GetAllowedClasses()); // both empty

    // The same classes appended in the same order: one list between them.
    for (KivObjectPtr* pointer : {&first, &second}) {
        // The first pointer is filled completely before the second starts, so second passes
        // through a list with TestSeg alone before it arrives at the list that first already has.
        pointer->AllowClass(TestSeg::GetRuntimeClass());
        pointer->AllowClass(TestFrame::GetRuntimeClass());
    }
    other.SetAllowedClasses({TestFrame::GetRuntimeClass(), TestSeg::GetRuntimeClass()});
    const std::vector<const KivRuntimeClass*> segThenFrame = {TestSeg::GetRuntimeClass(),
                                                              TestFrame::GetRuntimeClass()};
    EXPECT_EQ(first.GetAllowedClasses(), segThenFrame);
    EXPECT_EQ(&first.GetAllowedClasses(), &second.GetAllowedClasses());
    EXPECT_NE(&first.GetAllowedClasses(), &other.GetAllowedClasses()); // another order

    // A change to one pointer leaves the others as they were.
    second.SetAllowedClasses({});
    // Emptying second has to switch it to another list. Clearing the shared one in place would
    // empty first as well, which the next check would show.
    EXPECT_TRUE(second.GetAllowedClasses().empty());
    EXPECT_EQ(first.GetAllowedClasses(), segThenFrame);
    EXPECT_EQ(other.GetAllowedClasses(), (std::vector<const KivRuntimeClass*>{TestFrame::GetRuntimeClass(),
                                                                              TestSeg::GetRuntimeClass()}));
}
