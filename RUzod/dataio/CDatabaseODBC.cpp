/*
 * Runs SQL through the ODBC driver manager and holds the whole result in memory, column by column.
 * Open makes the connection, Execute sends a statement and copies its rows into a RecordSet, and
 * the column readers walk that set from its first row, converting values as they go. A type code
 * derived from the column's SQL type decides how its values are fetched and stored. The methods
 * share m_status, which later calls overwrite, so it has to be read straight after the call it
 * describes. Open, Execute and Close all drop the previous result.
 */
#include "RUzod/dataio/CDatabaseODBC.h"

#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace RUzod::DataIO {

namespace {

constexpr const char* kSuccess = "Success";
constexpr const char* kInvalidRecord = "Invalid Record";

// The three forms in which a column's values are held; the choice sets both the C type asked of
// the driver and the vector that is filled.
enum class Storage { Integer, Real, Text };

// Takes the codes that ColumnTypeOf returns, so the two switches must be changed together: a new
// integer code missing here would be fetched as text. Code 131, given to NUMERIC and DECIMAL,
// falls to Text, which keeps the decimal digits as the driver writes them instead of rounding them
// to a double.
Storage StorageOf(std::int32_t adoType) {
    switch (adoType) {
    case 2:
    case 3:
    case 11:
    case 20:
        return Storage::Integer;
    case 4:
    case 5:
        return Storage::Real;
    default:
        return Storage::Text;
    }
}

// The bracketed origin prefixes of a diagnostic message ("[unixODBC][Driver Manager]") and the
// message after them.
void SplitOrigin(const std::string& message, std::string& source, std::string& description) {
    std::size_t at = 0;
    while (at < message.size() && message[at] == '[') {
        const std::size_t close = message.find(']', at);
        // A bracket that is never closed counts as message text: "[A][B failed" gives the source
        // "[A]" and the description "[B failed".
        if (close == std::string::npos)
            break;
        at = close + 1;
    }
    source = message.substr(0, at);
    description = message.substr(at);
}

std::string ShortestText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The whole text, between blanks and after an optional '+', read as one number of type T.
template <typename T> bool ParseNumber(const std::string& text, T& value) {
    // from_chars skips no blanks and accepts no leading plus sign, so both are stepped over first.
    // Only the space character counts as a blank here, not a tab.
    const char* first = text.data();
    const char* last = first + text.size();
    while (first < last && *first == ' ')
        ++first;
    while (last > first && last[-1] == ' ')
        --last;
    if (first < last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    // Requiring the parse to stop exactly at the end refuses trailing text: " +42 " gives 42, but
    // "42 kg" fails, and so does "12.5" when T is an integer. Text that is empty or all blanks
    // fails too, as does a number out of range for T.
    return result.ec == std::errc() && result.ptr == last && first != last;
}

bool ParseWhole(const std::string& text, std::int64_t& value) { return ParseNumber(text, value); }

bool ParseReal(const std::string& text, double& value) { return ParseNumber(text, value); }

// Gives errors found while reading the stored result the same layout as driver errors, with code 0
// because no driver supplied one.
std::string ConversionFailure(const char* state, const std::string& description) {
    return CDatabaseODBC::ErrorText(0, std::string("SQLSTATE ") + state, "[Kivano][Record set]", description);
}

} // namespace

// One complete query result. Each column fills only the vector that matches its storage, plus
// isNull, and both have one entry per row, so a row number indexes either of them directly.
struct CDatabaseODBC::RecordSet {
    struct Column {
        std::string name;
        std::int32_t type = 0;
        Storage storage = Storage::Text;
        std::vector<std::int64_t> integers;
        std::vector<double> reals;
        std::vector<std::string> texts;
        // Needed because a NULL is stored as 0, NaN or an empty text, which a real value could
        // also be.
        std::vector<unsigned char> isNull;
    };
    std::vector<Column> columns;
    std::size_t rowCount = 0;
    // The cursor, from 0 to rowCount; rowCount itself means past the last row.
    std::size_t row = 0;
};

CDatabaseODBC::CDatabaseODBC() = default;

// ODBC handles are released from the inside out: Close frees the statement and the connection, and
// only then can the environment they belong to be freed.
CDatabaseODBC::~CDatabaseODBC() {
    Close();
    if (m_environment != nullptr)
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

// Several SQL types share a code, so the mapping cannot be reversed. Dates and times are listed
// under both their ODBC 2 and ODBC 3 identifiers, since a driver may report either. A type not
// listed gets 12, which StorageOf treats as text.
std::int32_t CDatabaseODBC::ColumnTypeOf(int sqlType) {
    switch (sqlType) {
    case SQL_SMALLINT:
    case SQL_TINYINT:
        return 2;
    case SQL_INTEGER:
        return 3;
    case SQL_REAL:
        return 4;
    case SQL_DOUBLE:
    case SQL_FLOAT:
        return 5;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        return 200;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return 202;
    case SQL_BIGINT:
        return 20;
    case SQL_BIT:
        return 11;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return 131;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return 133;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return 134;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return 135;
    case SQL_BINARY:
        return 128;
    case SQL_VARBINARY:
        return 204;
    case SQL_LONGVARBINARY:
        return 205;
    default:
        return 12;
    }
}

std::string CDatabaseODBC::ErrorText(long code, const std::string& meaning, const std::string& source,
                                     const std::string& description) {
    char codeText[32];
    // The mask keeps the low 32 bits where long is 64 bits wide, so a negative code still prints
    // as eight digits: -2 gives fffffffe.
    std::snprintf(codeText, sizeof codeText, "%08lx", static_cast<unsigned long>(code) & 0xffffffffUL);
    return "Error:\nCode = " + std::string(codeText) + "\nCode meaning = " + meaning +
           "\nSource = " + source + "\nDescription = " + description;
}

// Collects the diagnostic records of a handle into one status text. The first record supplies the
// state, native code and source, and later ones only add lines to the description. It must run
// before the handle is freed or used in another ODBC call, because either one discards the
// records.
void CDatabaseODBC::SetDiagnosticStatus(short handleType, void* handle, short result) {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {0};
    SQLINTEGER native = 0;
    std::string first;
    std::string description;
    std::string source;
    bool found = false;
    // Records are numbered from 1 and read until the driver manager has no more. A null handle
    // skips the loop and leads to the fallback text below.
    for (SQLSMALLINT record = 1; handle != nullptr; ++record) {
        SQLCHAR recordState[SQL_SQLSTATE_SIZE + 1] = {0};
        SQLINTEGER recordNative = 0;
        SQLSMALLINT length = 0;
        std::string message(1024, '\0');
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, recordState, &recordNative,
                                     reinterpret_cast<SQLCHAR*>(message.data()),
                                     static_cast<SQLSMALLINT>(message.size()), &length);
        // The reported length leaves out the terminating zero, so a message of 1023 characters
        // just fits the 1024-byte buffer and one of 1024 does not. A longer message is read again
        // into a buffer of its full length plus one.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.assign(static_cast<std::size_t>(length) + 1, '\0');
            rc = SQLGetDiagRec(handleType, handle, record, recordState, &recordNative,
                               reinterpret_cast<SQLCHAR*>(message.data()),
                               static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        // Cuts off the zero bytes left over from the preallocated buffer, which would otherwise
        // end up inside the status text.
        message.resize(std::min<std::size_t>(static_cast<std::size_t>(length), message.size()));
        std::string recordSource;
        std::string recordDescription;
        SplitOrigin(message, recordSource, recordDescription);
        if (!found) {
            std::copy(std::begin(recordState), std::end(recordState), std::begin(state));
            native = recordNative;
            source = recordSource;
            description = recordDescription;
            found = true;
        } else {
            // Later records keep their bracketed origin, since the source field names only the
            // origin of the first.
            description += "\n" + message;
        }
    }
    if (found) {
        m_status = ErrorText(native, "SQLSTATE " + std::string(reinterpret_cast<const char*>(state)), source,
                             description);
    } else {
        char meaning[48];
        // With no record to quote, the return code is all that is known: -1 reads as "Unknown
        // error 0xFFFFFFFF".
        std::snprintf(meaning, sizeof meaning, "Unknown error 0x%0lX",
                      static_cast<unsigned long>(static_cast<long>(result)) & 0xffffffffUL);
        m_status = ErrorText(result, meaning, "[ODBC]", "The call failed without a diagnostic record.");
    }
}

// Drops the stored result together with the statement handle, and does nothing harmful when
// neither exists, so it can be called on every failure path.
void CDatabaseODBC::ReleaseStatement() {
    m_recordSet.reset();
    if (m_statement != nullptr) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
        m_statement = nullptr;
    }
}

// Returns 1 on success and 0 on failure. An existing connection is closed first, so a failed Open
// leaves no connection at all rather than the former one.
int CDatabaseODBC::Open(const std::string& connectString) {
    m_connectString = connectString;
    Close();
    // The environment is created once and reused by later calls; only the destructor frees it.
    if (m_environment == nullptr) {
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment);
        if (!SQL_SUCCEEDED(rc)) {
            m_environment = nullptr;
            // No environment handle exists to ask for records, so null is passed and the fallback
            // text is used.
            SetDiagnosticStatus(SQL_HANDLE_ENV, nullptr, rc);
            return 0;
        }
        // The ODBC version must be declared before a connection handle is allocated from the
        // environment, or that allocation fails with a sequence error.
        SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection);
    if (!SQL_SUCCEEDED(rc)) {
        // When an allocation fails, its records are attached to the parent handle, here the
        // environment.
        SetDiagnosticStatus(SQL_HANDLE_ENV, m_environment, rc);
        m_connection = nullptr;
        return 0;
    }
    SQLSMALLINT outLength = 0;
    // With SQL_DRIVER_NOPROMPT and no window handle the driver shows no dialog, so a connection
    // string that lacks something fails instead of asking the user.
    rc = SQLDriverConnect(m_connection, nullptr,
                          reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectString.c_str())), SQL_NTS,
                          nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // The error text is taken before the handle is freed, because the records go with it.
        SetDiagnosticStatus(SQL_HANDLE_DBC, m_connection, rc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
        m_connection = nullptr;
        return 0;
    }
    m_status = kSuccess;
    return 1;
}

