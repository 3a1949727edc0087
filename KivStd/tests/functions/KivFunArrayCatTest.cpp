/*
 * Drives the array functions arrcat and flatten through Call, which turns a result into text and a
 * refusal into a text starting with "raised: ", so most checks compare whole strings. The helpers
 * supply what the case tables need: filled arrays of any shape, the text of a shape error, and the
 * name of the overload picked for some arguments. Further tests read the joined pointers directly,
 * check the order of the overload table, and compare joins with recorded reference arrays.
 */
#include "KivStd/functions/KivFunArrayCat.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/Parser/AFileData.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunArrayCatTest : public BuiltinFunctionTest {
protected:
    // Asks only for the overload choice and does not run the function. The list holds the bare
    // pointers from get(), so the caller's arguments must stay alive until the name has been
    // copied into the returned string.
    std::string Selected(const std::vector<Arg>& arguments) {
        KivArgumentList list;
        for (const Arg& argument : arguments)
            list.push_back(argument.get());
        const AToken token(261, "arrcat", ACollectedStr::Collect("/m/model.kiv"), 12);
        return std::string(Function("arrcat").SelectOverload(&token, list)->GetName().GetView());
    }
};

// Gives an array of 1.0 whose element count is the product of the sizes, for example {2, 3, 4}
// gives 24 elements. The product is a 32-bit int, so the sizes must stay small; an empty list
// would leave the count at 1.
Arg Ones(std::vector<std::int32_t> sizes) {
    std::int32_t count = 1;
    for (std::int32_t size : sizes)
        count *= size;
    return Make<AFloatData, double>(sizes, std::vector<double>(static_cast<std::size_t>(count), 1.0));
}

const std::string kSameDimensionality =
    "All arguments must have the same dimensionality as the first argument";
const std::string kSameSizes =
    "All arguments must have array entries of the same dimensionality and size as the first argument";

std::string WrongArgument(int number, const std::string& detail) {
    return "raised: ERROR(FUN1) :   /m/model.kiv(12)  :   Wrong dimensionality or dimensions of function "
           "argument "
           "number " +
           std::to_string(number) + ". " + detail + "\n";
}

} // namespace

