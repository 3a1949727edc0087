/*
 * Exercises CHDF5GroupObject on real HDF5 files, each test working in a temporary folder of its
 * own. The tool is called in two ways: with a file name, where it opens the file itself, and with
 * a group or file that the test already holds. The text of the last error is state shared by the
 * tool's operations, so GetLastError is read directly after the call it belongs to. Failures come
 * back as empty names, negative ids or false, and the tests pin down which of them also leave a
 * text.
 */
#include "RUzod/hdf5/CHDF5GroupObject.h"

#include "RUzod/tests/DamagedFiles.h"
#include "RUzod/tests/TempFolder.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <map>

using RUzod::DataIO::CHDF5GroupObject;

namespace {

// A file whose root holds the groups "b" and "a" (created in that order), a dataset "c" and a
// named datatype "t"; group "a" holds group "inner".
void WriteSampleFile(const std::string& fileName) {
    // The file object is local, so the file is closed on return and the tests can open it by name.
    H5::H5File file(fileName, H5F_ACC_TRUNC);
    // With "b" created before "a", creation order differs from name order, so a listing in the
    // wrong order is noticed.
    file.createGroup("/b");
    file.createGroup("/a").createGroup("inner");
    const hsize_t dims[1] = {3};
    file.createDataSet("/c", H5::PredType::NATIVE_INT, H5::DataSpace(1, dims));
    H5::IntType type(H5::PredType::NATIVE_INT);
    // A committed datatype is a member that is neither group nor dataset; it provides the empty
    // kind in the listing test.
    type.commit(file, "t");
}

} // namespace

TEST(CHDF5GroupObject, MembersAreListedByNameWithTheirKinds) {
    TempFolder folder("groups-members");
    const std::string fileName = folder.File("sample.h5");
    WriteSampleFile(fileName);

    CHDF5GroupObject tool;
    EXPECT_TRUE(tool.CanOpenFile(fileName));
    EXPECT_TRUE(tool.FileHasGroup(fileName, "/a/inner"));
    // "/c" exists but is a dataset, so the existence of the path alone must not count.
    EXPECT_FALSE(tool.FileHasGroup(fileName, "/c"));
    EXPECT_EQ(tool.FileMemberName(fileName, 0), "a");
    // Indices run from 0 to 3 over the sorted names a, b, c, t.
    EXPECT_EQ(tool.FileMemberName(fileName, 3), "t");

    const H5::Group root = tool.OpenFileGroup(fileName, "/");
    ASSERT_TRUE(tool.GetLastError().empty());
    EXPECT_EQ(tool.MemberCount(root), 4u);
    const char* names[] = {"a", "b", "c", "t"};
    const char* kinds[] = {"Group", "Group", "DataSet", ""};
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(tool.MemberName(root, k), names[k]);
        EXPECT_EQ(tool.MemberType(root, k), kinds[k]);
        // The empty kind of "t" is a valid answer. Only the empty error text tells it apart from
        // the failure at index 9 below.
        EXPECT_TRUE(tool.GetLastError().empty());
    }
    EXPECT_EQ(tool.MemberName(root, 9), "");
    EXPECT_FALSE(tool.GetLastError().empty());
    EXPECT_EQ(tool.MemberType(root, 9), "");
    EXPECT_FALSE(tool.GetLastError().empty());
    // Index 4 is the first one past the four members, so this checks the exact bound.
    EXPECT_EQ(tool.FileMemberName(fileName, 4), "");
    EXPECT_FALSE(tool.GetLastError().empty());

    // The path is relative to the given group and may span more than one level.
    EXPECT_TRUE(tool.HasGroup(root, "a/inner"));
    EXPECT_EQ(tool.MemberCount(tool.OpenGroup(root, "a")), 1u);
}

TEST(CHDF5GroupObject, OneFailureDoesNotOutliveTheNextOperation) {
    TempFolder folder("groups-error-text");
    const std::string fileName = folder.File("sample.h5");
    WriteSampleFile(fileName);
    CHDF5GroupObject tool;
    const H5::Group root = tool.OpenFileGroup(fileName, "/");

    // A failed open throws nothing to the caller; it returns an object whose id is negative. The
    // text has to name both the cause and the member asked for.
    const H5::DataSet missing = tool.OpenDataSet(root, "nothing");
    EXPECT_LT(missing.getId(), 0);
    EXPECT_NE(tool.GetLastError().find("doesn't exist"), std::string::npos) << tool.GetLastError();
    EXPECT_NE(tool.GetLastError().find("nothing"), std::string::npos) << tool.GetLastError();

    // A successful call must clear the text left by the failed open above.
    const H5::Group group = tool.OpenGroup(root, "b");
    EXPECT_GE(group.getId(), 0);
    EXPECT_TRUE(tool.GetLastError().empty());

    // The existence tests answer false and record nothing.
    EXPECT_FALSE(tool.HasGroup(root, "nothing"));
    EXPECT_TRUE(tool.GetLastError().empty());
    EXPECT_FALSE(tool.FileHasGroup(folder.File("absent.h5"), "/"));
    EXPECT_TRUE(tool.GetLastError().empty());
    EXPECT_FALSE(tool.CanOpenFile(folder.File("absent.h5")));
    EXPECT_TRUE(tool.GetLastError().empty());
}

