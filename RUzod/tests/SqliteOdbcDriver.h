#pragma once
// Where the SQLite 3 ODBC driver library (libsqliteodbc) lies, for the tests and benchmarks of
// the database connections.

#include <filesystem>
#include <string>

namespace odbctest {

// The driver library of the system; empty when it is not installed.
inline std::string SqliteDriverLibrary() {
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
                               "/usr/lib64", "/usr/lib/odbc", "/usr/local/lib"}) {
        const std::filesystem::path library = std::filesystem::path(folder) / "libsqlite3odbc.so";
        if (std::filesystem::exists(library))
            return library.string();
    }
    return {};
}

} // namespace odbctest
