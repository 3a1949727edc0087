/*
 * Checks that matrices and vectors come back unchanged from HDF5 files and that failures are
 * reported without touching the matrix. A generic routine saves a matrix filled with a known
 * count, reads the file through HDF5's C interface, independently of the class's own loading, and
 * then loads it into an empty object. The other tests cover replaced and nested groups,
 * hand-damaged files and refused saves. They work in temporary folders and read GetLastError after
 * the call concerned, since the next call sets it anew.
 */
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/MatrixFR.h"
#include "RUzod/linalg/Vector.h"

#include "RUzod/tests/DamagedFiles.h"
#include "RUzod/tests/TempFolder.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <vector>

using namespace RUzod::LinAlg;

namespace {

// What the file holds at a stored matrix's path, read with the library's C interface.
struct StoredMatrix {
    // Extents as the file has them, rows before columns.
    std::vector<hsize_t> dims;
    std::vector<double> rowOrder; // converted to double
    // Taken from the stored type itself, since the elements below no longer show it after their
    // conversion.
    bool isNativeType = false;
    // Stays -1 if the attribute cannot be read, which no real size equals.
    int rowNum = -1;
    int colNum = -1;
};

// Element types other than int and float count as double. The ids are predefined by the library,
// so callers must not close them.
template <class T> hid_t NativeType() {
    if constexpr (std::is_same_v<T, int>)
        return H5T_NATIVE_INT32;
    else if constexpr (std::is_same_v<T, float>)
        return H5T_NATIVE_FLOAT;
    else
        return H5T_NATIVE_DOUBLE;
}

// Needs a finished save: the dataset `<path>/data` and both attributes have to exist, as the
// handles are not tested.
template <class T> StoredMatrix ReadStored(const std::string& fileName, const std::string& path) {
    StoredMatrix stored;
    const hid_t file = H5Fopen(fileName.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t dataset = H5Dopen2(file, (path + "/data").c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataset);
    // The rank comes first, because the next call writes one extent per dimension into the vector.
    stored.dims.resize(static_cast<size_t>(H5Sget_simple_extent_ndims(space)));
    H5Sget_simple_extent_dims(space, stored.dims.data(), nullptr);
    const hid_t type = H5Dget_type(dataset);
    // H5Tequal answers positive for equal, zero for different and negative for an error; comparing
    // with > 0 turns an error into false.
    stored.isNativeType = H5Tequal(type, NativeType<T>()) > 0;
    stored.rowOrder.resize(static_cast<size_t>(H5Sget_simple_extent_npoints(space)));
    // HDF5 converts int and float elements to double while reading and delivers them with the last
    // dimension running fastest, which is row order.
    H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, stored.rowOrder.data());
    for (auto [name, target] : {std::pair{"RowNum", &stored.rowNum}, std::pair{"ColNum", &stored.colNum}}) {
        const hid_t attribute = H5Aopen(dataset, name, H5P_DEFAULT);
        const hid_t attributeSpace = H5Aget_space(attribute);
        // The sizes have to be single values, not arrays of one element.
        EXPECT_EQ(H5Sget_simple_extent_type(attributeSpace), H5S_SCALAR);
        H5Aread(attribute, H5T_NATIVE_INT, target);
        H5Sclose(attributeSpace);
        H5Aclose(attribute);
    }
    // HDF5 keeps a file open as long as objects in it are open, so these are closed before the
    // class opens the file again.
    H5Tclose(type);
    H5Sclose(space);
    H5Dclose(dataset);
    H5Fclose(file);
    return stored;
}

// Element (i, j) of any of the matrix kinds.
template <class M> double ElementAt(const M& m, int i, int j) {
    // Chosen at compile time: a kind without a two-index call is read by m[i], where j can be
    // dropped because there is a single column.
    if constexpr (requires { m(i, j); })
        return static_cast<double>(m(i, j));
    else
        return static_cast<double>(m[i]);
}

// Gives each element its position in row order. In a 2 x 3 matrix (1, 0) gets 0 + 1 * 3 = 3,
// although MatrixFC keeps it at buffer index 1.
template <class M> void FillCounting(M& m) {
    for (int i = 0; i < m.nRow; ++i)
        for (int j = 0; j < m.nCol; ++j) {
            // Dereferencing data yields a reference type, which must be stripped before it can
            // serve as the target of the cast.
            const auto value =
                static_cast<typename std::remove_reference_t<decltype(*m.data)>>(j + i * m.nCol);
            if constexpr (requires { m(i, j); })
                m(i, j) = value;
            else
                m[i] = value;
        }
}

// Takes the matrix by value, because it overwrites the elements. The name also goes into the
// folder name, so it should be unique and valid in a path.
template <class M> void ExpectStoredAndLoaded(M original, const std::string& name) {
    using T = std::remove_reference_t<decltype(*original.data)>;
    TempFolder folder("matrix-storage-" + name);
    const std::string fileName = folder.File("m.h5");
    FillCounting(original);
    // A failed save ends the check of this kind, as there would be nothing to read; the caller
    // still goes on to the next kind.
    ASSERT_TRUE(original.SaveToFile(fileName, "/", "M")) << original.GetLastError();
    EXPECT_TRUE(original.GetLastError().empty());

    const StoredMatrix stored = ReadStored<T>(fileName, "/M");
    // Rows come first for the column-major class too, so a file does not tell which class wrote
    // it.
    EXPECT_EQ(stored.dims, (std::vector<hsize_t>{static_cast<hsize_t>(original.nRow),
                                                 static_cast<hsize_t>(original.nCol)}))
        << name;
    EXPECT_TRUE(stored.isNativeType) << name;
    EXPECT_EQ(stored.rowNum, original.nRow) << name;
    EXPECT_EQ(stored.colNum, original.nCol) << name;
    // Position k must hold k. A 2 x 3 MatrixFC has 0, 3, 1, 4, 2, 5 in its buffer, so writing that
    // buffer straight out would fail at k = 1.
    for (size_t k = 0; k < stored.rowOrder.size(); ++k)
        EXPECT_EQ(stored.rowOrder[k], static_cast<double>(k)) << name; // row order, whatever the class

    M loaded; // another shape: the stored one is taken
    ASSERT_TRUE(loaded.LoadFromFile(fileName, "/M")) << loaded.GetLastError();
    EXPECT_TRUE(loaded.GetLastError().empty());
    EXPECT_EQ(loaded.nRow, original.nRow) << name;
    EXPECT_EQ(loaded.nCol, original.nCol) << name;
    EXPECT_EQ(loaded.n, original.n) << name;
    for (int i = 0; i < original.nRow; ++i)
        for (int j = 0; j < original.nCol; ++j)
            EXPECT_EQ(ElementAt(loaded, i, j), ElementAt(original, i, j)) << name << " " << i << "," << j;
}

} // namespace