// Returns false when there was no connection to close as well as when disconnecting failed. The
// handle is given up in either case.
bool CDatabaseODBC::Close() {
    ReleaseStatement();
    if (m_connection == nullptr)
        return false;
    const SQLRETURN rc = SQLDisconnect(m_connection);
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    m_connection = nullptr;
    return SQL_SUCCEEDED(rc);
}

// Sends one statement and reads its complete result, returning 1 or 0. The former result is
// released first, so after a failure there is no record set, not even the old one. The new set is
// built in a local variable and becomes current only once every row has been read.
int CDatabaseODBC::Execute(const std::string& sql) {
    ReleaseStatement();
    if (!HasConnection()) {
        m_status =
            ErrorText(SQL_INVALID_HANDLE, "SQLSTATE 08003", "[Kivano][Connection]", "Connection not open");
        return 0;
    }
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement);
    if (!SQL_SUCCEEDED(rc)) {
        m_statement = nullptr;
        SetDiagnosticStatus(SQL_HANDLE_DBC, m_connection, rc);
        return 0;
    }
    rc = SQLExecDirect(m_statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    // SQL_NO_DATA is how ODBC 3 reports an update or delete that touched no rows, so it counts as
    // success. The column count then stays 0 and the result is an empty record set.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        SetDiagnosticStatus(SQL_HANDLE_STMT, m_statement, rc);
        ReleaseStatement();
        return 0;
    }
    auto set = std::make_unique<RecordSet>();
    SQLSMALLINT columnCount = 0;
    if (rc != SQL_NO_DATA) {
        rc = SQLNumResultCols(m_statement, &columnCount);
        if (!SQL_SUCCEEDED(rc)) {
            SetDiagnosticStatus(SQL_HANDLE_STMT, m_statement, rc);
            ReleaseStatement();
            return 0;
        }
    }
    set->columns.resize(static_cast<std::size_t>(columnCount));
    for (SQLSMALLINT c = 0; c < columnCount; ++c) {
        SQLCHAR name[512] = {0};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        // ODBC numbers columns from 1, while the vectors here start at 0. A name too long for the
        // buffer is cut short, which ODBC reports as success with information, so it is accepted.
        rc = SQLDescribeCol(m_statement, static_cast<SQLUSMALLINT>(c + 1), name, sizeof name, &nameLength,
                            &sqlType, &size, &digits, &nullable);
        if (!SQL_SUCCEEDED(rc)) {
            SetDiagnosticStatus(SQL_HANDLE_STMT, m_statement, rc);
            ReleaseStatement();
            return 0;
        }
        auto& column = set->columns[static_cast<std::size_t>(c)];
        column.name = reinterpret_cast<const char*>(name);
        column.type = ColumnTypeOf(sqlType);
        column.storage = StorageOf(column.type);
    }
    // The whole result is read now, so that each column can be read from the first row.
    while (columnCount > 0) {
        rc = SQLFetch(m_statement);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            SetDiagnosticStatus(SQL_HANDLE_STMT, m_statement, rc);
            ReleaseStatement();
            return 0;
        }
        // Columns are fetched in ascending order because many drivers allow SQLGetData only that
        // way.
        for (SQLSMALLINT c = 0; c < columnCount; ++c) {
            auto& column = set->columns[static_cast<std::size_t>(c)];
            const auto index = static_cast<SQLUSMALLINT>(c + 1);
            SQLLEN indicator = 0;
            switch (column.storage) {
            case Storage::Integer: {
                SQLBIGINT value = 0;
                // All integer types are fetched as 64 bits, whatever their size; narrowing to 32
                // bits with a range check is left to ReadIntColumn.
                rc = SQLGetData(m_statement, index, SQL_C_SBIGINT, &value, 0, &indicator);
                column.integers.push_back(indicator == SQL_NULL_DATA ? 0 : value);
                break;
            }
            case Storage::Real: {
                double value = 0.0;
                rc = SQLGetData(m_statement, index, SQL_C_DOUBLE, &value, 0, &indicator);
                column.reals.push_back(indicator == SQL_NULL_DATA ? std::numeric_limits<double>::quiet_NaN()
                                                                  : value);
                break;
            }
            case Storage::Text: {
                std::string text;
                char chunk[1024];
                // Long text arrives in pieces, each call continuing where the last one stopped. A
                // value of 2500 bytes reports 2500, then 1477, then 454 bytes remaining, so the
                // loop appends 1023, 1023 and 454 bytes.
                for (;;) {
                    rc = SQLGetData(m_statement, index, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
                    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA)
                        break;
                    // The indicator gives the length still to come before this call, or
                    // SQL_NO_TOTAL when the driver does not know it. A remainder of exactly 1024
                    // counts as truncated, because the terminating zero takes one byte of the
                    // chunk.
                    const bool truncated =
                        rc == SQL_SUCCESS_WITH_INFO &&
                        (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof chunk));
                    if (!truncated) {
                        text.append(chunk, static_cast<std::size_t>(indicator));
                        break;
                    }
                    // A full chunk ends with a terminating zero, which must not become part of the
                    // text.
                    text.append(chunk, sizeof chunk - 1);
                }
                // No data here only means that the text was already used up, so it must not reach
                // the failure check below.
                if (rc == SQL_NO_DATA)
                    rc = SQL_SUCCESS;
                column.texts.push_back(std::move(text));
                break;
            }
            }
            if (!SQL_SUCCEEDED(rc)) {
                SetDiagnosticStatus(SQL_HANDLE_STMT, m_statement, rc);
                ReleaseStatement();
                return 0;
            }
            column.isNull.push_back(indicator == SQL_NULL_DATA ? 1 : 0);
        }
        // Raised only after each column has stored its value, so the count matches the length of
        // the filled vectors.
        ++set->rowCount;
    }
    m_recordSet = std::move(set);
    m_status = kSuccess;
    return 1;
}

