#include "RUzod/hdf5/HDF5Failure.h"

#include <H5Cpp.h>

namespace RUzod::DataIO {

namespace {

// The innermost (most specific) cause of the library's latest failure on this thread.
thread_local std::string latestCause;

herr_t KeepInnermostCause(unsigned /*position*/, const H5E_error2_t* entry, void* clientData) {
    auto* cause = static_cast<std::string*>(clientData);
    if (entry != nullptr && entry->desc != nullptr && entry->desc[0] != '\0')
        *cause = entry->desc;
    return 0;
}

// Installed as the library's automatic error handler: remembers the cause, prints nothing.
herr_t RememberCause(hid_t errorStack, void* /*clientData*/) {
    std::string cause;
    H5Ewalk2(errorStack, H5E_WALK_DOWNWARD, KeepInnermostCause, &cause);
    latestCause = cause;
    return 0;
}

} // namespace

void BeginHDF5Call() {
    latestCause.clear();
    H5Eset_auto2(H5E_DEFAULT, RememberCause, nullptr);
}

std::string DescribeHDF5Failure(const H5::Exception& failure, std::string_view subject) {
    std::string text = failure.getDetailMsg();
    if (text.empty())
        text = failure.getFuncName() + " failed";
    if (!latestCause.empty()) {
        text += ": ";
        text += latestCause;
    }
    if (!subject.empty()) {
        text += " ('";
        text += subject;
        text += "')";
    }
    latestCause.clear();
    return text;
}

std::string JoinHDF5Path(std::string_view parent, std::string_view name) {
    std::string path(parent);
    path += '/';
    path += name;
    return path;
}

} // namespace RUzod::DataIO
