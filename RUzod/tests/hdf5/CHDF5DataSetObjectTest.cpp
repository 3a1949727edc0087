/*
 * Runs a dataset wrapper against real HDF5 files in temporary folders. The wrapper is built with a
 * rank, dimensions and an element type, which it uses when it creates datasets; the file, group or
 * dataset handle comes with each call. Failures do not arrive as exceptions but as false, a handle
 * with a negative id or a fallback number, together with a text from GetLastError. That text
 * belongs to the latest call, so the tests read it before they make another one.
 */
#include "RUzod/hdf5/CHDF5DataSetObject.h"

#include "RUzod/tests/DamagedFiles.h"
#include "RUzod/tests/TempFolder.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <vector>

using RUzod::DataIO::CHDF5DataSetObject;
using RUzod::DataIO::HSize;

TEST(CHDF5DataSetObject, WholeDatasetsRoundTripWithTheirShape) {
    TempFolder folder("datasets-round-trip");
    H5::H5File file(folder.File("d.h5"), H5F_ACC_TRUNC);
    file.createGroup("/g");

    const HSize dims[2] = {3, 4};
    CHDF5DataSetObject matrix(2, dims, &H5::PredType::NATIVE_DOUBLE);
    std::vector<double> values(12);
    // Multiples of 0.5 are exact in binary, so the values read back can be compared with == and
    // need no tolerance.
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 0.5 * static_cast<double>(k);
    EXPECT_TRUE(matrix.WriteByPath(file, "/g/m", values.data()));
    EXPECT_TRUE(matrix.GetLastError().empty());

    H5::DataSet dataset = file.openDataSet("/g/m");
    EXPECT_EQ(matrix.GetRank(dataset), 2);
    int sizes[2] = {0, 0};
    matrix.GetDimensions(dataset, sizes);
    EXPECT_EQ(sizes[0], 3);
    EXPECT_EQ(sizes[1], 4);
    EXPECT_EQ(matrix.GetElementCount(dataset), 12);
    EXPECT_EQ(matrix.ElementCount(file, "/g/m"), 12);
    EXPECT_TRUE(matrix.HasDataSet(file, "/g/m"));
    EXPECT_TRUE(matrix.HasDataSetInGroup(file.openGroup("/g"), "m"));
    EXPECT_FALSE(matrix.HasDataSetInGroup(file.openGroup("/g"), "n"));

    // The buffers start at -1, a value that does not occur in the data, so an element the read
    // skipped would be noticed.
    std::vector<double> back(12, -1);
    EXPECT_TRUE(matrix.Read(dataset, back.data()));
    EXPECT_EQ(back, values);
    std::vector<double> byPath(12, -1);
    // Here the name is relative to the open group, while ReadFromFile below takes the full path
    // from the file.
    EXPECT_TRUE(matrix.ReadByPath(file.openGroup("/g"), "m", byPath.data()));
    EXPECT_EQ(byPath, values);
    std::vector<double> fromFile(12, -1);
    EXPECT_TRUE(matrix.ReadFromFile(file, "/g/m", fromFile.data()));
    EXPECT_EQ(fromFile, values);

    // Writing over an existing dataset replaces its values and reports no failure.
    std::vector<double> twice(values);
    for (double& v : twice)
        v *= 2;
    EXPECT_TRUE(matrix.WriteByPath(file, "/g/m", twice.data()));
    EXPECT_TRUE(matrix.GetLastError().empty());
    EXPECT_TRUE(matrix.ReadFromFile(file, "/g/m", back.data()));
    EXPECT_EQ(back, twice);

    // A scalar dataset counts one element.
    CHDF5DataSetObject scalar(0, nullptr, &H5::PredType::NATIVE_INT);
    const int seven = 7;
    EXPECT_TRUE(scalar.WriteByPath(file, "/s", &seven));
    const H5::DataSet stored = file.openDataSet("/s");
    EXPECT_EQ(scalar.GetRank(stored), 0);
    // The count is the product of the dimensions, and an empty product is 1.
    EXPECT_EQ(scalar.GetElementCount(stored), 1);
    int read = 0;
    EXPECT_TRUE(scalar.Read(stored, &read));
    EXPECT_EQ(read, 7);
}