TEST(CHDF5GroupObject, CreateOrReplaceGroupGivesAFreshGroup) {
    TempFolder folder("groups-replace");
    const std::string fileName = folder.File("sample.h5");
    WriteSampleFile(fileName);
    CHDF5GroupObject tool;
    // The test holds the file open for writing, and the tool works through this handle instead of
    // opening the file by name.
    H5::H5File file(fileName, H5F_ACC_RDWR);

    // The sample's "a" holds "inner", so a count of 0 shows that the old group was dropped and not
    // just reopened.
    const H5::Group replaced = tool.CreateOrReplaceGroup(file, "/", "a");
    ASSERT_GE(replaced.getId(), 0);
    EXPECT_TRUE(tool.GetLastError().empty());
    EXPECT_EQ(tool.MemberCount(replaced), 0u);
    EXPECT_FALSE(tool.HasGroup(file, "/a/inner"));

    // Nothing named "new" exists in "/b", so this takes the path of plain creation.
    const H5::Group nested = tool.CreateOrReplaceGroup(file, "/b", "new");
    EXPECT_GE(nested.getId(), 0);
    EXPECT_TRUE(tool.HasGroup(file, "/b/new"));

    // A missing parent gives a negative id but no error text, so a caller has to check the id and
    // cannot rely on GetLastError.
    const H5::Group orphan = tool.CreateOrReplaceGroup(file, "/none", "x");
    EXPECT_LT(orphan.getId(), 0);
    EXPECT_TRUE(tool.GetLastError().empty());

    // A dataset of the name is not replaced: the failure is reported.
    const H5::Group clash = tool.CreateOrReplaceGroup(file, "/", "c");
    EXPECT_LT(clash.getId(), 0);
    EXPECT_FALSE(tool.GetLastError().empty());
}

TEST(CHDF5GroupObject, BaseSaveMakesTheGroupButAnswersFalse) {
    TempFolder folder("groups-base-save");
    const std::string fileName = folder.File("new.h5");
    CHDF5GroupObject tool;
    EXPECT_FALSE(CHDF5GroupObject::FileExists(fileName));
    // False does not mean that nothing was written: the error text stays empty, and both the file
    // and the group exist afterwards.
    EXPECT_FALSE(tool.SaveToFile(fileName, "/", "Saved"));
    EXPECT_TRUE(tool.GetLastError().empty());
    EXPECT_TRUE(CHDF5GroupObject::FileExists(fileName));
    EXPECT_TRUE(tool.FileHasGroup(fileName, "/Saved"));
    // Loading answers false as well, although the group is there.
    EXPECT_FALSE(tool.LoadFromFile(fileName, "/Saved"));

    // The same file is opened again, not replaced.
    EXPECT_FALSE(tool.SaveToFile(fileName, "/", "Second"));
    EXPECT_TRUE(tool.FileHasGroup(fileName, "/Saved"));
    EXPECT_TRUE(tool.FileHasGroup(fileName, "/Second"));

    // A folder's path counts as existing too, so a true answer does not prove that the path is a
    // regular file.
    EXPECT_TRUE(CHDF5GroupObject::FileExists(folder.Path().string()));
}

TEST(CHDF5GroupObject, CreateFileAndGroupReplacesTheFile) {
    TempFolder folder("groups-create-file");
    const std::string fileName = folder.File("sample.h5");
    WriteSampleFile(fileName);
    CHDF5GroupObject tool;
    {
        // The inner block ends the life of this group, and with it the last hold on the file,
        // before the file is opened by name again.
        const H5::Group top = tool.CreateFileAndGroup(fileName, "/", "Output");
        ASSERT_GE(top.getId(), 0);
        EXPECT_EQ(tool.MemberCount(top), 0u);
        // The returned group keeps the file usable.
        EXPECT_GE(tool.CreateGroup(top, "child").getId(), 0);
    }
    EXPECT_EQ(tool.FileMemberName(fileName, 0), "Output");
    // "Output" is the only member left; the sample's a, b, c and t went with the old file.
    EXPECT_EQ(tool.FileMemberName(fileName, 1), "");
    EXPECT_TRUE(tool.FileHasGroup(fileName, "/Output/child"));
}

