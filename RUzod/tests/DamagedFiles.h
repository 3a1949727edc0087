#pragma once
// Files that are not usable HDF5 files, for the failure paths of the HDF5 wrappers.

#include <H5Cpp.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A valid HDF5 file with a group "/g" holding a 100 × 100 dataset "data", cut to half its size.
inline void WriteTruncatedFile(const std::string& fileName) {
    const std::string whole = fileName + ".whole";
    {
        H5::H5File file(whole, H5F_ACC_TRUNC);
        H5::Group group = file.createGroup("/g");
        const hsize_t dims[2] = {100, 100};
        H5::DataSet dataset =
            group.createDataSet("data", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, dims));
        const std::vector<double> values(10000, 1.0);
        dataset.write(values.data(), H5::PredType::NATIVE_DOUBLE);
    }
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(fileName, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
}

// A valid HDF5 file with a 100 × 100 dataset "/g/data" whose object header is overwritten.
inline void WriteFileWithDamagedDataset(const std::string& fileName) {
    haddr_t header = 0;
    {
        H5::H5File file(fileName, H5F_ACC_TRUNC);
        H5::Group group = file.createGroup("/g");
        const hsize_t dims[2] = {100, 100};
        H5::DataSet dataset =
            group.createDataSet("data", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, dims));
        const std::vector<double> values(10000, 1.0);
        dataset.write(values.data(), H5::PredType::NATIVE_DOUBLE);
        H5O_info_t info;
        H5Oget_info2(dataset.getId(), &info, H5O_INFO_BASIC);
        header = info.addr;
    }
    std::fstream io(fileName, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(header));
    const std::string garbage(64, '\x5a');
    io.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// A text file with an HDF5 file name.
inline void WriteTextFile(const std::string& fileName) {
    std::ofstream out(fileName);
    out << "Not an HDF5 file, only some text that is long enough to be read as a superblock.\n";
}