TEST(CHDF5DataSetObject, CreateByPathMakesAnUnwrittenDataset) {
    TempFolder folder("datasets-create");
    H5::H5File file(folder.File("d.h5"), H5F_ACC_TRUNC);
    const HSize dims[1] = {5};
    CHDF5DataSetObject wrapper(1, dims, &H5::PredType::NATIVE_INT);
    const std::vector<int> values = {1, 2, 3, 4, 5};
    EXPECT_TRUE(wrapper.CreateByPath(file, "v", values.data()));
    H5::DataSet dataset = file.openDataSet("v");
    EXPECT_EQ(dataset.getDataType(), H5::PredType::NATIVE_INT);
    // A dataset of fixed size can be stored in one contiguous piece; one that grows needs chunks,
    // as the block test below shows.
    EXPECT_EQ(dataset.getCreatePlist().getLayout(), H5D_CONTIGUOUS);
    EXPECT_EQ(wrapper.GetElementCount(dataset), 5);
    // Creating is stricter than writing: WriteByPath replaces the values of an existing dataset,
    // whereas CreateByPath refuses the name and says why.
    EXPECT_FALSE(wrapper.CreateByPath(file, "v", values.data()));
    EXPECT_NE(wrapper.GetLastError().find("already exists"), std::string::npos) << wrapper.GetLastError();

    // The handle was opened before the refused second creation and still works, so the refusal did
    // no harm to the existing dataset.
    EXPECT_TRUE(wrapper.Write(dataset, values.data()));
    std::vector<int> back(5);
    EXPECT_TRUE(wrapper.ReadFromFile(file, "v", back.data()));
    EXPECT_EQ(back, values);
}

