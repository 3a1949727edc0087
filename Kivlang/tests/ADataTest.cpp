/*
 * Exercises the typed data arrays, from shaping and indexing through text conversion to where
 * their elements are stored. A typical test gives an array its shape first, because an unshaped
 * one has no elements, then writes by flat index and reads back through the typed accessors, the
 * element vector or the brace text. Lookups and typed accessors answer with codes, while failed
 * assignments throw. The later tests follow the elements as they move between the array object, a
 * heap block and room lent by a shared block, which lasts until its opener and its last user have
 * let go.
 */
#include "Kivlang/Parser/AData.h"
#include "Kivlang/ANumberFormat.h"
#include "Kivlang/Parser/ALentElements.h"
#include "Kivlang/Parser/AObjectPtrData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <sys/mman.h>
#include <vector>

using namespace IKivano;

TEST(AData, NewArrayHasUndefinedShape) {
    AFloatData d;
    EXPECT_EQ(d.GetRank(), 0);
    EXPECT_EQ(d.GetCount(), 0);
    EXPECT_EQ(d.GetDimensions(), ADimensions::Undefined());
    // Without a fixed shape no offset can be worked out, so the answer is a code rather than
    // element 0.
    EXPECT_EQ(d.FlatIndex(0), IADataShapeNotFixed);
    EXPECT_EQ(d.ValueText(), "");
}

TEST(AData, FlatIndexCodes) {
    AIntData d;
    d.SetDimensions(std::vector<int32_t>{2, 3});
    EXPECT_EQ(d.GetCount(), 6);
    // The last subscript runs fastest: with sizes [2][3], subscripts (1, 2) give 1 * 3 + 2 = 5,
    // the last of the six elements.
    EXPECT_EQ(d.FlatIndex(1, 2), 5);
    EXPECT_EQ(d.FlatIndex(2, 0), IADataIndexOutOfRange);
    EXPECT_EQ(d.FlatIndex(-1, 0), IADataIndexOutOfRange);
    // A single subscript on a two-dimensional array is not taken as a flat index, although SetInt
    // and GetInt do address elements by one flat number.
    EXPECT_EQ(d.FlatIndex(1), IADataWrongSubscriptCount);
    EXPECT_EQ(d.FlatIndex(0, 0, 0), IADataWrongSubscriptCount);

    const int32_t open[] = {ADimensions::OpenSize, ADimensions::EndMarker};
    d.SetDimensions(open);
    // The number of subscripts is right here, so the code comes from the open size alone.
    EXPECT_EQ(d.FlatIndex(0), IADataShapeNotFixed);
}

// A shape given by its sizes takes the pooled descriptor of those sizes, whatever its rank (a few
// dimensions and more than a short list holds).
TEST(AData, ShapesOfEveryRankFromSizeVectors) {
    for (std::size_t rank = 0; rank <= 10; ++rank) {
        SCOPED_TRACE(rank);
        std::vector<int32_t> sizes(rank, 2);
        // An empty vector has no front element. The odd first size makes a shape with its sizes in
        // another order a different one.
        if (rank > 0)
            sizes.front() = 3;
        AIntData d;
        d.SetDimensions(sizes);
        std::vector<int32_t> list = sizes;
        list.push_back(ADimensions::EndMarker);
        // Descriptors are compared by address: equal sizes must lead to the one pooled object,
        // whether given as a vector or as an end-marked list.
        EXPECT_EQ(d.GetDimensions(), ADimensions::Collect(list.data()));
        EXPECT_EQ(d.GetRank(), static_cast<int>(rank));
        // Rank 0 is a scalar with one element, unlike the undefined shape, whose count is 0. It
        // needs its own case because the shift would be by -1. For rank 3 the sizes 3, 2, 2 give 3
        // << 2 = 12.
        EXPECT_EQ(d.GetCount(), rank == 0 ? 1 : 3 << (rank - 1));
    }
}