TEST(MatrixStorage, EveryKindStoresRowOrderAndLoadsTheStoredShape) {
    // Shapes with different row and column counts matter here: with 3 x 3 alone, swapped sizes
    // would go unnoticed.
    ExpectStoredAndLoaded(MatrixFC<double>(2, 3), "fc-double");
    ExpectStoredAndLoaded(MatrixFC<int>(4, 2), "fc-int");
    ExpectStoredAndLoaded(MatrixFC<float>(3, 3), "fc-float");
    ExpectStoredAndLoaded(MatrixFR<double>(3, 5), "fr-double");
    ExpectStoredAndLoaded(MatrixFR<float>(1, 4), "fr-float");
    ExpectStoredAndLoaded(Vector<double>(6), "vector-double");
    ExpectStoredAndLoaded(Vector<int>(3), "vector-int");
    // No elements at all: the dataset and both size attributes must still be written, and loading
    // must give 0 x 0 back.
    ExpectStoredAndLoaded(MatrixFC<double>(0, 0), "empty");
}

TEST(MatrixStorage, LoadingALargerMatrixTakesItsSize) {
    TempFolder folder("matrix-storage-larger");
    const std::string fileName = folder.File("m.h5");
    MatrixFC<double> big(40, 30);
    for (int k = 0; k < big.n; ++k)
        big.data[k] = k;
    ASSERT_TRUE(big.SaveToFile(fileName, "/", "Big"));

    // Its buffer of 4 elements cannot hold the 1200 stored ones, so loading has to resize before
    // it reads.
    MatrixFC<double> small(2, 2, 0.0);
    ASSERT_TRUE(small.LoadFromFile(fileName, "/Big")) << small.GetLastError();
    EXPECT_EQ(small.nRow, 40);
    EXPECT_EQ(small.nCol, 30);
    EXPECT_EQ(small.n, 1200);
    EXPECT_EQ(std::vector<double>(small.data, small.data + small.n),
              std::vector<double>(big.data, big.data + big.n));

    // Saved again under the same name, the group is replaced.
    MatrixFC<double> other(1, 2, 5.0);
    // The new 1 x 2 matrix differs in shape from the stored 40 x 30, so the old dataset cannot
    // simply be overwritten.
    ASSERT_TRUE(other.SaveToFile(fileName, "/", "Big"));
    ASSERT_TRUE(small.LoadFromFile(fileName, "/Big"));
    EXPECT_EQ(small.nRow, 1);
    EXPECT_EQ(small.nCol, 2);
    EXPECT_EQ(std::vector<double>(small.data, small.data + 2), (std::vector<double>{5, 5}));

    // Nested groups.
    ASSERT_TRUE(other.SaveToFile(fileName, "/Big", "Inner"));
    // Read by the row-major class although the column-major one saved it.
    MatrixFR<double> nested;
    EXPECT_TRUE(nested.LoadFromFile(fileName, "/Big/Inner"));
    EXPECT_EQ(nested.n, 2);
}