TEST_F(KivFunArrayCatTest, ArraysJoinAlongTheirFirstDimension) {
    // A scalar joins a one-dimensional array as a single entry, and an array of length 0 adds
    // nothing, so 5 joined with an empty array gives {5}. A single argument is not returned in its
    // own shape but flattened: a 2 by 3 matrix becomes 6 elements in row order, and a scalar
    // becomes an array of length 1.
    const CallCase cases[] = {
        {"arrcat", {F(1.0), F(2.0), F(3.0)}, "KivFloat[3] {1, 2, 3}"},
        {"arrcat", {Is({1, 2}), I(3)}, "KivInt[3] {1, 2, 3}"},
        {"arrcat", {I(3), Is({1, 2})}, "KivInt[3] {3, 1, 2}"},
        {"arrcat",
         {FM(2, 3, {1, 2, 3, 4, 5, 6}), FM(1, 3, {7, 8, 9})},
         "KivFloat[3][3] {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}"},
        {"arrcat", {Make<AIntData, std::int32_t>({0}, {}), Is({1, 2})}, "KivInt[2] {1, 2}"},
        {"arrcat", {I(5), Make<AIntData, std::int32_t>({0}, {})}, "KivInt[1] {5}"},
        {"arrcat", {Ss({"a"}), S("b"), Ss({"c", "d"})}, "KivString[4] {\"a\", \"b\", \"c\", \"d\"}"},
        {"arrcat", {E({State("On")}), E({State("Off"), State("On")})}, "KivEnum[3] {On, Off, On}"},
        {"arrcat", {FM(2, 3, {1, 2, 3, 4, 5, 6})}, "KivFloat[6] {1, 2, 3, 4, 5, 6}"},
        {"flatten", {FM(2, 3, {1, 2, 3, 4, 5, 6})}, "KivFloat[6] {1, 2, 3, 4, 5, 6}"},
        {"flatten", {IM(2, 2, {1, 2, 3, 4})}, "KivInt[4] {1, 2, 3, 4}"},
        {"arrcat", {I(5)}, "KivInt[1] {5}"},
        {"flatten", {F(7)}, "KivFloat[1] {7}"},
        {"flatten", {Make<AIntData, std::int32_t>({0}, {})}, "KivInt[0] {}"},
        {"arrcat",
         {I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10)},
         "KivInt[10] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " -> " << c.expected;
    // The first dimensions add up, 2 + 5 = 7, and the trailing 3 and 4 stay. With 84 elements only
    // the start of the text is checked: rfind from position 0 can match nowhere but at the
    // beginning.
    const std::string big = Call("arrcat", {Ones({2, 3, 4}), Ones({5, 3, 4})});
    EXPECT_EQ(big.rfind("KivFloat[7][3][4] ", 0), 0u) << big;
}

TEST_F(KivFunArrayCatTest, ObjectPointersAndFilesAreCopiedAsTheyAre) {
    KivFolder* a = Folder("A");
    KivFolder* b = Folder("B");
    const Arg first = P({a});
    const Arg second = P({b, a});
    const AToken token(261, "arrcat", ACollectedStr::Collect("/m/model.kiv"), 12);
    const AData& joined = *Function("arrcat")
                               .Call(AUsrIO::CallPlace{&token, &scopeName}, {first.get(), second.get()})
                               ->GetData();
    // This must stop the test on failure, because the loop below indexes three elements.
    ASSERT_EQ(joined.GetCount(), 3);
    const KivObject* expected[] = {a, b, a};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(joined.ObjectPtrElements()[i].object, expected[i]) << i;
    // The count equals the two folders made above, so joining the pointers has added no member to
    // main.
    EXPECT_EQ(main->GetMemberCount(), 2u);

    auto files = std::make_shared<AFileData>();
    // An empty list of sizes makes the data a scalar with one element, which the text then fills
    // at index 0.
    files->SetDimensions(std::vector<std::int32_t>{});
    ASSERT_EQ(files->ElementFromText("walk.txt", 0), 1);
    const std::string both = Call("arrcat", {files, files});
    EXPECT_EQ(both.rfind("KivFile[2] ", 0), 0u) << both;
    // The first and the last occurrence lie at different positions only if the name appears at
    // least twice, once for each joined element.
    EXPECT_NE(both.find("walk.txt"), both.rfind("walk.txt")) << both;
}

TEST_F(KivFunArrayCatTest, ArraysThatDoNotStackAreRefused) {
    // Each argument is measured against the first: the number of dimensions must agree, then every
    // size after the first dimension. Shapes {2, 3, 4} and {2, 4, 3} are refused although both
    // hold 12 elements per entry, so comparing element counts would not be enough. A scalar goes
    // with a one-dimensional array but not with a matrix, not even a 1 by 1 one. The
    // three-argument case shows that the reported number is that of the argument that fails.
    const CallCase cases[] = {
        {"arrcat", {FM(2, 3, {1, 2, 3, 4, 5, 6}), FM(2, 2, {1, 2, 3, 4})}, WrongArgument(2, kSameSizes)},
        {"arrcat", {Fs({1, 2}), FM(2, 2, {1, 2, 3, 4})}, WrongArgument(2, kSameDimensionality)},
        {"arrcat", {FM(2, 2, {1, 2, 3, 4}), Fs({1, 2})}, WrongArgument(2, kSameDimensionality)},
        {"arrcat", {FM(2, 2, {1, 2, 3, 4}), F(1)}, WrongArgument(2, kSameDimensionality)},
        {"arrcat", {F(1), FM(1, 1, {2})}, WrongArgument(2, kSameDimensionality)},
        {"arrcat", {FM(1, 2, {1, 2}), FM(1, 2, {3, 4}), FM(1, 3, {5, 6, 7})}, WrongArgument(3, kSameSizes)},
        {"arrcat", {Ones({2, 3, 4}), Ones({2, 4, 3})}, WrongArgument(2, kSameSizes)},
        {"arrcat",
         {Empty<AFloatData>(), F(1)},
         "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'arrcat' :  Argument no. 1 "
         "('KivFloat[Undefined]') :  The argument has no element to read\n"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << testing::PrintToString(c.expected);
    std::vector<Arg> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back(I(i));
    // These lists fail earlier, when the overload is chosen: mixed kinds, no argument at all, and
    // eleven arguments where the overloads end at ten.
    for (const std::vector<Arg>& refused : std::vector<std::vector<Arg>>{{I(1), F(2.5)}, {}, eleven}) {
        const std::string raised = Call("arrcat", refused);
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << raised;
    }
    // After a refused call the overload works on.
    EXPECT_EQ(Call("arrcat", {FM(1, 2, {1, 2}), FM(1, 2, {3, 4})}), "KivFloat[2][2] {{1, 2}, {3, 4}}");
}

TEST_F(KivFunArrayCatTest, OverloadsByKindAndCount) {
    EXPECT_EQ(Selected({I(1), I(2), I(3)}), "IntFunction3");
    EXPECT_EQ(Selected({F(1), F(2)}), "FloatFunction2");
    EXPECT_EQ(Selected({Ss({"a"})}), "StringFunction1");
    std::vector<Arg> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(E({State("On")}));
    EXPECT_EQ(Selected(ten), "EnumFunction10");
    auto& overloads = Function("arrcat").GetOverloads();
    // Six kinds times one to ten arguments make 60 overloads.
    ASSERT_EQ(overloads.GetSize(), 60);
    const char* const words[] = {"ObjectPtr", "Float", "Int", "String", "File", "Enum"};
    for (int n = 1; n <= 10; ++n)
        for (int t = 0; t < 6; ++t) {
            // The overloads are ordered by argument count first and by kind within it, so n = 2
            // and t = 1 gives index 7, FloatFunction2. The order of the words array must follow
            // the order of the kinds in the table.
            KivMonoFunction* overload = overloads.GetAt(6 * (n - 1) + t);
            EXPECT_EQ(overload->GetName().GetView(), std::string(words[t]) + "Function" + std::to_string(n));
            EXPECT_EQ(overload->GetReturnObject()->GetMemberSpec().GetEvalMoment(),
                      n == 1 ? EvalMoment::DesignVar : EvalMoment::NotDefined);
        }
    auto& flatten = Function("flatten").GetOverloads();
    ASSERT_EQ(flatten.GetSize(), 6);
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(flatten.GetAt(t)->GetName().GetView(), std::string(words[t]) + "Function");
}

TEST_F(KivFunArrayCatTest, AgreesWithNumpy) {
    int checked = 0;
    // The words before the slash are the first dimensions of the parts, those after it the sizes
    // all parts share. Words "2 5 / 3 4" would give parts of 2 by 3 by 4 and 5 by 3 by 4 and a
    // total of 7.
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "concat")) {
        std::vector<std::int32_t> firsts, rest;
        bool afterSlash = false;
        for (const std::string& word : r.words) {
            if (word == "/")
                afterSlash = true;
            else
                (afterSlash ? rest : firsts).push_back(std::stoi(word));
        }
        std::vector<Arg> parts;
        std::int32_t total = 0;
        for (std::size_t i = 0; i < firsts.size(); ++i) {
            std::vector<std::int32_t> sizes = {firsts[i]};
            sizes.insert(sizes.end(), rest.begin(), rest.end());
            // The record numbers its inputs from one, so the part at index 0 is read from "a1".
            parts.push_back(Make<AFloatData, double>(sizes, r.at("a" + std::to_string(i + 1))));
            total += firsts[i];
        }
        std::vector<std::int32_t> sizes = {total};
        sizes.insert(sizes.end(), rest.begin(), rest.end());
        EXPECT_EQ(Call("arrcat", parts), Describe(*Make<AFloatData, double>(sizes, r.at("y")))) << r.header;
        ++checked;
    }
    // Without this count the test would pass with no comparison made if the reader returned no
    // records.
    EXPECT_EQ(checked, 3);
}