TEST(CHDF5GroupObject, StringAttributesReadBackWithoutTrailingZeros) {
    TempFolder folder("groups-attributes");
    const std::string fileName = folder.File("attributes.h5");
    CHDF5GroupObject tool;
    const H5::Group group = tool.CreateFileAndGroup(fileName, "/", "Top");

    // Without an explicit type the stored size is the length of the text: "Flat" takes 4 bytes,
    // with no terminating zero.
    EXPECT_TRUE(tool.WriteStringAttribute(group, "FileType", "Flat"));
    // "Tree" fills 4 of the 8 bytes. The zeros are cut off on reading, while the storage size
    // stays 8.
    const H5::StrType eight(H5::PredType::C_S1, 8);
    const char padded[8] = {'T', 'r', 'e', 'e', 0, 0, 0, 0};
    EXPECT_TRUE(tool.WriteStringAttribute(group, "Padded", eight, padded));
    EXPECT_TRUE(tool.WriteStringAttribute(group, "Empty", ""));
    H5::StrType variable(H5::PredType::C_S1, H5T_VARIABLE);
    const char* text = "variable";
    // Data of a variable-length string is a pointer to the characters, hence the address of the
    // pointer is passed.
    group.createAttribute("Variable", variable, H5::DataSpace(H5S_SCALAR)).write(variable, &text);

    // An existing attribute is not overwritten: the call fails, and "Flat" is still read back
    // below.
    EXPECT_FALSE(tool.WriteStringAttribute(group, "FileType", "Again"));
    EXPECT_NE(tool.GetLastError().find("FileType"), std::string::npos) << tool.GetLastError();

    ASSERT_EQ(tool.AttributeCount(group), 4);
    std::map<std::string, std::string> texts;
    for (unsigned k = 0; k < 4; ++k) {
        const H5::Attribute attribute = tool.OpenAttribute(group, k);
        const std::string name = tool.AttributeName(attribute);
        // The preset text shows that a failed read empties the value: "Variable" returns false and
        // must not leave "stale" behind.
        std::string value = "stale";
        const bool read = tool.ReadStringAttribute(attribute, value);
        // Results are matched by name, so the test does not depend on the order in which
        // attributes are numbered.
        EXPECT_EQ(read, name != "Variable") << name;
        texts[name] = value;
        if (name == "FileType") {
            EXPECT_EQ(tool.AttributeStorageSize(attribute), 4u);
        }
        if (name == "Padded") {
            EXPECT_EQ(tool.AttributeStorageSize(attribute), 8u);
        }
    }
    EXPECT_EQ(texts["FileType"], "Flat");
    EXPECT_EQ(texts["Padded"], "Tree");
    EXPECT_EQ(texts["Empty"], "");
    EXPECT_EQ(texts["Variable"], ""); // a variable-length string does not convert

    const H5::Attribute stored = group.openAttribute("FileType");
    EXPECT_EQ(stored.getStrType().getSize(), 4u);
    EXPECT_EQ(stored.getStrType().getCset(), H5T_CSET_ASCII);

    EXPECT_LT(tool.OpenAttribute(group, 7).getId(), 0);
    EXPECT_FALSE(tool.GetLastError().empty());
}

TEST(CHDF5GroupObject, DamagedOrMissingFilesGiveClearTexts) {
    TempFolder folder("groups-damaged");
    const std::string truncated = folder.File("truncated.h5");
    const std::string text = folder.File("text.h5");
    const std::string missing = folder.File("missing.h5");
    WriteTruncatedFile(truncated);
    WriteTextFile(text);

    struct Case {
        std::string file;
        // A part of the expected error text, looked up as a substring.
        const char* cause;
    } cases[] = {{truncated, "truncated file"}, {text, "signature not found"}, {missing, "No such file"}};
    for (const Case& c : cases) {
        // A new tool for each case, so a text left by the previous file cannot satisfy the checks.
        CHDF5GroupObject tool;
        EXPECT_FALSE(tool.CanOpenFile(c.file));
        EXPECT_FALSE(tool.FileHasGroup(c.file, "/g"));

        // The existence tests above only answer false; an operation that needs the contents must
        // also report the cause and the file's name.
        EXPECT_EQ(tool.FileMemberName(c.file, 0), "");
        EXPECT_NE(tool.GetLastError().find(c.cause), std::string::npos) << tool.GetLastError();
        EXPECT_NE(tool.GetLastError().find(c.file), std::string::npos) << tool.GetLastError();

        EXPECT_LT(tool.OpenFileGroup(c.file, "/g").getId(), 0);
        EXPECT_NE(tool.GetLastError().find(c.cause), std::string::npos) << tool.GetLastError();
    }
    // Saving into a damaged file does not replace it.
    CHDF5GroupObject tool;
    // False alone proves nothing here, since the base save returns it even when it works. The
    // error text shows that opening failed.
    EXPECT_FALSE(tool.SaveToFile(text, "/", "x"));
    EXPECT_NE(tool.GetLastError().find("signature not found"), std::string::npos) << tool.GetLastError();
}