TEST(AData, TypedAccessorsAnswerCodes) {
    AIntData ints;
    ints.SetVectorSize(2);
    double x = 0;
    // An integer array does not convert for a caller who asks for a double; it answers with a
    // code, just as DoubleElements answers null below.
    EXPECT_EQ(ints.GetDouble(&x, 0), IADataTypeNotSupported);
    EXPECT_EQ(ints.SetInt(7, 2), IADataIndexOutOfRange);
    EXPECT_EQ(ints.SetInt(7, 1), IADataDone);
    int v = 0;
    EXPECT_EQ(ints.GetInt(&v, 1), IADataDone);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(ints.DoubleElements(), nullptr);
    EXPECT_NE(ints.IntElements(), nullptr);

    AStringData strings;
    strings.SetVectorSize(1);
    EXPECT_EQ(strings.SetString("abc", 0), IADataDone);
    const char* text = nullptr;
    EXPECT_EQ(strings.GetString(&text, 0), IADataDone);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(strings.GetTypeName(), std::string("KivString"));
    EXPECT_EQ(strings.GetPlugInType(), PlugInString);
    EXPECT_EQ(strings.GetElementType(), ADataString);
}

TEST(AData, ElementFromText) {
    struct Case {
        const char* text;
        int accepted;
        double value;
    };
    // Empty text and a zero followed by blanks both count as 0, while any other trailing text
    // rejects the whole input. The range ends are exact: -2147483648 is the smallest 32-bit
    // integer, and 2147483648 is one past the largest.
    const Case ints[] = {
        {"12", 1, 12},        {"0x", 0, 0},
        {"0 \t ", 1, 0},      {"12abc", 0, 0},
        {"", 1, 0},           {"-2147483648", 1, -2147483648.0},
        {"2147483648", 0, 0}, {"99999999999999999999", 0, 0},
    };
    for (const Case& c : ints) {
        AIntData d;
        d.SetVectorSize(1);
        // The element starts at -5, a value no case produces, so an accepted 0 can be told from an
        // element left alone.
        d.SetInt(-5, 0);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(d.ElementFromText(c.text, 0), c.accepted);
        EXPECT_EQ(d[0], c.accepted ? static_cast<int32_t>(c.value) : -5)
            << "a rejected text leaves the element";
    }
    // 1e999 is well formed but too large for a double, and is rejected rather than stored as
    // infinity.
    const Case floats[] = {
        {"1e3", 1, 1000}, {"abc", 0, 0}, {"0.0 ", 1, 0}, {"2.5", 1, 2.5}, {"1e999", 0, 0}, {"3.5x", 0, 0},
    };
    for (const Case& c : floats) {
        AFloatData d;
        d.SetVectorSize(1);
        d.SetDouble(-5, 0);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(d.ElementFromText(c.text, 0), c.accepted);
        EXPECT_EQ(d[0], c.accepted ? c.value : -5.0);
    }
}

TEST(AData, ResizeKeepsAndZeroes) {
    AStringData d;
    d.SetVectorSize(2);
    d.SetString("a", 0);
    d.SetString("b", 1);
    // The first argument is the new size and the second the dimension it applies to. Elements 0
    // and 1 stay, and 2 to 4 come up as empty strings.
    d.SetDimension(5, 0);
    ASSERT_EQ(d.GetCount(), 5);
    EXPECT_EQ(d[1], ACollectedStr::Collect("b"));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(d[i], ACollectedStr::Empty());
    d.SetDimension(2, 0);
    ASSERT_EQ(d.GetCount(), 2);
    EXPECT_EQ(d[0], ACollectedStr::Collect("a"));
}

