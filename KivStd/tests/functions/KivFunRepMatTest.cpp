/*
 * Checks repmat and reshape by calling them through their model names and comparing the described
 * result, type and sizes included, or the raised message. Fixed cases cover stacking by one count,
 * tiling by a row and a column count, empty arrays and refusals. Two tests also look past the text
 * of the call, at the returned pointers and at the value an overload keeps after a refusal. The
 * last test replays recorded arrays from a reference file and counts them.
 */
#include "KivStd/functions/KivFunRepMat.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/Parser/AFileData.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunRepMatTest : public BuiltinFunctionTest {};

Arg Ones3(std::int32_t a, std::int32_t b, std::int32_t c) {
    return Make<AFloatData, double>({a, b, c}, std::vector<double>(static_cast<std::size_t>(a * b * c), 1.0));
}

// Reads a half-open range of words as integers. A record with too few words makes the access throw
// instead of giving a short list.
std::vector<std::int32_t> ParsedSizes(const std::vector<std::string>& words, std::size_t from,
                                      std::size_t to) {
    std::vector<std::int32_t> sizes;
    for (std::size_t i = from; i < to; ++i)
        sizes.push_back(std::stoi(words.at(i)));
    return sizes;
}

} // namespace

TEST_F(KivFunRepMatTest, RepeatStacksCopiesAlongTheFirstDimension) {
    // One count multiplies the first dimension and keeps the rest, so 3 copies of a 0 x 2 array
    // stay 0 x 2. With two counts a vector counts as a column: {1, 2} is 2 x 1, and 1 by 2 copies
    // give {{1, 1}, {2, 2}}. A scalar counts as 1 x 1.
    const CallCase cases[] = {
        {"repmat", {I(2), Is({1, 2, 3})}, "KivInt[6] {1, 2, 3, 1, 2, 3}"},
        {"repmat", {I(2), FM(2, 2, {1, 2, 3, 4})}, "KivFloat[4][2] {{1, 2}, {3, 4}, {1, 2}, {3, 4}}"},
        {"repmat", {I(3), I(5)}, "KivInt[3] {5, 5, 5}"},
        {"repmat", {I(0), Is({1, 2})}, "KivInt[0] {}"},
        {"repmat", {I(3), Make<AIntData, std::int32_t>({0, 2}, {})}, "KivInt[0][2] {}"},
        {"repmat", {I(2), I(3), I(7)}, "KivInt[2][3] {{7, 7, 7}, {7, 7, 7}}"},
        {"repmat", {I(1), I(2), Is({1, 2})}, "KivInt[2][2] {{1, 1}, {2, 2}}"},
        {"repmat", {I(2), I(1), FM(1, 2, {1, 2})}, "KivFloat[2][2] {{1, 2}, {1, 2}}"},
        {"repmat", {I(0), I(3), F(1.5)}, "KivFloat[0][3] {}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;
}

TEST_F(KivFunRepMatTest, RepeatCopiesReferencesNotObjects) {
    KivFolder* a = Folder("A");
    KivFolder* b = Folder("B");
    const Arg pointers = P({a, b});
    const AToken token(261, "repmat", ACollectedStr::Collect("/m/model.kiv"), 12);
    const Arg count = I(2);
    const AData& result = *Function("repmat")
                               .Call(AUsrIO::CallPlace{&token, &scopeName}, {count.get(), pointers.get()})
                               ->GetData();
    EXPECT_EQ(Describe(result), "KivObjectPtr[4] {Main.A, Main.B, Main.A, Main.B}");
    // Equal names would not prove that the objects are the same, so the addresses are compared as
    // well.
    const KivObject* expected[] = {a, b, a, b};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(result.ObjectPtrElements()[i].object, expected[i]) << i;
    EXPECT_EQ(main->GetMemberCount(), 2u) << "no object is made";
    const std::string states = Call("repmat", {I(1), I(2), E({State("On"), State("Off")})});
    EXPECT_EQ(states, "KivEnum[2][2] {{On, On}, {Off, Off}}");
}

TEST_F(KivFunRepMatTest, RepeatRefusesNegativeCountsAndArraysOfThreeDimensions) {
    // At the call, naming the model's function and the argument.
    const std::string at = "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'repmat' :  ";
    // The form with one count calls it Repeat, the form with two RepeatRows and RepeatCols. In the
    // second case both the count and the array are unacceptable, and the count is the one
    // reported. 70000 times 70000 is 4,900,000,000 elements, above the limit of 100,000,000 and
    // beyond a 32-bit integer as well.
    const CallCase cases[] = {
        {"repmat",
         {I(-1), Is({1})},
         at + "Argument no. 1 ('KivInt') :  Value of argument 'Repeat' is out of range :  [0..Inf[\n"},
        {"repmat",
         {I(-1), I(2), Ones3(2, 2, 2)},
         at + "Argument no. 1 ('KivInt') :  Value of argument 'RepeatRows' is out of range :  [0..Inf[\n"},
        {"repmat",
         {I(1), I(-2), F(1)},
         at + "Argument no. 2 ('KivInt') :  Value of argument 'RepeatCols' is out of range :  [0..Inf[\n"},
        {"repmat",
         {I(2), I(2), Ones3(1, 2, 2)},
         "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'repmat' :  RepMat(m,n,arr) only "
         "works "
         "with arrays of dimension up to 2\n"},
        {"repmat",
         {I(70000), I(70000), F(1)},
         "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'repmat' :  The result would hold "
         "more "
         "than 100000000 elements\n"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected);
    // Text arrays, a count that is not an integer and a count given as an array are refused by
    // their types, so the message starts with the code EXP8 and not with the FUN2 of an unusable
    // value.
    for (const std::vector<Arg>& refused : std::vector<std::vector<Arg>>{
             {I(2), Ss({"a"})}, {F(2.0), Is({1})}, {Is({2}), Is({1})}, {I(2), I(2), Ss({"a"})}}) {
        const std::string raised = Call("repmat", refused);
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << raised;
    }
}

TEST_F(KivFunRepMatTest, ReshapeKeepsTheElementsInTheirOrder) {
    // The elements are taken row by row, so {{1, 2, 3}, {4, 5, 6}} and the flat list hold them in
    // the same order. An empty list of sizes asks for a scalar, whose element count, the product
    // of no sizes, is 1.
    const CallCase cases[] = {
        {"reshape", {Is({1, 2, 3, 4, 5, 6}), Is({2, 3})}, "KivInt[2][3] {{1, 2, 3}, {4, 5, 6}}"},
        {"reshape", {FM(2, 3, {1, 2, 3, 4, 5, 6}), Is({6})}, "KivFloat[6] {1, 2, 3, 4, 5, 6}"},
        {"reshape", {Make<AIntData, std::int32_t>({0}, {}), Is({3, 0})}, "KivInt[3][0] {}"},
        {"reshape", {Fs({7.5}), Make<AIntData, std::int32_t>({0}, {})}, "KivFloat 7.5"},
        {"reshape", {Is({1, 2, 3, 4}), Is({2, 2})}, "KivInt[2][2] {{1, 2}, {3, 4}}"},
        {"reshape",
         {Ss({"Hip", "Knee", "Ankle", "Toe"}), Is({2, 2})},
         "KivString[2][2] {{\"Hip\", \"Knee\"}, {\"Ankle\", \"Toe\"}}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;

    const std::string at =
        "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'reshape' :  Argument no. 2 ";
    // -2 times -2 is 4, the number of elements, so the product alone would let these sizes pass;
    // the sign needs its own check. 65536 * 65536 * 2 is 2^33, which does not fit in 32 bits.
    const CallCase errors[] = {
        {"reshape",
         {Is({1, 2, 3, 4}), Is({3})},
         at +
             "('KivInt[1]') :  New dimension sizes do not match the data to reshape. Data is not reshaped\n"},
        {"reshape",
         {Is({1, 2, 3, 4}), Is({-2, -2})},
         at + "('KivInt[2]') :  Negative numbers not accepted as dimension sizes\n"},
        {"reshape",
         {Fs({1, 2}), Is({65536, 65536, 2})},
         at +
             "('KivInt[3]') :  New dimension sizes do not match the data to reshape. Data is not reshaped\n"},
        {"reshape",
         {Fs({1, 2}), Is({0, 2})},
         at +
             "('KivInt[2]') :  New dimension sizes do not match the data to reshape. Data is not reshaped\n"},
    };
    for (const CallCase& c : errors)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected);
    // This depends on the order above: the last accepted KivInt reshape turns {1, 2, 3, 4} into 2
    // x 2, and the two refused KivInt calls after it must leave that value in place.
    EXPECT_EQ(Describe(*Function("reshape").GetOverloads().GetAt(2)->GetReturnObject()->GetData()),
              "KivInt[2][2] {{1, 2}, {3, 4}}")
        << "a refused call leaves the result of the last good call of the overload";
}

TEST_F(KivFunRepMatTest, ReshapeOfFilesKeepsTheirNames) {
    auto files = std::make_shared<AFileData>();
    files->SetDimensions(std::vector<std::int32_t>{2});
    ASSERT_EQ(files->ElementFromText("a.txt", 0), 1);
    ASSERT_EQ(files->ElementFromText("b.txt", 1), 1);
    const std::string reshaped = Call("reshape", {files, Is({1, 2})});
    EXPECT_NE(reshaped.find("KivFile[1][2]"), std::string::npos) << reshaped;
    EXPECT_NE(reshaped.find("a.txt"), std::string::npos) << reshaped;
    EXPECT_LT(reshaped.find("a.txt"), reshaped.find("b.txt")) << reshaped;
}

TEST_F(KivFunRepMatTest, AgreeWithNumpy) {
    int checked = 0;
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "tile")) {
        // The first four words of a tile record are the row count, the column count and the two
        // sizes of x, so y has v[0] * v[2] rows and v[1] * v[3] columns.
        const std::vector<std::int32_t> v = ParsedSizes(r.words, 0, 4);
        const std::vector<double>& x = r.at("x");
        const std::vector<double>& y = r.at("y");
        const std::string got =
            Call("repmat",
                 {I(v[0]), I(v[1]),
                  Make<AIntData, std::int32_t>({v[2], v[3]}, std::vector<std::int32_t>(x.begin(), x.end()))});
        const Arg expected = Make<AIntData, std::int32_t>({v[0] * v[2], v[1] * v[3]},
                                                          std::vector<std::int32_t>(y.begin(), y.end()));
        EXPECT_EQ(got, Describe(*expected)) << r.header;
        ++checked;
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "stack")) {
        const int n = r.integer(0);
        // After the count, the remaining words are the sizes of x; stacking multiplies the first
        // of them alone.
        const std::vector<std::int32_t> shape = ParsedSizes(r.words, 1, r.words.size());
        std::vector<std::int32_t> stacked = shape;
        stacked[0] *= n;
        const std::string got = Call("repmat", {I(n), Make<AFloatData, double>(shape, r.at("x"))});
        EXPECT_EQ(got, Describe(*Make<AFloatData, double>(stacked, r.at("y")))) << r.header;
        ++checked;
    }
    // Without this count the test would pass when the file yields no records.
    EXPECT_EQ(checked, 4 + 3);
}
