/*
 * Checks the C-style functions that create and release data arrays for extensions, and the
 * argument readers that turn a failed read into an exception. Arrays are made through an
 * out-pointer that must be null on entry and are handed back through the release function. The
 * same two functions are also looked up by name at run time and called through plain function
 * pointers.
 */
#include "Kivlang/IKivanoDataExports.h"
#include "Kivlang/Parser/AData.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

struct CreateCase {
    int kind;
    std::vector<int> sizes;
    int expectedPlugInType;
    int expectedRank;
    int expectedCount;
};

TEST(IKivanoDataExports, CreatesEmptyDataOfEachKindAndShape) {
    // The expected count is the product of the sizes: {3, 4} gives 12, and no sizes at all give
    // rank 0 with one element.
    const CreateCase cases[] = {
        {IKivano::IADataKindFloat, {}, IKivano::PlugInDouble, 0, 1},
        {IKivano::IADataKindInt, {5}, IKivano::PlugInInt, 1, 5},
        {IKivano::IADataKindString, {3, 4}, IKivano::PlugInString, 2, 12},
        {IKivano::IADataKindFloat, {3, 4}, IKivano::PlugInDouble, 2, 12},
    };
    for (const CreateCase& c : cases) {
        // Declared inside the loop because creation refuses an out-pointer that is not null.
        IKivano::IAData* data = nullptr;
        ASSERT_EQ(IKivano_CreateEmptyIAData(&data, c.kind, c.sizes.data(), static_cast<int>(c.sizes.size())),
                  IKivano::IAErrorNone);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetPlugInType(), c.expectedPlugInType);
        EXPECT_EQ(data->GetRank(), c.expectedRank);
        EXPECT_EQ(data->GetCount(), c.expectedCount);
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(data->GetSize(static_cast<int>(i)), c.sizes[i]);
        // Elements start empty.
        if (c.kind == IKivano::IADataKindFloat) {
            // Starts at -1 so that reading 0.0 proves the call wrote the element; the last index,
            // count - 1, is read to show the storage reaches the full count.
            double value = -1;
            EXPECT_EQ(data->GetDouble(&value, c.expectedCount - 1), IKivano::IADataDone);
            EXPECT_EQ(value, 0.0);
        } else if (c.kind == IKivano::IADataKindString) {
            const char* text = nullptr;
            EXPECT_EQ(data->GetString(&text, 0), IKivano::IADataDone);
            EXPECT_STREQ(text, "");
        }
        IKivano_ReleaseIAData(data);
    }
}

TEST(IKivanoDataExports, RefusesBadRequestsWithoutMakingAnything) {
    // Three entries back the request with a size count of 3, one more than the largest shape
    // accepted in these tests.
    const int sizes[] = {2, 2, 2};
    IKivano::IAData* data = nullptr;
    EXPECT_EQ(IKivano_CreateEmptyIAData(&data, 3, sizes, 1), IKivano::IAErrorUnknownKind);
    EXPECT_EQ(data, nullptr);
    // The size count is checked before the kind.
    EXPECT_EQ(IKivano_CreateEmptyIAData(&data, 99, sizes, 3), IKivano::IAErrorTooManyDimensions);
    // A negative size count gets the same code as one that is too large.
    EXPECT_EQ(IKivano_CreateEmptyIAData(&data, IKivano::IADataKindInt, sizes, -1),
              IKivano::IAErrorTooManyDimensions);
    EXPECT_EQ(data, nullptr);

    // An out-pointer that already holds an object keeps it.
    ASSERT_EQ(IKivano_CreateEmptyIAData(&data, IKivano::IADataKindInt, sizes, 1), IKivano::IAErrorNone);
    IKivano::IAData* first = data;
    // Kind and size count are both valid here, so the filled pointer is the only ground for
    // refusal.
    EXPECT_EQ(IKivano_CreateEmptyIAData(&data, IKivano::IADataKindFloat, sizes, 2),
              IKivano::IAErrorOutNotEmpty);
    EXPECT_EQ(data, first);
    EXPECT_EQ(data->GetPlugInType(), IKivano::PlugInInt);
    IKivano_ReleaseIAData(data);
    // Releasing null is allowed and does nothing the caller must prepare for.
    IKivano_ReleaseIAData(nullptr);
}

TEST(IKivanoDataExports, ExtensionLibrariesFindTheFunctionsByName) {
    using Create = int (*)(IKivano::IAData**, int, const int*, int);
    using Release = void (*)(IKivano::IAData*);
    // The lookup succeeds only while the functions are exported under these exact, unmangled
    // names.
    const auto create = reinterpret_cast<Create>(dlsym(RTLD_DEFAULT, "IKivano_CreateEmptyIAData"));
    const auto release = reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "IKivano_ReleaseIAData"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(release, nullptr);
    IKivano::IAData* data = nullptr;
    // With a size count of 0 the sizes pointer may be null.
    ASSERT_EQ(create(&data, IKivano::IADataKindString, nullptr, 0), IKivano::IAErrorNone);
    EXPECT_EQ(data->SetString("knee", 0), IKivano::IADataDone);
    release(data);
}

TEST(IKivanoDataExports, ArgumentReadersThrowTheDataResult) {
    AIntData numbers;
    numbers.SetVectorSize(2);
    numbers.SetInt(7, 1);
    AStringData texts;
    texts.SetVectorSize(1);
    texts.SetString("hip", 0);
    EXPECT_EQ(GetIADataInt(&numbers, 1), 7);
    EXPECT_EQ(GetIADataString(&texts, 0), "hip");

    // Runs a reader and returns the code it threw, or 0 if it returned normally.
    const auto codeOf = [](auto read) {
        try {
            read();
        } catch (const IKivano::IAErrorException& error) {
            return error.GetCode();
        }
        return 0;
    };
    EXPECT_EQ(codeOf([] { GetIADataInt(nullptr, 0); }), IKivano::IAErrorNoData);
    // Two elements exist, so index 2 is the first one out of range.
    EXPECT_EQ(codeOf([&] { GetIADataInt(&numbers, 2); }), IKivano::IADataIndexOutOfRange);
    EXPECT_EQ(codeOf([&] { GetIADataInt(&texts, 0); }), IKivano::IADataTypeNotSupported);
    EXPECT_EQ(codeOf([&] { GetIADataString(&numbers, 0); }), IKivano::IADataTypeNotSupported);
    EXPECT_EQ(codeOf([] { GetIADataString(nullptr, 0); }), IKivano::IAErrorNoData);
}

} // namespace
