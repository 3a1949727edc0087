#pragma once
// Helpers for the tests of the database connections: the SQLite ODBC driver registered under the
// driver names the tests connect with (in an odbcinst.ini of a temporary ODBCSYSINI folder), and
// SQLite database files that Python's sqlite3 module writes.

#include "RUzod/tests/SqliteOdbcDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace odbctest {

// The driver name under which the tests reach SQLite directly.
inline const char* kSqliteDriver = "Kivano SQLite3";
// The driver name of the MySQL kind's connection string, registered for SQLite as well.
inline const char* kMySqlDriver = "MySQL ODBC 5.1 Driver";

inline std::filesystem::path TestTmpRoot() {
    const char* root = std::getenv("KIVANO_TEST_TMP");
    return root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                            : std::filesystem::temp_directory_path();
}

// Registers the SQLite driver under the test names for this process, once; the driver manager
// reads the registration from $ODBCSYSINI. Answers the folder of the registration.
inline std::filesystem::path RegisterSqliteDriver() {
    // The folder is removed when the process ends.
    struct Registration {
        std::filesystem::path path;
        ~Registration() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Registration folder{[] {
        const std::string library = SqliteDriverLibrary();
        EXPECT_FALSE(library.empty()) << "libsqliteodbc is not installed";
        const std::filesystem::path path = TestTmpRoot() / ("kivano-odbc-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::ofstream ini(path / "odbcinst.ini");
        for (const char* name : {kSqliteDriver, kMySqlDriver})
            ini << "[" << name << "]\nDescription=SQLite 3 for the tests\nDriver=" << library << "\n\n";
        std::ofstream(path / "odbc.ini") << "";
        setenv("ODBCSYSINI", path.c_str(), 1);
        return path;
    }()};
    return folder.path;
}

// A row of the table "trial" of the test database: an INTEGER, a REAL (NULL when `hasForce` is
// false), a TEXT and a DATE column.
struct TrialRow {
    int id;
    bool hasForce;
    double force;
    std::string label;
    std::string day;
};

inline std::vector<TrialRow> TrialRows() {
    return {{1, true, 1.5, "first", "2026-01-02"},
            {-7, false, 0.0, "has;semicolon", "2026-02-03"},
            {2147483647, true, -2.0e-3, "", "2026-03-04"},
            {0, true, 3.14159265358979, "caf\xc3\xa9", "2026-04-05"}};
}

inline std::string PythonText(const std::string& text) {
    std::string quoted = "'";
    for (unsigned char c : text) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        quoted += escaped;
    }
    return quoted + "'";
}

inline std::string PythonNumber(bool present, double value) {
    if (!present)
        return "None";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Writes the SQLite database `file` with Python's sqlite3 module: the table "trial" with the
// rows `rows`, and the table "widths" with a SMALLINT, a REAL declared FLOAT and a VARCHAR
// column over the same ids. The text values go through Python as bytes decoded as UTF-8.
inline void MakeTrialDatabase(const std::filesystem::path& file, const std::vector<TrialRow>& rows) {
    const std::filesystem::path script = file.string() + ".py";
    std::ofstream py(script);
    py << "import sqlite3\n"
       << "db = sqlite3.connect(" << PythonText(file.string()) << ")\n"
       << "db.execute('CREATE TABLE trial (id INTEGER, force REAL, label TEXT, day DATE)')\n"
       << "db.execute('CREATE TABLE widths (small SMALLINT, single FLOAT, name VARCHAR(16))')\n";
    for (const TrialRow& row : rows) {
        const std::string label = PythonText(row.label) + ".encode('latin-1').decode('utf-8')";
        py << "db.execute('INSERT INTO trial VALUES (?, ?, ?, ?)', (" << row.id << ", "
           << PythonNumber(row.hasForce, row.force) << ", " << label << ", " << PythonText(row.day) << "))\n";
        py << "db.execute('INSERT INTO widths VALUES (?, ?, ?)', (" << (row.id % 30000) << ", "
           << PythonNumber(row.hasForce, row.force) << ", " << label << "))\n";
    }
    py << "db.commit()\ndb.close()\n";
    py.close();
    const std::string command = "python3 '" + script.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace odbctest