// Adds the column types of each successful query to m_columnTypes without replacing what is there:
// two queries of two columns each leave four entries unless the list is cleared in between.
int CDatabaseODBC::ExecuteQuery(const std::string& sql) {
    m_commandText = sql;
    if (Execute(sql) == 0)
        return 0;
    for (const auto& column : m_recordSet->columns)
        m_columnTypes.push_back(column.type);
    return 1;
}

// Sets the invalid-record status when there is no result, so callers only need to test the
// pointer.
const CDatabaseODBC::RecordSet* CDatabaseODBC::CurrentRecordSet() {
    if (m_recordSet == nullptr)
        m_status = kInvalidRecord;
    return m_recordSet.get();
}

// Returns -1 at the end and 0 on a row. It also gives -1 when there is no record set, and then
// only the status tells the two cases apart. An empty result is at its end from the start.
int CDatabaseODBC::IsEOF() {
    if (CurrentRecordSet() == nullptr)
        return -1;
    m_status = kSuccess;
    return m_recordSet->row >= m_recordSet->rowCount ? -1 : 0;
}

int CDatabaseODBC::MoveFirst() {
    if (CurrentRecordSet() == nullptr)
        return -2;
    m_recordSet->row = 0;
    m_status = kSuccess;
    return 0;
}