TEST(AData, Equality) {
    AFloatData a, b;
    a.SetVectorSize(2);
    b.SetVectorSize(2);
    a.SetDouble(1, 0);
    b.SetDouble(1, 0);
    // Element 1 was not written in either array, so equality here also relies on sizing an array
    // filling it with zeros.
    EXPECT_TRUE(a.IsEqual(b));
    b.SetDouble(2, 1);
    EXPECT_TRUE(a.IsNotEqual(b));
    a.SetDouble(std::numeric_limits<double>::quiet_NaN(), 1);
    b.SetDouble(std::numeric_limits<double>::quiet_NaN(), 1);
    // NaN differs from itself, so arrays holding it at the same place are unequal. A comparison of
    // raw bytes would call them equal.
    EXPECT_FALSE(a.IsEqual(b));

    AIntData i;
    i.SetVectorSize(2);
    AFloatData f;
    f.SetVectorSize(2);
    // Both arrays have shape [2] and hold zeros, so the element type alone makes them unequal.
    EXPECT_FALSE(i.IsEqual(f));

    AFloatData shaped;
    shaped.SetDimensions(std::vector<int32_t>{1, 2});
    EXPECT_FALSE(f.IsEqual(shaped)) << "same count, other shape";
}

TEST(AData, AssignSubArrayAndStacked) {
    AIntData matrix;
    matrix.SetDimensions(std::vector<int32_t>{2, 3});
    for (int k = 0; k < 6; ++k)
        matrix.SetInt(k + 1, k);
    AIntData row;
    // Subarray 1 of a [2][3] matrix is the flat elements 3 to 5, which hold 4, 5 and 6 because
    // element k was filled with k + 1.
    row.AssignSubArray(matrix, 1);
    EXPECT_EQ(row.ValueText(), "{4, 5, 6}");
    EXPECT_THROW(row.AssignSubArray(matrix, 2), ADataInitializationError);
    AIntData scalar;
    scalar.SetDimensions(std::vector<int32_t>{});
    // A scalar has no leading dimension to pick from, so even index 0 is refused.
    EXPECT_THROW(row.AssignSubArray(scalar, 0), ADataInitializationError);

    AIntData a, b, c;
    for (AIntData* x : {&a, &b, &c})
        x->SetVectorSize(2);
    a.SetInt(1, 0);
    c.SetInt(9, 1);
    AIntData stacked;
    // Stacking adds a new leading dimension: three arrays of shape [2] become [3][2]. Array b was
    // not written, hence the row of zeros in the middle.
    stacked.AssignStacked({&a, &b, &c});
    EXPECT_EQ(stacked.GetDimensions()->ToString(), "[3][2]");
    EXPECT_EQ(stacked.ValueText(), "{{1, 0}, {0, 0}, {0, 9}}");

    AIntData three;
    three.SetVectorSize(3);
    EXPECT_THROW(stacked.AssignStacked({&a, &three}), ADataInitializationError);
    AIntData empty1, empty2;
    empty1.SetVectorSize(0);
    empty2.SetVectorSize(0);
    // These two agree in type and shape; they are refused because they hold no elements.
    EXPECT_THROW(stacked.AssignStacked({&empty1, &empty2}), ADataInitializationError);
    AFloatData f;
    f.SetVectorSize(2);
    EXPECT_THROW(stacked.AssignStacked({&a, &f}), ADataInitializationError);
    EXPECT_EQ(stacked.ValueText(), "{{1, 0}, {0, 0}, {0, 9}}") << "a failed stacking keeps the contents";
}

TEST(AData, BraceTextRoundTrip) {
    AFloatData d;
    d.SetDimensions(std::vector<int32_t>{2, 3});
    for (int k = 0; k < 6; ++k)
        d.SetDouble(k + 1, k);
    EXPECT_EQ(d.ValueText(), "{{1, 2, 3}, {4, 5, 6}}");

    AFloatData scalar;
    scalar.SetDimensions(std::vector<int32_t>{});
    scalar.SetDouble(0.1, 0);
    // Each dimension adds one level of braces, so a scalar is written as the bare number.
    EXPECT_EQ(scalar.ValueText(), "0.1");

    AFloatData wide;
    wide.SetDimensions(std::vector<int32_t>{2, 11});
    const std::string text = wide.ValueText();
    // The 3 is the length of "}, ", so the first line break must come directly after the separator
    // between the rows and not inside the first row of 11 numbers.
    EXPECT_EQ(text.find('\n'), text.find("}, ") + 3) << "the second long row starts a new line: " << text;
}