TEST(MatrixStorage, FailuresLeaveTheMatrixAndExplain) {
    TempFolder folder("matrix-storage-failures");
    const std::string good = folder.File("good.h5");
    MatrixFC<double> stored(2, 2, 1.0);
    ASSERT_TRUE(stored.SaveToFile(good, "/", "M"));
    {
        // Hand-made damage: wrong size attributes, wrong rank, text elements, missing attribute.
        H5::H5File file(good, H5F_ACC_RDWR);
        // The flat extent holds 4 elements like the 2 x 2 one, so the rank alone sets them apart.
        const hsize_t dims2[2] = {2, 2};
        const hsize_t dims1[1] = {4};
        const int two = 2, three = 3;
        // A null pointer leaves that attribute out. The dataset is passed by value, which copies
        // the handle and not the stored data.
        auto addAttributes = [&](H5::DataSet dataset, const int* rows, const int* cols) {
            if (rows != nullptr)
                dataset.createAttribute("RowNum", H5::PredType::NATIVE_INT, H5::DataSpace(H5S_SCALAR))
                    .write(H5::PredType::NATIVE_INT, rows);
            if (cols != nullptr)
                dataset.createAttribute("ColNum", H5::PredType::NATIVE_INT, H5::DataSpace(H5S_SCALAR))
                    .write(H5::PredType::NATIVE_INT, cols);
        };
        const std::vector<double> values(4, 2.0);
        // Sound data of 2 x 2 whose attributes claim 3 rows.
        H5::DataSet wrongSize =
            file.createGroup("/WrongSize")
                .createDataSet("data", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, dims2));
        wrongSize.write(values.data(), H5::PredType::NATIVE_DOUBLE);
        addAttributes(wrongSize, &three, &two);
        // Both attributes fit a 2 x 2 matrix, so the refusal has to come from the rank.
        addAttributes(file.createGroup("/Flat").createDataSet("data", H5::PredType::NATIVE_DOUBLE,
                                                              H5::DataSpace(1, dims1)),
                      &two, &two);
        addAttributes(file.createGroup("/Text").createDataSet("data", H5::StrType(H5::PredType::C_S1, 8),
                                                              H5::DataSpace(2, dims2)),
                      &two, &two);
        addAttributes(file.createGroup("/NoCols").createDataSet("data", H5::PredType::NATIVE_DOUBLE,
                                                                H5::DataSpace(2, dims2)),
                      &two, nullptr);
        // A group without a data set in it, as opposed to /Missing, where the group itself is
        // absent. The scope ends right after, which closes the file before the loads below.
        file.createGroup("/Empty");
    }
    const std::string truncated = folder.File("truncated.h5");
    WriteTruncatedFile(truncated);
    const std::string text = folder.File("text.h5");
    WriteTextFile(text);

    // The reason is a fragment searched for in the message, so the surrounding text may change.
    struct Case {
        std::string file;
        std::string group;
        const char* reason;
    } cases[] = {
        {good, "/Missing", "Group doesn't exist."},
        {good, "/WrongSize", "does not match"},
        {good, "/Flat", "not two-dimensional"},
        {good, "/Text", "not floating-point"},
        {good, "/NoCols", "ColNum"},
        {good, "/Empty", "doesn't exist"},
        {truncated, "/g", "truncated file"},
        {text, "/g", "signature not found"},
        {folder.File("absent.h5"), "/g", "No such file"},
    };
    for (const Case& c : cases) {
        // Shape and value differ from what the good file stores, so even a partly done load would
        // show.
        MatrixFC<double> m(1, 3, 7.0);
        EXPECT_FALSE(m.LoadFromFile(c.file, c.group)) << c.group;
        EXPECT_NE(m.GetLastError().find(c.reason), std::string::npos) << c.group << ": " << m.GetLastError();
        EXPECT_EQ(m.nRow, 1);
        EXPECT_EQ(m.nCol, 3);
        EXPECT_EQ(std::vector<double>(m.data, m.data + m.n), std::vector<double>(3, 7.0)) << c.group;
    }
    MatrixFC<double> exact;
    // Success has to leave an empty text, and the failed load after it a new one.
    ASSERT_TRUE(exact.LoadFromFile(good, "/M"));
    EXPECT_EQ(exact.GetLastError(), "");
    EXPECT_FALSE(exact.LoadFromFile(good, "/M/nothing"));
    EXPECT_EQ(exact.GetLastError(), "Group doesn't exist.");

    // An int matrix does not take floating-point elements.
    MatrixFC<int> ints;
    EXPECT_FALSE(ints.LoadFromFile(good, "/M"));
    EXPECT_NE(ints.GetLastError().find("not integers"), std::string::npos) << ints.GetLastError();
}