// Stops at rowCount, so further calls past the end change nothing and still return 0.
int CDatabaseODBC::MoveNext() {
    if (CurrentRecordSet() == nullptr)
        return -2;
    if (m_recordSet->row < m_recordSet->rowCount)
        ++m_recordSet->row;
    m_status = kSuccess;
    return 0;
}

// Throws rather than setting a status. After a failed query there is no record set, so every index
// throws.
std::string CDatabaseODBC::GetColumnName(int column) const {
    if (m_recordSet == nullptr || column < 0 ||
        static_cast<std::size_t>(column) >= m_recordSet->columns.size())
        throw std::out_of_range("Invalid Record: no result column " + std::to_string(column));
    return m_recordSet->columns[static_cast<std::size_t>(column)].name;
}

// Shared loop of the three readers below: it rewinds, then calls convert with the column, the row
// and a fresh value for each row. Values are appended to what the caller's vector already holds,
// and those read before a failure stay in it. Handling NULL is left to convert.
template <class T, class Convert>
bool CDatabaseODBC::ReadColumn(std::vector<T>& values, int column, Convert convert) {
    if (MoveFirst() != 0)
        return false;
    if (column < 0 || static_cast<std::size_t>(column) >= m_recordSet->columns.size()) {
        m_status = ConversionFailure("07009", "Invalid descriptor index " + std::to_string(column));
        return false;
    }
    const auto& data = m_recordSet->columns[static_cast<std::size_t>(column)];
    // IsEOF sets the success status on each pass, so a completed loop, even over no rows, ends
    // with success, and a failure text must be written after that call.
    for (; IsEOF() == 0; MoveNext()) {
        const std::size_t row = m_recordSet->row;
        T value{};
        if (!convert(data, row, value)) {
            // The message counts rows from 1, while the cursor starts at 0.
            m_status = ConversionFailure("22018", "The value of column \"" + data.name + "\" in row " +
                                                      std::to_string(row + 1) + " cannot be converted.");
            return false;
        }
        values.push_back(std::move(value));
    }
    return true;
}