TEST(AData, StringsQuoteSoTheyReadBack) {
    AStringData d;
    d.SetVectorSize(1);
    d.SetString("a \"b\"\tc\nd &#38; e & f", 0);
    std::string text;
    d.ElementToText(text, 0, nullptr, true);
    // In quoted form the quote, tab and newline become character codes. An ampersand is encoded
    // only where it starts "&#", so the literal "&#38;" in the input becomes "&#38;#38;" and is
    // not decoded to a bare ampersand on reading. The lone "&" before f stays as it is.
    EXPECT_EQ(text, "\"a &#34;b&#34;&#9;c&#10;d &#38;#38; e & f\"");
    // The unquoted form gives the characters unchanged. The call replaces what the string held
    // from the call before rather than adding to it.
    d.ElementToText(text, 0, nullptr, false);
    EXPECT_EQ(text, "a \"b\"\tc\nd &#38; e & f");
}

TEST(AData, SubscriptText) {
    AIntData d;
    d.SetDimensions(std::vector<int32_t>{2, 3});
    ADataSubscriptText subscripts(d);
    // This is the reverse of FlatIndex: 5 = 1 * 3 + 2 gives [1][2].
    EXPECT_EQ(subscripts.Text(5), "[1][2]");
    EXPECT_EQ(subscripts.Text(3), "[1][0]");
    EXPECT_EQ(subscripts.Subscripts(4)[1], 1);
}

