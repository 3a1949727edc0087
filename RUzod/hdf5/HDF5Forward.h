#pragma once
// Names of the HDF5 class interface that Kivano's headers mention, without the library's
// headers. Code that calls the library includes <H5Cpp.h> in its source file.

namespace H5 {
class Attribute;
class DataSet;
class DataType;
class Exception;
class Group;
class H5File;
class H5Location;
class H5Object;
} // namespace H5

namespace RUzod::DataIO {

// The library's size type (hsize_t), one entry of a dataspace's extent.
using HSize = unsigned long long;

} // namespace RUzod::DataIO
