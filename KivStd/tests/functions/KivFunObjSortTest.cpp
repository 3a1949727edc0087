// "ObjSort": rows reordered by keys of every kind, the sort function's own switches, and the keys
// it refuses.

#include "KivStd/functions/KivFunObjSort.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

#include <cmath>

using namespace builtintest;

namespace {

// Adds what these tests need to the shared fixture: named members of Main that serve as keys, and
// sort functions called as objects of the model.
class KivFunObjSortTest : public BuiltinFunctionTest {
protected:
    // A value member of Main holding the data.
    template <typename T> T* Key(const char* name, const Arg& data) {
        T* value = CreateMember<T>(main.get(), name, InitDemand::Optional, EvalMoment::Const);
        value->Data().Assign(*data);
        return value;
    }
    // A sort function of the model's own.
    KivFunObjSort* Sorter(const char* name) {
        return CreateMember<KivFunObjSort>(main.get(), name, InitDemand::Optional, EvalMoment::Const);
    }
    // Calls the given object itself instead of a function found by name. The list takes raw
    // pointers, while the caller's vector keeps the arguments until the call is over. A raised
    // message becomes text starting with "raised: ", so a test compares success and refusal in the
    // same way.
    std::string CallObject(KivFunction& function, const std::vector<Arg>& arguments) {
        KivArgumentList list;
        for (const Arg& argument : arguments)
            list.push_back(argument.get());
        const AToken token(261, "ObjSort", ACollectedStr::Collect("/m/model.kiv"), 12);
        try {
            return Describe(*function.Call(AUsrIO::CallPlace{&token, &scopeName}, list)->GetData());
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return "raised: " + message.ToString();
        }
    }
};

} // namespace

