// A query of 100,000 rows by 3 columns (an integer, a real and a text) from a SQLite file through
// the database connection, which reads the result into memory and hands it back column by
// column, against a plain SQLFetch loop with SQLGetData over the same query and driver.
// Counters: layer_ms and fetch_ms (fastest runs) and ratio (layer over fetch loop).

#include "RUzod/dataio/CDatabase.h"
#include "RUzod/tests/SqliteOdbcDriver.h"

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The fill query and the row checks on both sides share this count, so the ids run from 0 to
// 99,999 and a short result fails the run.
constexpr int kRows = 100000;
// The column order matters: the layer reads columns 0, 1 and 2, and the fetch loop reads the same
// ones as 1, 2 and 3.
constexpr const char* kQuery = "SELECT id, force, label FROM trial";

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A SQLite file reached through the driver library named by its path.
class SqliteFile : public RUzod::DataIO::CDatabase {
public:
    SqliteFile(const std::string& driver, const std::string& file) {
        AppendText("Driver=" + driver + ";Database=");
        AppendValue(file);
        AppendText(";");
    }
    std::string GetName() const override { return "SQLite"; }
};

struct Fixture {
    std::string connect;
    std::string error;
};

// The static local is built on the first call only, so later calls reuse one filled table. An
// empty error means the database is ready, so callers test it before using connect.
const Fixture& Database() {
    static const Fixture fixture = [] {
        Fixture made;
        const std::string driver = odbctest::SqliteDriverLibrary();
        if (driver.empty()) {
            made.error = "libsqliteodbc is not installed";
            return made;
        }
        // The process id keeps runs at the same time apart. Removing a leftover file of that name
        // matters because CREATE TABLE would fail on an existing trial table.
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("kivano-bench-" + std::to_string(getpid()) + ".db");
        std::filesystem::remove(file);
        SqliteFile database(driver, file.string());
        // The recursion starts at 0 and adds a row while i is below kRows - 1, which gives exactly
        // kRows rows. Row 3, for example, is (3, 0.75, 'row 3').
        const std::string fill =
            "INSERT INTO trial WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM "
            "n WHERE i < " +
            std::to_string(kRows - 1) + ") SELECT i, i * 0.25, 'row ' || i FROM n";
        // The conditions stop at the first failure, so the error text belongs to the step that
        // failed.
        if (!database.Connect() ||
            !database.ExecuteQuery("CREATE TABLE trial (id INTEGER, force REAL, label TEXT)") ||
            !database.ExecuteQuery(fill))
            made.error = database.GetErrorString();
        made.connect = database.GetConnectString();
        return made;
    }();
    return fixture;
}

// The peer: one statement, SQLFetch row by row and SQLGetData per column.
bool FetchLoop(SQLHDBC connection, std::vector<std::int32_t>& ids, std::vector<double>& forces,
               std::vector<std::string>& labels) {
    SQLHSTMT statement = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)))
        return false;
    // This records only whether the query started. The loop below ends alike at the last row and
    // on a fetch error, so the caller must compare the row count.
    bool done = SQL_SUCCEEDED(SQLExecDirect(statement, (SQLCHAR*)kQuery, SQL_NTS));
    while (done && SQL_SUCCEEDED(SQLFetch(statement))) {
        SQLINTEGER id = 0;
        double force = 0.0;
        // The longest label, "row 99999", has nine characters and fits with its terminator. Longer
        // texts in the table would need a larger buffer.
        char label[256];
        SQLLEN indicator = 0;
        SQLGetData(statement, 1, SQL_C_SLONG, &id, 0, &indicator);
        SQLGetData(statement, 2, SQL_C_DOUBLE, &force, 0, &indicator);
        SQLGetData(statement, 3, SQL_C_CHAR, label, sizeof label, &indicator);
        ids.push_back(id);
        forces.push_back(force);
        // The indicator holds the text's length in bytes, 6 for "row 42". A NULL gives a negative
        // indicator and becomes an empty string.
        labels.emplace_back(label, indicator > 0 ? static_cast<std::size_t>(indicator) : 0);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return done;
}

// The layer's side: a connection object over the whole connection string.
class Connected : public RUzod::DataIO::CDatabase {
public:
    explicit Connected(const std::string& connect) { AppendText(connect); }
    std::string GetName() const override { return "SQLite"; }
};

// Each run connects, queries and reads the three columns, on both sides.
void BM_DatabaseQueryVsFetchLoop(benchmark::State& state) {
    // The table is created and filled here, before the timed loop, so neither side pays for it.
    const Fixture& fixture = Database();
    if (!fixture.error.empty()) {
        state.SkipWithError(fixture.error.c_str());
        return;
    }
    SQLHENV environment = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    // ODBC requires the version to be set before a connection handle is allocated from this
    // environment.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    double best = 1e300;
    double peer = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            // The inner block destroys the connection and the vectors before the clock is read, so
            // teardown counts here as it does for the peer.
            Connected query(fixture.connect);
            std::vector<std::int32_t> ids;
            std::vector<double> forces;
            std::vector<std::string> labels;
            if (!query.Connect() || !query.ExecuteQuery(kQuery) || !query.ReadIntColumn(ids, 0) ||
                !query.ReadDoubleColumn(forces, 1) || !query.ReadTextColumn(labels, 2) ||
                ids.size() != kRows) {
                state.SkipWithError(query.GetErrorString().c_str());
                break;
            }
            benchmark::DoNotOptimize(labels.data());
        }
        best = std::min(best, Seconds(start));
        start = std::chrono::steady_clock::now();
        {
            SQLHDBC connection = nullptr;
            SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
            std::vector<std::int32_t> ids;
            std::vector<double> forces;
            std::vector<std::string> labels;
            const bool connected =
                SQL_SUCCEEDED(SQLDriverConnect(connection, nullptr, (SQLCHAR*)fixture.connect.c_str(),
                                               SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
            const bool done = connected && FetchLoop(connection, ids, forces, labels) && ids.size() == kRows;
            benchmark::DoNotOptimize(labels.data());
            // A connected handle must be disconnected before it is freed, while one that never
            // connected is only freed.
            if (connected)
                SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
            if (!done) {
                state.SkipWithError("the fetch loop failed");
                break;
            }
        }
        peer = std::min(peer, Seconds(start));
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    state.counters["layer_ms"] = best * 1e3;
    state.counters["fetch_ms"] = peer * 1e3;
    // A ratio of 2 means the layer's fastest run took twice as long as the fetch loop's.
    state.counters["ratio"] = best / peer;
}

} // namespace

BENCHMARK(BM_DatabaseQueryVsFetchLoop)->Iterations(5)->Unit(benchmark::kMillisecond);