// Reads NULL as 0. Real values are rounded to a whole number, text must be a whole number already,
// and anything outside 32 bits makes the read fail.
bool CDatabaseODBC::ReadIntColumn(std::vector<std::int32_t>& values, int column) {
    return ReadColumn(values, column,
                      [](const RecordSet::Column& data, std::size_t row, std::int32_t& value) {
                          if (data.isNull[row] != 0) {
                              value = 0;
                              return true;
                          }
                          std::int64_t whole = 0;
                          switch (data.storage) {
                          case Storage::Integer:
                              whole = data.integers[row];
                              break;
                          case Storage::Real: {
                              // Under the default rounding mode halves go to the even neighbour:
                              // 2.5 gives 2 and 3.5 gives 4.
                              const double rounded = std::nearbyint(data.reals[row]);
                              // Written as a negated comparison so that NaN is refused too. It
                              // keeps the cast below within range; 2147483648 itself passes here
                              // and is caught by the range check that follows.
                              if (!(std::fabs(rounded) <= 2147483648.0))
                                  return false;
                              whole = static_cast<std::int64_t>(rounded);
                              break;
                          }
                          case Storage::Text:
                              if (!ParseWhole(data.texts[row], whole))
                                  return false;
                              break;
                          }
                          if (whole < std::numeric_limits<std::int32_t>::min() ||
                              whole > std::numeric_limits<std::int32_t>::max())
                              return false;
                          value = static_cast<std::int32_t>(whole);
                          return true;
                      });
}

// Reads NULL as NaN, the same value stored for it in real columns. Integers beyond 53 bits may
// lose their lowest digits in the conversion.
bool CDatabaseODBC::ReadDoubleColumn(std::vector<double>& values, int column) {
    return ReadColumn(values, column, [](const RecordSet::Column& data, std::size_t row, double& value) {
        if (data.isNull[row] != 0) {
            value = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        switch (data.storage) {
        case Storage::Integer:
            value = static_cast<double>(data.integers[row]);
            return true;
        case Storage::Real:
            value = data.reals[row];
            return true;
        case Storage::Text:
            return ParseReal(data.texts[row], value);
        }
        return false;
    });
}

bool CDatabaseODBC::ReadTextColumn(std::vector<std::string>& values, int column) {
    return ReadColumn(values, column, [](const RecordSet::Column& data, std::size_t row, std::string& value) {
        // NULL reads as an empty string, the state in which ReadColumn supplies the value, so it
        // looks the same as a stored empty text.
        if (data.isNull[row] != 0)
            return true;
        switch (data.storage) {
        case Storage::Integer:
            value = std::to_string(data.integers[row]);
            return true;
        case Storage::Real:
            value = ShortestText(data.reals[row]);
            return true;
        case Storage::Text:
            value = data.texts[row];
            return true;
        }
        return false;
    });
}

} // namespace RUzod::DataIO