// Appends blocks to a dataset whose final size is not known at creation. The last argument of
// WriteBlock decides the place: 1 fills the extent the dataset was created with, 0 enlarges the
// dataset first and writes behind the old end.
TEST(CHDF5DataSetObject, BlocksGrowAnExtendableDataset) {
    TempFolder folder("datasets-blocks");
    H5::H5File file(folder.File("d.h5"), H5F_ACC_TRUNC);
    // The constructor gets no dimensions because CreateExtendableDataSet takes the size of the
    // first block as its own argument.
    CHDF5DataSetObject wrapper(1, nullptr, &H5::PredType::NATIVE_DOUBLE);
    const HSize first[1] = {5};
    H5::DataSet dataset = wrapper.CreateExtendableDataSet(file, "KivFloats", 1, first);
    ASSERT_TRUE(wrapper.GetLastError().empty()) << wrapper.GetLastError();

    const std::vector<double> a = {1, 2, 3, 4, 5};
    const std::vector<double> b = {6, 7, 8};
    wrapper.WriteBlock(dataset, 1, first, a.data(), 1);
    EXPECT_TRUE(wrapper.GetLastError().empty()) << wrapper.GetLastError();
    const HSize second[1] = {3};
    // With 0 the extent grows from 5 to 5 + 3 = 8 and the block fills elements 5 to 7. With 1 it
    // would have overwritten the start.
    wrapper.WriteBlock(dataset, 1, second, b.data(), 0);
    EXPECT_TRUE(wrapper.GetLastError().empty()) << wrapper.GetLastError();

    EXPECT_EQ(wrapper.GetElementCount(dataset), 8);
    std::vector<double> all(8);
    EXPECT_TRUE(wrapper.Read(dataset, all.data()));
    EXPECT_EQ(all, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    hsize_t chunk[1] = {0};
    // getChunk returns the rank of the chunk. Its size equals the first block, so the size chosen
    // for that block also sets the storage unit for all later ones.
    EXPECT_EQ(dataset.getCreatePlist().getChunk(1, chunk), 1);
    EXPECT_EQ(chunk[0], 5u);
    hsize_t maxDims[1] = {0}, current[1] = {0};
    dataset.getSpace().getSimpleExtentDims(current, maxDims);
    EXPECT_EQ(maxDims[0], H5S_UNLIMITED);

    // A block of another rank is refused with a text.
    const HSize square[2] = {2, 2};
    wrapper.WriteBlock(dataset, 2, square, a.data(), 0);
    EXPECT_FALSE(wrapper.GetLastError().empty());
    // The count is still 8, so the rank is checked before the dataset is enlarged.
    EXPECT_EQ(wrapper.GetElementCount(dataset), 8);

    // Two dimensions both grow; the block lands in the new corner.
    const HSize cornerFirst[2] = {1, 2};
    H5::DataSet grid = wrapper.CreateExtendableDataSet(file, "grid", 2, cornerFirst);
    const std::vector<int> unused;
    const std::vector<double> top = {1, 2};
    const std::vector<double> corner = {9, 9};
    wrapper.WriteBlock(grid, 2, cornerFirst, top.data(), 1);
    // Both dimensions grow by the block size, from 1 x 2 to 2 x 4, and the block starts at row 1,
    // column 2. In row order that is 1 * 4 + 2 = 6, so the nines are in cells 6 and 7. The cells
    // beside the two blocks belong to neither, and the test makes no claim about them.
    wrapper.WriteBlock(grid, 2, cornerFirst, corner.data(), 0);
    EXPECT_EQ(wrapper.GetElementCount(grid), 8);
    int gridSizes[2] = {0, 0};
    wrapper.GetDimensions(grid, gridSizes);
    EXPECT_EQ(gridSizes[0], 2);
    EXPECT_EQ(gridSizes[1], 4);
    std::vector<double> cells(8);
    EXPECT_TRUE(wrapper.Read(grid, cells.data()));
    EXPECT_EQ(cells[0], 1);
    EXPECT_EQ(cells[1], 2);
    EXPECT_EQ(cells[6], 9);
    EXPECT_EQ(cells[7], 9);
}

TEST(CHDF5DataSetObject, AttributesOfDatasets) {
    TempFolder folder("datasets-attributes");
    H5::H5File file(folder.File("d.h5"), H5F_ACC_TRUNC);
    const HSize dims[1] = {2};
    CHDF5DataSetObject wrapper(1, dims, &H5::PredType::NATIVE_DOUBLE);
    const double values[2] = {1, 2};
    ASSERT_TRUE(wrapper.WriteByPath(file, "d", values));

    const int rows = 2;
    EXPECT_TRUE(wrapper.WriteAttribute(file, "d", "RowNum", H5::PredType::NATIVE_INT, &rows));
    // An attribute that exists is not replaced; the second write fails even though the value is
    // the same.
    EXPECT_FALSE(wrapper.WriteAttribute(file, "d", "RowNum", H5::PredType::NATIVE_INT, &rows));
    EXPECT_FALSE(wrapper.GetLastError().empty());
    EXPECT_FALSE(wrapper.WriteAttribute(file, "none", "RowNum", H5::PredType::NATIVE_INT, &rows));
    EXPECT_NE(wrapper.GetLastError().find("none"), std::string::npos) << wrapper.GetLastError();

    double asDouble = 0;
    // The attribute was stored as an int. HDF5 converts it to the type the caller asks for, so the
    // buffer must match that type and not the stored one.
    EXPECT_TRUE(wrapper.ReadAttribute(file, "d", "RowNum", H5::PredType::NATIVE_DOUBLE, &asDouble));
    EXPECT_EQ(asDouble, 2.0);
    int missing = -5;
    EXPECT_FALSE(wrapper.ReadAttribute(file, "d", "ColNum", H5::PredType::NATIVE_INT, &missing));
    EXPECT_NE(wrapper.GetLastError().find("ColNum"), std::string::npos) << wrapper.GetLastError();
    // A failed read leaves the caller's variable alone, so a default set beforehand survives.
    EXPECT_EQ(missing, -5);

    const H5::DataSet dataset = file.openDataSet("d");
    EXPECT_EQ(wrapper.AttributeCount(dataset), 1);
    EXPECT_EQ(wrapper.OpenAttribute(dataset, 0).getName(), "RowNum");
    // Index 1 is one past the single attribute. The result is a handle with a negative id, which
    // the caller has to check before using it.
    EXPECT_LT(wrapper.OpenAttribute(dataset, 1).getId(), 0);
    EXPECT_FALSE(wrapper.GetLastError().empty());
}

TEST(CHDF5DataSetObject, MissingDatasetsAreReportedNotRead) {
    TempFolder folder("datasets-missing");
    const std::string fileName = folder.File("d.h5");
    H5::H5File file(fileName, H5F_ACC_TRUNC);
    file.createGroup("/g");
    CHDF5DataSetObject wrapper(0, nullptr, &H5::PredType::NATIVE_DOUBLE);

    EXPECT_EQ(wrapper.ElementCount(file, "/g/none"), 0);
    EXPECT_NE(wrapper.GetLastError().find("none"), std::string::npos) << wrapper.GetLastError();

    // The two values act as markers: after three failed reads they must still be there.
    double buffer[2] = {3, 4};
    EXPECT_FALSE(wrapper.ReadFromFile(file, "/g/none", buffer));
    EXPECT_NE(wrapper.GetLastError().find("doesn't exist"), std::string::npos) << wrapper.GetLastError();
    EXPECT_FALSE(wrapper.ReadByPath(file.openGroup("/g"), "none", buffer));
    EXPECT_FALSE(wrapper.GetLastError().empty());
    // Here the group is missing as well as the dataset, so the path already breaks at its first
    // part.
    EXPECT_FALSE(wrapper.ReadFromFile(file, "/nowhere/none", buffer));
    EXPECT_FALSE(wrapper.GetLastError().empty());
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 4);

    EXPECT_FALSE(wrapper.HasDataSet(file, "/g/none"));
    // Absence is a normal answer to this question and not an error. The empty text also shows that
    // the message of the failed read before it has been cleared.
    EXPECT_TRUE(wrapper.GetLastError().empty());

    // Failure results of the handle queries.
    const H5::DataSet invalid;
    EXPECT_EQ(wrapper.GetRank(invalid), -1);
    EXPECT_FALSE(wrapper.GetLastError().empty());
    // The fallback differs by query: -1 for the rank, 1 for the element count, 0 for the
    // attributes. A count of 1 is also what a scalar dataset gives, so GetLastError is needed to
    // tell the two apart.
    EXPECT_EQ(wrapper.GetElementCount(invalid), 1);
    EXPECT_FALSE(wrapper.GetLastError().empty());
    EXPECT_EQ(wrapper.AttributeCount(invalid), 0);
    int sizes[1] = {42};
    wrapper.GetDimensions(invalid, sizes);
    // GetDimensions returns nothing and leaves the array unchanged on failure, so the text is the
    // sign to look for.
    EXPECT_EQ(sizes[0], 42);
    EXPECT_FALSE(wrapper.GetLastError().empty());
}

