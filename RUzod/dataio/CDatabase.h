#pragma once
// CDatabase: a connection to a database of one kind, made from the kind's connection values. The
// kinds below differ only in their connection strings and names; the connection itself goes
// through the ODBC driver manager. Every call that fails leaves the driver's text as the error
// string, with the password, when there is one, masked.
//
// A connection value that holds ";", "{" or "}" is written in braces (a "}" doubled), so that
// the driver reads it as one value; other values are written as they are. Server and user names
// never hold those characters, and not every driver honours the braces: a kind given such a name
// refuses to connect, so that no part of the name reaches a driver as a setting of its own.

#include "RUzod/linalg/CMathDataObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RUzod::DataIO {

class CDatabaseODBC;

class CDatabase : public CMathDataObject {
public:
    ~CDatabase() override;
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    virtual std::string GetName() const = 0;

    // Opens the connection; true on success. A refused server or user name fails at once, with
    // its text as the error string, and nothing reaches a driver.
    bool Connect();
    // The connection string as the driver gets it (with the password).
    const std::string& GetConnectString() const { return m_connectString; }
    // The connection string with the password value replaced by asterisks, to be shown.
    const std::string& GetMaskedConnectString() const { return m_maskedConnectString; }
    const std::string& GetErrorString() const { return m_errorString; }

    // Runs SQL text as a query; true on success.
    bool ExecuteQuery(const std::string& sql);
    const std::vector<std::int32_t>& GetColumnTypes() const;
    void ClearColumnTypes();
    // The name of a result column of the last query; std::out_of_range for another index.
    std::string GetColumnName(int column) const;
    // Append a column's values of all rows; false when a value could not be converted.
    bool ReadIntColumn(std::vector<std::int32_t>& values, int column);
    bool ReadDoubleColumn(std::vector<double>& values, int column);
    bool ReadTextColumn(std::vector<std::string>& values, int column);

    // A connection value as the connection string holds it: braced when it holds ";", "{" or
    // "}", else unchanged.
    static std::string QuoteValue(const std::string& value);
    // Empty when the value may stand as the server or user name (`field`, as the user knows it);
    // else the text that refuses it, naming the field.
    static std::string NameRefusal(const std::string& field, const std::string& value);
    // What a password reads as in the masked connection string and in error texts.
    static constexpr const char* kPasswordMask = "********";

protected:
    CDatabase();
    // Append a fixed piece, a connection value, or the password value.
    void AppendText(const std::string& text);
    void AppendValue(const std::string& value);
    // A server or user name: appended as a value, and refused (see NameRefusal) when it holds
    // ";", "{" or "}".
    void AppendName(const std::string& field, const std::string& value);
    void AppendPassword(const std::string& password);
    void AppendSqlServer(const char* driver, const std::string& server, const std::string& database,
                         const std::string& user, const std::string& password, bool databaseAuthentication);

private:
    void TakeStatus();

    std::unique_ptr<CDatabaseODBC> m_connection;
    std::string m_errorString;
    std::string m_connectString;
    std::string m_maskedConnectString;
    std::string m_password;
    // The refusal of the first illegal server or user name; empty when there is none.
    std::string m_refusal;
};

class CDatabaseAccess : public CDatabase {
public:
    CDatabaseAccess(const std::string& file, const std::string& password);
    std::string GetName() const override { return "MS ACCESS"; }
};

class CDatabaseMSSQLServer_2000 : public CDatabase {
public:
    CDatabaseMSSQLServer_2000(const std::string& server, const std::string& database, const std::string& user,
                              const std::string& password, bool databaseAuthentication);
    std::string GetName() const override { return "MS SQLServer 2000"; }
};

class CDatabaseMSSQLServer_2005 : public CDatabase {
public:
    CDatabaseMSSQLServer_2005(const std::string& server, const std::string& database, const std::string& user,
                              const std::string& password, bool databaseAuthentication);
    std::string GetName() const override { return "MS SQLServer 2005"; }
};

class CDatabaseMSSQLServer_2008 : public CDatabase {
public:
    CDatabaseMSSQLServer_2008(const std::string& server, const std::string& database, const std::string& user,
                              const std::string& password, bool databaseAuthentication);
    std::string GetName() const override { return "MS SQLServer 2008"; }
};

class CDatabaseOracle_XE : public CDatabase {
public:
    CDatabaseOracle_XE(const std::string& server, const std::string& user, const std::string& password,
                       bool client);
    std::string GetName() const override { return "OracleXE"; }
};

class CDatabaseMySQL : public CDatabase {
public:
    CDatabaseMySQL(const std::string& server, const std::string& database, const std::string& user,
                   const std::string& password);
    std::string GetName() const override { return "MySQL"; }
};

} // namespace RUzod::DataIO
