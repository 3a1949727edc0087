#pragma once
// How the HDF5 wrappers turn a library failure into a text for the user. Internal to the
// numerics library's sources.

#include <H5Cpp.h>
#include <string>
#include <string_view>

namespace RUzod::DataIO {

// Switches off the library's own printing of error reports and starts remembering the cause
// of the next failure instead. Called at the start of every wrapper operation.
void BeginHDF5Call();

// The text of a caught library failure: the exception's detail message, the innermost cause
// the library reported (for example "truncated file: ..." or "object 'x' doesn't exist") and
// the file, group or dataset path it concerns.
std::string DescribeHDF5Failure(const H5::Exception& failure, std::string_view subject);

// Runs body as one wrapper operation: empties lastError, silences the library's own printing,
// and turns a library failure into lastError (about subject) and the fallback result.
template <class Result, class Body>
Result RunHDF5Operation(std::string& lastError, std::string_view subject, Result fallback, Body&& body) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return body();
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, subject);
        return fallback;
    }
}

// An existence test: empties lastError and answers whether body runs without a library failure,
// recording nothing.
template <class Body> bool TestHDF5(std::string& lastError, Body&& body) {
    lastError.clear();
    BeginHDF5Call();
    try {
        body();
        return true;
    } catch (const H5::Exception&) {
        return false;
    }
}

// Joins a parent path and a member name with "/".
std::string JoinHDF5Path(std::string_view parent, std::string_view name);

} // namespace RUzod::DataIO