TEST_F(KivFunObjSortTest, RowsFollowTheirKeys) {
    KivFloat* weights = Key<KivFloat>("weights", Fs({0.5, 0.1, 0.3}));
    KivFloat* five = Key<KivFloat>("five", Fs({5, 1, 3}));
    KivInt* order = Key<KivInt>("order", Is({2, 0, 1}));
    KivString* names = Key<KivString>("names", Ss({"b", "A", "c"}));
    auto* switches = CreateMember<KivEnum>(main.get(), "switches", InitDemand::Optional, EvalMoment::Const);
    // The sorted result {0, 1, 1} below shows that Off has the number 0 and On the number 1. So
    // the row holding 2 moves to the front, and 1 and 3 stay in that order.
    switches->Data().Assign(*E({State("On"), State("Off"), State("On")}));
    KivFloat* one = Key<KivFloat>("one", F(2.0));
    // The weights in ascending order, 0.1, 0.3, 0.5, give the row order 1, 2, 0, so {10, 20, 30}
    // becomes {20, 30, 10}. The result keeps the size of the data. With two rows and the three
    // keys of five, the order 1, 2, 0 is cut after two places, and row 2, which holds no data,
    // comes out as 0. The scalar 7 is row 0 and sorts last, so its single place also holds 0.
    const std::vector<CallCase> cases = {
        {"ObjSort", {Fs({3, 1, 2})}, "KivFloat[3] {1, 2, 3}"},
        {"ObjSort", {Is({10, 20, 30}), P({weights})}, "KivInt[3] {20, 30, 10}"},
        {"ObjSort", {FM(3, 2, {1, 2, 3, 4, 5, 6}), P({weights})}, "KivFloat[3][2] {{3, 4}, {5, 6}, {1, 2}}"},
        {"ObjSort", {Is({10, 20}), P({five})}, "KivInt[2] {20, 0}"},
        {"ObjSort", {Fs({10, 20, 30, 40}), P({weights})}, "KivFloat[4] {20, 30, 10, 0}"},
        {"ObjSort", {Ss({"b", "A", "c"})}, "KivString[3] {\"A\", \"b\", \"c\"}"},
        {"ObjSort", {Ss({"x", "y", "z"}), P({names})}, "KivString[3] {\"y\", \"x\", \"z\"}"},
        {"ObjSort", {Ss({"x", "y", "z"}), P({order})}, "KivString[3] {\"y\", \"z\", \"x\"}"},
        // Enumeration constants order by their numbers; equal keys keep their order.
        {"ObjSort", {Is({1, 2, 3}), P({switches})}, "KivInt[3] {2, 1, 3}"},
        {"ObjSort", {E({State("On"), State("Off"), State("On")})}, "KivInt[3] {0, 1, 1}"},
        {"ObjSort", {E({State("Off"), State("On")}), P({order})}, "KivInt[2] {1, 0}"},
        {"ObjSort",
         {P({weights, five, order}), P({order})},
         "KivObjectPtr[3] {Main.five, Main.order, Main.weights}"},
        {"ObjSort", {F(7.0), P({one})}, "KivFloat 7"},
        {"ObjSort", {F(7.0), P({five})}, "KivFloat 0"},
        // A key that is no value, or an empty pointer: the data sort by themselves.
        {"ObjSort", {Fs({3, 1}), P({nullptr})}, "KivFloat[2] {1, 3}"},
        {"ObjSort", {Fs({2, NAN, 1, NAN, 0})}, "KivFloat[5] {0, 1, 2, nan, nan}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << Describe(*c.arguments[0]);
}

// The keys {2, 1} put row 1 before row 0. Row 2 has no key, so its place holds the empty value of
// its type, 0 or an empty text, and its 9 or "r" is not kept.
TEST_F(KivFunObjSortTest, RowsWithoutAKeyAreCleared) {
    KivFloat* two = Key<KivFloat>("two", Fs({2, 1}));
    EXPECT_EQ(Call("ObjSort", {Fs({7, 8, 9})}), "KivFloat[3] {7, 8, 9}");
    EXPECT_EQ(Call("ObjSort", {Fs({7, 8, 9}), P({two})}), "KivFloat[3] {8, 7, 0}");
    EXPECT_EQ(Call("ObjSort", {Ss({"p", "q", "r"}), P({two})}), "KivString[3] {\"q\", \"p\", \"\"}");
}

TEST_F(KivFunObjSortTest, TheSortFunctionsOwnMembersSteerIt) {
    KivFunObjSort* sorter = Sorter("Sorter");
    EXPECT_TRUE(sorter->GetAscending().IsOn());
    EXPECT_TRUE(sorter->GetUseEncodingInStrings().IsOn());
    // This reverses numbers and texts, but NaN still goes last: {2, NaN, 1} gives {2, 1, NaN}.
    sorter->GetAscending().SetOn(false);
    EXPECT_EQ(CallObject(*sorter, {Fs({3, 1, 2})}), "KivFloat[3] {3, 2, 1}");
    EXPECT_EQ(CallObject(*sorter, {Ss({"b", "A", "c"})}), "KivString[3] {\"c\", \"b\", \"A\"}");
    EXPECT_EQ(CallObject(*sorter, {Fs({2, NAN, 1})}), "KivFloat[3] {2, 1, nan}");

    // The key member serves when the call gives none.
    KivFloat* weights = Key<KivFloat>("weights", Fs({0.5, 0.1, 0.3}));
    sorter->GetAscending().SetOn(true);
    // With ascending order back on, the weights held in the member give the row order 1, 2, 0,
    // just as they do when passed as an argument.
    sorter->GetKey().Data()[0] = TObjectPtrData{weights, nullptr};
    EXPECT_EQ(CallObject(*sorter, {Is({10, 20, 30})}), "KivInt[3] {20, 30, 10}");
    EXPECT_EQ(sorter->GetKey().GetAllowedClasses().size(), 4u);

    // "&#66;" is a B with the references decoded, else the characters & # 6 6 ;.
    KivFunObjSort* plain = Sorter("Plain");
    plain->GetUseEncodingInStrings().SetOn(false);
    const Arg encoded = Ss({"C", "&#66;", "a"});
    // Decoded, the text counts as B and falls between a and C with case ignored. Undecoded, its
    // first character & precedes the letters. The result holds the text as it was given either
    // way, since the decoding affects the comparison alone.
    EXPECT_EQ(Call("ObjSort", {encoded}), "KivString[3] {\"a\", \"&#66;\", \"C\"}");
    EXPECT_EQ(CallObject(*plain, {encoded}), "KivString[3] {\"&#66;\", \"a\", \"C\"}");
    // Case is folded beyond ASCII too.
    EXPECT_EQ(Call("ObjSort", {Ss({"\xC3\x96l", "oz", "\xC3\xB6k"})}),
              "KivString[3] {\"oz\", \"\xC3\xB6k\", \"\xC3\x96l\"}");
}

// Pointers can be reordered by another key but cannot be keys themselves. The message names the
// argument that supplied the key: number 1 when the data sort by themselves, number 2 for a key
// argument.
TEST_F(KivFunObjSortTest, ObjectPointerKeysAreRefused) {
    KivFloat* weights = Key<KivFloat>("weights", Fs({0.5, 0.1}));
    auto* pointers =
        CreateMember<KivObjectPtr>(main.get(), "pointers", InitDemand::Optional, EvalMoment::Const);
    pointers->Data().Assign(*P({weights, weights}));
    const std::string byItself = Call("ObjSort", {P({weights, weights})});
    EXPECT_NE(byItself.find("Sorting-key's data type is not supported"), std::string::npos) << byItself;
    EXPECT_NE(byItself.find("Argument no. 1 ('KivObjectPtr[2]')"), std::string::npos) << byItself;
    const std::string byArgument = Call("ObjSort", {Fs({1, 2}), P({pointers})});
    EXPECT_NE(byArgument.find("Sorting-key's data type is not supported"), std::string::npos) << byArgument;
    EXPECT_NE(byArgument.find("Argument no. 2 ('KivObjectPtr[2]')"), std::string::npos) << byArgument;

    KivFunObjSort* sorter = Sorter("Sorter");
    sorter->GetKey().Data()[0] = TObjectPtrData{pointers, nullptr};
    const std::string byMember = CallObject(*sorter, {Fs({1, 2})});
    EXPECT_NE(byMember.find("Sorting-key's data type is not supported"), std::string::npos) << byMember;
    // The key came from the member, so the message must not name an argument.
    EXPECT_EQ(byMember.find("Argument no."), std::string::npos) << byMember;
}
