#pragma once
// CDatabaseODBC: one connection to a database through the ODBC driver manager (unixODBC), with
// the record set of the last query. A query reads its whole result into memory (a client-side
// cursor), so that the columns can be read one after another, each from the first row. Every
// operation leaves "Success" or the text of its failure as the status text; failures never
// raise anything, except a column name asked for a column that does not exist.
//
// Column types follow the ADO data type codes: 2 (16-bit or 8-bit integer), 3 (32-bit integer),
// 4 (single precision), 5 (double precision), 200 (character text), 202 (wide character text);
// other columns get the ADO code of their kind (20 big integer, 11 boolean, 131 numeric, 133
// date, 134 time, 135 time stamp, 128/204/205 binary, 12 anything else).

#include "RUzod/linalg/CMathDataObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RUzod::DataIO {

class CDatabaseODBC : public CMathDataObject {
public:
    CDatabaseODBC();
    // Closes the record set and the connection.
    ~CDatabaseODBC() override;
    CDatabaseODBC(const CDatabaseODBC&) = delete;
    CDatabaseODBC& operator=(const CDatabaseODBC&) = delete;

    // Connects with an ODBC connection string (a previous connection is closed first); 1 on
    // success, 0 on failure.
    int Open(const std::string& connectString);
    // Closes the record set and the connection: false when there is no connection. Leaves the
    // status text alone.
    bool Close();
    // Runs SQL text on the connection; its result becomes the record set. 1 or 0.
    int Execute(const std::string& sql);
    // Remembers the text as the command text, runs it and appends the type of each result
    // column to the column-type list (which the caller empties between queries). 1 or 0.
    int ExecuteQuery(const std::string& sql);
    // -1 at the end of the record set and without one (status "Invalid Record"), 0 on a row.
    int IsEOF();
    // 0 on success, -2 without a record set.
    int MoveFirst();
    int MoveNext();

    // The name of a result column of the last query; std::out_of_range for another index.
    std::string GetColumnName(int column) const;
    // Append a column's values of all rows, in row order. A database NULL reads as 0, NaN or
    // the empty text. A value that cannot be converted ends the read with a failure (false);
    // the values read so far stay.
    bool ReadIntColumn(std::vector<std::int32_t>& values, int column);
    bool ReadDoubleColumn(std::vector<double>& values, int column);
    bool ReadTextColumn(std::vector<std::string>& values, int column);

    const std::string& GetStatusText() const { return m_status; }
    const std::string& GetConnectString() const { return m_connectString; }
    const std::string& GetCommandText() const { return m_commandText; }
    const std::vector<std::int32_t>& GetColumnTypes() const { return m_columnTypes; }
    void ClearColumnTypes() { m_columnTypes.clear(); }

    // The ADO type code of an ODBC SQL data type.
    static std::int32_t ColumnTypeOf(int sqlType);
    // The five-line failure text: "Error:", the code (8 hex digits), its meaning, the source
    // and the description.
    static std::string ErrorText(long code, const std::string& meaning, const std::string& source,
                                 const std::string& description);

    struct RecordSet;

private:
    bool HasConnection() const { return m_connection != nullptr; }
    void SetDiagnosticStatus(short handleType, void* handle, short result);
    void ReleaseStatement();
    const RecordSet* CurrentRecordSet();
    template <class T, class Convert> bool ReadColumn(std::vector<T>& values, int column, Convert convert);

    void* m_environment = nullptr;
    void* m_connection = nullptr;
    void* m_statement = nullptr;
    std::unique_ptr<RecordSet> m_recordSet;
    std::string m_status = "Success";
    std::string m_connectString;
    std::string m_commandText;
    std::vector<std::int32_t> m_columnTypes;
};

} // namespace RUzod::DataIO
