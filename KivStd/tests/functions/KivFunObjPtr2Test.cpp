// "Obj2Num" and "Obj2Str": the values that object pointers point to, as one array of numbers or
// texts.

#include "KivStd/functions/KivFunObjPtr2.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

using namespace builtintest;

namespace {

class KivFunObjPtr2Test : public BuiltinFunctionTest {
protected:
    // A member of Main of class T with the given shape and numbers (or texts).
    template <typename T, typename E>
    T* Value(const char* name, const std::vector<std::int32_t>& shape, const std::vector<E>& elements) {
        // The shape is set before the elements are written, since the loop writes into the storage
        // it describes. Elements are given flat with the last index running fastest: shape {2, 2}
        // with 4, 5, 6, 7 gives the rows 4, 5 and 6, 7. An empty shape is a scalar with one
        // element.
        T* value = CreateMember<T>(main.get(), name, InitDemand::Optional, EvalMoment::Const);
        value->Data().SetDimensions(shape);
        for (std::size_t i = 0; i < elements.size(); ++i)
            value->Data()[static_cast<int>(i)] = elements[i];
        return value;
    }
    KivFloat* Numbers(const char* name, const std::vector<std::int32_t>& shape,
                      const std::vector<double>& v) {
        return Value<KivFloat>(name, shape, v);
    }
    // The result is one-dimensional even for a single text.
    KivString* Texts(const char* name, const std::vector<const char*>& texts) {
        std::vector<ACollectedStr> collected;
        for (const char* text : texts)
            collected.push_back(ACollectedStr::Collect(text));
        return Value<KivString>(name, {static_cast<std::int32_t>(texts.size())}, collected);
    }
};

} // namespace

TEST_F(KivFunObjPtr2Test, ValuesStandAlignedToTheRightInTheirBlocks) {
    KivFloat* a = Numbers("a", {3}, {1, 2, 3});
    KivFloat* m = Numbers("m", {2, 2}, {4, 5, 6, 7});
    KivFloat* two = Numbers("two", {2}, {8, 9});
    KivFloat* four = Numbers("four", {4}, {1, 2, 3, 4});
    KivFloat* scalar = Numbers("s", {}, {2.5});
    KivFloat* none = Numbers("none", {0}, {});
    KivFolder* folder = Folder("Folder");
    KivString* texts = Texts("t", {"x", "y"});
    // Shapes are lined up at their last dimension and each dimension takes the largest size. For a
    // with [3] and m with [2][2] the block is [2][3], and the two pointers in front make it
    // [2][2][3]. Places without a value hold 0 or an empty text, which also fills the whole block
    // of a folder, a null pointer or an empty array. With a single pointer the leading dimension
    // is dropped.
    const std::vector<CallCase> cases = {
        {"Obj2Num", {P({scalar})}, "KivFloat 2.5"},
        {"Obj2Num", {P({scalar, scalar, scalar})}, "KivFloat[3] {2.5, 2.5, 2.5}"},
        {"Obj2Num", {P({a, m})}, "KivFloat[2][2][3] {{{1, 2, 3}, {0, 0, 0}}, {{4, 5, 0}, {6, 7, 0}}}"},
        {"Obj2Num", {P({two, four})}, "KivFloat[2][4] {{8, 9, 0, 0}, {1, 2, 3, 4}}"},
        {"Obj2Str",
         {P({texts, four})},
         "KivString[2][4] {{\"x\", \"y\", \"\", \"\"}, {\"1.0\", \"2.0\", \"3.0\", \"4.0\"}}"},
        {"Obj2Num", {P({two, folder, nullptr})}, "KivFloat[3][2] {{8, 9}, {0, 0}, {0, 0}}"},
        {"Obj2Num", {P({none, two})}, "KivFloat[2][2] {{0, 0}, {8, 9}}"},
        {"Obj2Num", {P({}, true)}, "KivFloat[0] {}"},
        {"Obj2Str", {P({folder})}, "KivString \"\""},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << Describe(*c.arguments[0]);
    // The latest Obj2Num call in the table returned an array without elements, and the return
    // object must still count as assigned. The cast to a reference throws if the function is of
    // another class.
    auto& overload = *dynamic_cast<KivFunObjPtr2Float&>(Function("Obj2Num")).GetOverload();
    EXPECT_EQ(overload.GetReturnObject()->GetAssignmentState(), 1);
}

TEST_F(KivFunObjPtr2Test, ElementsConvertByTheirValuesClass) {
    // Texts are read up to the point where they stop being a number: "12.5 kg" gives 12.5, "1e"
    // gives 1 and "x7" gives 0. A number too small for a double, such as 1e-999, becomes 0.
    KivString* numbers = Texts("numbers", {"3.5e2", " 7", "12.5 kg", "x7", "-.5", "1e", "+2", "1e-999"});
    KivInt* integer = Value<KivInt>("i", {}, std::vector<std::int32_t>{5});
    // As text, whole numbers get ".0", the large one takes an exponent, and negative zero loses
    // its sign.
    KivFloat* reals = Numbers("r", {4}, {1.5e9, 0.25, -5, -0.0});
    auto* on = CreateMember<KivSwitchVar>(main.get(), "on", InitDemand::Optional, EvalMoment::Const);
    on->SetOn(true);
    // A pointer that is itself an element is not followed any further: its text is the path of its
    // target, Main.i and not 5, and its number is 0. The second element points nowhere and gives
    // an empty text.
    auto* pointers = Value<KivObjectPtr>("p", {2}, std::vector<TObjectPtrData>{{integer, nullptr}, {}});
    const std::vector<CallCase> cases = {
        {"Obj2Num", {P({numbers})}, "KivFloat[8] {350, 7, 12.5, 0, -0.5, 1, 2, 0}"},
        {"Obj2Str", {P({integer})}, "KivString \"5.0\""},
        {"Obj2Num", {P({integer})}, "KivFloat 5"},
        {"Obj2Str", {P({reals})}, "KivString[4] {\"1.5e+09\", \"0.25\", \"-5.0\", \"0.0\"}"},
        {"Obj2Str", {P({on})}, "KivString \"On\""},
        {"Obj2Num", {P({on})}, "KivFloat 1"},
        {"Obj2Str", {P({pointers})}, "KivString[2] {\"Main.i\", \"\"}"},
        {"Obj2Num", {P({pointers})}, "KivFloat[2] {0, 0}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << Describe(*c.arguments[0]);
}

TEST(ReadLeadingNumber, ReadsTheLongestNumberAtTheBeginning) {
    // An exponent counts only when it has digits, so "1e+" reads as 1 and "-3.25e1x" as -32.5. A
    // text without leading digits, such as "e5" or "-", gives 0. Blanks and tabs in front are
    // skipped. Too large a number gives HUGE_VAL with its sign, too small a one gives 0.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"42", 42},
                 {"  -3.25e1x", -32.5},
                 {".5", 0.5},
                 {"5.", 5},
                 {"e5", 0},
                 {"", 0},
                 {"-", 0},
                 {"1e+", 1},
                 {"1e400", HUGE_VAL},
                 {"-1e400", -HUGE_VAL},
                 {"1e-400", 0.0},
                 {"\t9 kg", 9}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadLeadingNumber(c.text), c.value) << c.text;
}