TEST(MatrixStorage, FailedSavesAnswerFalseWithTheReason) {
    TempFolder folder("matrix-storage-save-failures");
    const std::string text = folder.File("text.h5");
    WriteTextFile(text);
    MatrixFC<double> m(2, 2, 1.0);

    // An existing file that is not HDF5 must fail on opening rather than be started afresh.
    EXPECT_FALSE(m.SaveToFile(text, "/", "M"));
    EXPECT_NE(m.GetLastError().find("signature not found"), std::string::npos) << m.GetLastError();

    const std::string fileName = folder.File("m.h5");
    // Saving creates the last group but not its parent. Whatever this attempt leaves on disk, the
    // later save under the same file name has to work.
    EXPECT_FALSE(m.SaveToFile(fileName, "/NoParent", "M"));
    EXPECT_NE(m.GetLastError().find("/NoParent"), std::string::npos) << m.GetLastError();

    EXPECT_FALSE(m.SaveToFile(folder.File("no-folder/m.h5"), "/", "M"));
    EXPECT_FALSE(m.GetLastError().empty());

    // A file another handle holds read-only cannot be written.
    ASSERT_TRUE(m.SaveToFile(fileName, "/", "M"));
    {
        H5::H5File holder(fileName, H5F_ACC_RDONLY);
        // HDF5 refuses to open a file for writing while the same process has it open read-only.
        EXPECT_FALSE(m.SaveToFile(fileName, "/", "N"));
        EXPECT_FALSE(m.GetLastError().empty());
    }
    // The holder is gone, so the same call now succeeds, and the text of the failure before it has
    // to be cleared.
    EXPECT_TRUE(m.SaveToFile(fileName, "/", "N"));
    EXPECT_TRUE(m.GetLastError().empty());
}