TEST(CHDF5DataSetObject, FailedWritesAndReadsReachTheText) {
    TempFolder folder("datasets-failures");
    const std::string fileName = folder.File("d.h5");
    {
        // The inner scope closes the writable handle before the file is opened again, so the
        // read-only access below is not mixed with one that may write.
        H5::H5File file(fileName, H5F_ACC_TRUNC);
        const hsize_t dims[1] = {4};
        file.createDataSet("ints", H5::PredType::NATIVE_INT, H5::DataSpace(1, dims));
    }
    const HSize dims[1] = {4};
    CHDF5DataSetObject wrapper(1, dims, &H5::PredType::NATIVE_DOUBLE);
    const double values[4] = {1, 2, 3, 4};

    H5::H5File readOnly(fileName, H5F_ACC_RDONLY);
    EXPECT_FALSE(wrapper.WriteByPath(readOnly, "new", values));
    EXPECT_NE(wrapper.GetLastError().find("no write intent"), std::string::npos) << wrapper.GetLastError();
    H5::DataSet ints = readOnly.openDataSet("ints");
    // HDF5 can convert doubles to ints, so the differing element type is not the obstacle; the
    // write fails because the file was opened for reading.
    EXPECT_FALSE(wrapper.Write(ints, values));
    EXPECT_FALSE(wrapper.GetLastError().empty());
    const int one = 1;
    EXPECT_FALSE(wrapper.WriteAttribute(readOnly, "ints", "a", H5::PredType::NATIVE_INT, &one));
    EXPECT_FALSE(wrapper.GetLastError().empty());
    // Functions that return a handle report failure through a negative id, since they have no bool
    // to return.
    EXPECT_LT(wrapper.CreateDataSet(readOnly, "other").getId(), 0);
    EXPECT_FALSE(wrapper.GetLastError().empty());
    const HSize first[1] = {2};
    EXPECT_LT(wrapper.CreateExtendableDataSet(readOnly, "grow", 1, first).getId(), 0);
    EXPECT_FALSE(wrapper.GetLastError().empty());

    // A closed handle cannot be read.
    H5::DataSet closed = readOnly.openDataSet("ints");
    closed.close();
    int buffer[4] = {0, 0, 0, 0};
    EXPECT_FALSE(wrapper.Read(closed, buffer));
    EXPECT_FALSE(wrapper.GetLastError().empty());
}

// The file itself opens, and the trouble starts when the dataset is touched. Each call must turn
// the library's error into its usual failure result.
TEST(CHDF5DataSetObject, DamagedDatasetHeaderGivesTextsNotCrashes) {
    TempFolder folder("datasets-damaged");
    const std::string fileName = folder.File("damaged.h5");
    WriteFileWithDamagedDataset(fileName);
    H5::H5File file(fileName, H5F_ACC_RDONLY);
    CHDF5DataSetObject wrapper(0, nullptr, &H5::PredType::NATIVE_DOUBLE);

    // False therefore also covers a dataset that cannot be opened, not just a name that is absent.
    EXPECT_FALSE(wrapper.HasDataSet(file, "/g/data"));
    EXPECT_EQ(wrapper.ElementCount(file, "/g/data"), 0);
    EXPECT_FALSE(wrapper.GetLastError().empty());
    std::vector<double> values(10000, -1.0);
    EXPECT_FALSE(wrapper.ReadFromFile(file, "/g/data", values.data()));
    EXPECT_FALSE(wrapper.GetLastError().empty());
    // The buffer keeps its -1, so the read failed before it delivered any data to the first
    // element.
    EXPECT_EQ(values[0], -1.0);
}