TEST(FormatNumberRoundTrip, ShortestTextReadsBack) {
    for (double v : {0.1, 1.0 / 3.0, 1e300, -2.5, 0.0, 123456789.0}) {
        const std::string text = FormatNumberRoundTrip(v);
        // The comparison is exact on purpose: the text must carry enough digits to yield the same
        // double again, even for 1/3.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    // Seventeen digits would also read back, but as 0.10000000000000001; the shortest text that
    // does so is wanted.
    EXPECT_EQ(FormatNumberRoundTrip(0.1), "0.1");
    EXPECT_EQ(FormatNumberRoundTrip(std::nan("")), "nan");
}

TEST(FormatNumberRoundTrip, TheNotationFollowsTheNumberWhateverWasWrittenBefore) {
    // Each number follows one of many digits, which leaves digits behind in the memory that the
    // next number's text is worked out in: the notation must come from the number alone.
    const struct {
        double value;
        // The cases lie on both sides of the change in notation: 1e15 and 2e-5 are written out in
        // full, while 5e16 and 1e-6 take an exponent of at least two digits.
        const char* text;
    } cases[] = {{1e10, "10000000000"}, {2e-5, "0.00002"}, {1e15, "1000000000000000"},
                 {5e16, "5e+16"},       {1e-6, "1e-06"},   {-3e12, "-3000000000000"}};
    for (const auto& c : cases) {
        for (double before : {1.2345678901234567e-300, -9.876543210987654e+300, 0.1}) {
            // The call matters for the digits it leaves behind; the check on its result is only
            // incidental.
            EXPECT_EQ(FormatNumberRoundTrip(before).empty(), false);
            EXPECT_EQ(FormatNumberRoundTrip(c.value), c.text) << "after " << before;
        }
    }
}

namespace {

// Whether the elements of `data` lie inside the data array object itself (no heap block).
bool ElementsInside(const AData& data) {
    const auto* object = reinterpret_cast<const char*>(&data);
    const auto* elements = static_cast<const char*>(data.Elements());
    // The reference is to the base class, so sizeof(AData) leaves out members a derived array
    // adds. The extra 64 bytes allow for elements kept among those.
    return elements >= object && elements < object + sizeof(AData) + 64;
}

} // namespace

TEST(AData, ArraysOfOneWordOfPlainElementsNeedNoHeapBlock) {
    // A model's values mostly hold one element: what fits in a word (one number, two integers,
    // one object pointer with its scope) stays inside the array; longer arrays, and texts, live
    // in a block of their own.
    AFloatData one, two;
    one.SetVectorSize(1);
    two.SetDimensions(std::vector<int32_t>{2});
    EXPECT_TRUE(ElementsInside(one));
    EXPECT_FALSE(ElementsInside(two));
    AIntData pair, three;
    // Two 32-bit integers fill the 8-byte word exactly; a third would need 12 bytes.
    pair.SetVectorSize(2);
    three.SetVectorSize(3);
    EXPECT_TRUE(ElementsInside(pair));
    EXPECT_FALSE(ElementsInside(three));
    AObjectPtrData pointer, pointers;
    pointer.SetVectorSize(1);
    pointers.SetVectorSize(2);
    EXPECT_TRUE(ElementsInside(pointer));
    EXPECT_FALSE(ElementsInside(pointers));
    AStringData text;
    text.SetVectorSize(1);
    EXPECT_FALSE(ElementsInside(text));
}

TEST(AData, ElementsSurviveEveryMoveBetweenInsideAndHeap) {
    // Growing from inside to a heap block and back keeps the elements as a vector would, the
    // new ones zero; a shorter array keeps its block.
    AFloatData d;
    d.SetVectorSize(1);
    d.SetDouble(1.5, 0);
    // The second double no longer fits inside the object, so this step moves 1.5 to the heap. The
    // step to 7 then grows an array that is already there.
    d.SetDimension(2, 0);
    d.SetDouble(-2.5, 1);
    d.SetDimension(7, 0);
    ASSERT_EQ(d.GetCount(), 7);
    EXPECT_EQ(d.ElementVector(), (std::vector<double>{1.5, -2.5, 0, 0, 0, 0, 0}));
    d.SetDouble(4.0, 6);
    const double* block = d.DoubleElements();
    d.SetDimension(1, 0);
    EXPECT_EQ(d.DoubleElements(), block);
    EXPECT_EQ(d.ElementVector(), (std::vector<double>{1.5}));
    // Element 1 held -2.5 before the array shrank to one element. It must read 0 now, so values
    // given up by shrinking may not reappear when the array grows.
    d.SetDimension(3, 0);
    EXPECT_EQ(d.ElementVector(), (std::vector<double>{1.5, 0, 0}));
    d.SetDimension(0, 0);
    EXPECT_EQ(d.DoubleElements(), nullptr);
    // With no elements the pointer is null, and copying them out must still give an empty vector.
    const std::vector<double> copy = d.ElementVector();
    EXPECT_TRUE(copy.empty());
}

TEST(AFloatData, TheStorageMoveCountChangesWhenElementsMoveResizeOrAreFreed) {
    // A recorder that noted element places trusts them while the count stays: every change of
    // place or number counts; writing elements and reshaping to the same number do not.
    AFloatData d;
    // The count is shared by all real arrays, so the test compares it with an earlier reading and
    // expects no particular value.
    std::uint64_t count = AFloatData::GetStorageMoveCount();
    // Each call also takes the present count as the new baseline, so it reports only what happened
    // since the previous call. A step left unchecked would be blamed on the next one.
    const auto moved = [&count] {
        const std::uint64_t now = AFloatData::GetStorageMoveCount();
        const bool changed = now != count;
        count = now;
        return changed;
    };
    d.SetVectorSize(2);
    EXPECT_TRUE(moved()) << "sized";
    d.SetDouble(3.0, 1);
    EXPECT_FALSE(moved()) << "an element written";
    d.SetDimensions(std::vector<int32_t>{1, 2});
    EXPECT_FALSE(moved()) << "reshaped to as many elements";
    d.SetDimension(6, 1);
    EXPECT_TRUE(moved()) << "grown onto the heap";
    // The count of elements falls from 6 to 3, which must be noticed even if the address stays: a
    // noted place past the third element is no longer valid.
    d.SetDimension(3, 1);
    EXPECT_TRUE(moved()) << "shrunk in place";
    {
        AFloatData empty;
        AFloatData held;
        held.SetVectorSize(1);
        // The result is dropped on purpose. The call absorbs the change from sizing the array, so
        // the check after the block sees only the destruction.
        moved();
    }
    EXPECT_TRUE(moved()) << "an array with elements freed";
    { AFloatData empty; }
    EXPECT_FALSE(moved()) << "an empty array freed";
    AIntData integers;
    integers.SetVectorSize(5);
    EXPECT_FALSE(moved()) << "integer data do not count";
}

TEST(ALentElementBlock, LendsAlignedRoomUntilFullAndEndsWithItsLastUser) {
    // Blocks are counted for the whole process, so later checks are relative to this number.
    const std::size_t before = ALentElementBlock::CountBlocks();
    ALentElementBlock* block = ALentElementBlock::Open(100);
    ASSERT_NE(block, nullptr);
    char* first = static_cast<char*>(block->Take(24, 64));
    char* second = static_cast<char*>(block->Take(8, 64));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 64, 0u);
    // The first room ends at byte 24, and the next multiple of 64 is byte 64.
    EXPECT_EQ(second - first, 64) << "the next line after the first room";
    EXPECT_TRUE(ALentElementBlock::IsLent(second));
    // A block is at least as large as asked, and not without end.
    EXPECT_EQ(block->Take(std::size_t{1} << 40, 8), nullptr);

    AFloatData a, b;
    a.SetVectorSize(3);
    a.SetDouble(4.5, 2);
    b.SetVectorSize(1);
    b.SetDouble(-1.0, 0);
    // The second argument is the room's capacity in elements, here 3 doubles in the 24 bytes
    // taken. The array keeps its values and uses the room from now on, and its hold on the block
    // passes with it.
    a.MoveElementsInto(reinterpret_cast<double*>(first), 3);
    b.MoveElementsInto(reinterpret_cast<double*>(second), 1);
    EXPECT_EQ(a.DoubleElements(), reinterpret_cast<double*>(first));
    EXPECT_EQ(a.ElementVector(), (std::vector<double>{0.0, 0.0, 4.5}));
    EXPECT_TRUE(b.AreElementsLent());
    EXPECT_EQ(b.ElementVector(), (std::vector<double>{-1.0}));

    // Closing ends only the opener's hold; the block itself goes when the last room taken from it
    // is given up.
    block->Close();
    EXPECT_EQ(ALentElementBlock::CountBlocks(), before + 1) << "two arrays still hold room";
    a.SetDimension(2, 0);
    EXPECT_TRUE(a.AreElementsLent()) << "a shorter array keeps its room";
    a.SetDimension(5, 0);
    EXPECT_FALSE(a.AreElementsLent());
    // Five elements exceed the room of three, so the array left it for storage of its own. The 4.5
    // is gone because it was dropped when the array shrank to two.
    EXPECT_EQ(a.ElementVector(), (std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(ALentElementBlock::CountBlocks(), before + 1);
    b.SetDimension(0, 0);
    EXPECT_EQ(ALentElementBlock::CountBlocks(), before + 1) << "an emptied array keeps its room";
    // Room for one element cannot hold four, so b leaves the block too, and with the opener
    // already gone the block is freed.
    b.SetDimension(4, 0);
    EXPECT_EQ(ALentElementBlock::CountBlocks(), before) << "the last user left";
}

TEST(ALentElementBlock, ASmallBlockHoldsWholeOrdinaryPagesAndALargeOneWholeHugePages) {
    const struct {
        std::size_t asked;
        std::size_t holds; // what the block lends in all
    } cases[] = {
        {100, 4096},
        {4096, 4096},
        {5000, 8192},
        {std::size_t{1} << 20, std::size_t{2} << 20},
        {(std::size_t{2} << 20) + 1, std::size_t{4} << 20},
    };
    // Sizes are rounded up to whole pages: 5000 bytes become two pages of 4096, and 1 MiB already
    // gets a full huge page of 2 MiB. One byte over 2 MiB costs a second huge page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        ALentElementBlock* block = ALentElementBlock::Open(c.asked);
        ASSERT_NE(block, nullptr);
        // A refused request must use up nothing, since the next one takes the full size.
        EXPECT_EQ(block->Take(c.holds + 1, 8), nullptr);
        char* all = static_cast<char*>(block->Take(c.holds, 8));
        ASSERT_NE(all, nullptr);
        // Writing the last byte shows that the room is really usable to its end.
        all[c.holds - 1] = 1;
        EXPECT_EQ(block->Take(1, 1), nullptr) << "nothing is left";
        block->Close();
        // No array took over this room, so the test must give it back itself, or the block would
        // stay after Close.
        ALentElementBlock::Leave(all);
    }
}

TEST(ALentElementBlock, ArraysGrowingInTheirRoomReadZerosAndTouchNoPageBeforeTheyAreWritten) {
    // 32,768 reals on ordinary pages: what the system has not been asked for is not resident.
    constexpr std::size_t kCount = 32768;
    constexpr std::size_t kPage = 4096;
    ALentElementBlock* block = ALentElementBlock::Open(kCount * sizeof(double));
    ASSERT_NE(block, nullptr);
    // The room starts on a page boundary because mincore accepts only page-aligned addresses.
    auto* room = static_cast<double*>(block->Take(kCount * sizeof(double), kPage));
    ASSERT_NE(room, nullptr);
    const auto residentPages = [room] {
        // mincore fills one byte per page, here 262144 / 4096 = 64 of them, and the lowest bit
        // says whether the page is in memory.
        std::vector<unsigned char> resident(kCount * sizeof(double) / kPage);
        EXPECT_EQ(mincore(room, kCount * sizeof(double), resident.data()), 0);
        return std::count_if(resident.begin(), resident.end(), [](unsigned char page) { return page & 1; });
    };
    AFloatData rows;
    rows.SetVectorSize(2);
    rows.SetDouble(7.0, 1);
    rows.MoveElementsInto(room, kCount);
    // As a study sizes its outputs' rows: a new shape, the elements kept.
    const std::vector<std::int32_t> all{static_cast<std::int32_t>(kCount)};
    rows.SetDimensions(all);
    EXPECT_EQ(rows.DoubleElements(), room) << "the array grew in its room";
    // Growth must rely on fresh pages reading as zero; writing the zeros would bring in all 64
    // pages. This check has to come before the elements are read below, as reading touches pages
    // as well.
    EXPECT_EQ(residentPages(), 1) << "only the page the two elements moved to";
    EXPECT_EQ(rows.ElementVector()[1], 7.0);
    const std::vector<double> grown = rows.ElementVector();
    EXPECT_EQ(std::count(grown.begin() + 2, grown.end(), 0.0), static_cast<long>(kCount - 2));

    // What a shorter array gives up reads zero again when it grows back.
    for (std::size_t i = 0; i < kCount; ++i)
        rows.SetDouble(1.0 + static_cast<double>(i), static_cast<int>(i));
    // Each element is nonzero by now, so the zeros expected after growing back cannot be leftovers
    // of fresh memory. Only 1, 2 and 3 survive the shrink.
    rows.SetDimensions(std::vector<std::int32_t>{3});
    rows.SetDimensions(all);
    EXPECT_EQ(rows.DoubleElements(), room);
    const std::vector<double> regrown = rows.ElementVector();
    EXPECT_EQ(regrown[2], 3.0);
    EXPECT_EQ(std::count(regrown.begin() + 3, regrown.end(), 0.0), static_cast<long>(kCount - 3));
    block->Close();

    // An array lent another array's storage leaves what it gives up to that array.
    AFloatData owner;
    owner.SetVectorSize(3);
    AFloatData viewer;
    viewer.SetVectorSize(3);
    viewer.MoveElementsInto(owner.DoubleElements(), 3);
    // The owner is filled after the move, because moving carries the viewer's own zeros into the
    // shared storage.
    for (int i = 0; i < 3; ++i)
        owner.SetDouble(10.0 + i, i);
    // Clearing the two elements given up, as an array does in its own room, would wipe the owner's
    // 11 and 12.
    viewer.SetDimensions(std::vector<std::int32_t>{1});
    EXPECT_EQ(owner.ElementVector(), (std::vector<double>{10.0, 11.0, 12.0}));
}
