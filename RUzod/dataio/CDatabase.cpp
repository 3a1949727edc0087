/*
 * Builds a connection string piece by piece in each kind's constructor and hands it to an owned
 * CDatabaseODBC object, which does the database work. Two strings grow side by side, the real one
 * and one with the password masked. Connect opens with the real string unless a name was refused
 * during construction. The calls that run a query or read a column forward to the ODBC object and
 * then copy its status text, with the password masked, into the error string.
 */
#include "RUzod/dataio/CDatabase.h"

#include "RUzod/dataio/CDatabaseODBC.h"

namespace RUzod::DataIO {

// Creates the ODBC object but opens nothing, so a kind's constructor can finish its strings before
// Connect uses them.
CDatabase::CDatabase() : m_connection(std::make_unique<CDatabaseODBC>()) {}

// Defined here because the header only forward-declares CDatabaseODBC, and destroying the
// unique_ptr needs the complete type.
CDatabase::~CDatabase() = default;

// Example: a;b}c becomes {a;b}}c}, while abc and an empty value come back unchanged.
std::string CDatabase::QuoteValue(const std::string& value) {
    if (value.find_first_of(";{}") == std::string::npos)
        return value;
    std::string quoted = "{";
    for (char c : value) {
        quoted += c;
        // The doubled brace marks a literal one; a single "}" would end the quoted value early.
        if (c == '}')
            quoted += '}';
    }
    return quoted + "}";
}

// Both strings get the same text, so they differ only in what AppendPassword adds.
void CDatabase::AppendText(const std::string& text) {
    m_connectString += text;
    m_maskedConnectString += text;
}

void CDatabase::AppendValue(const std::string& value) {
    AppendText(QuoteValue(value));
}

std::string CDatabase::NameRefusal(const std::string& field, const std::string& value) {
    if (value.find_first_of(";{}") == std::string::npos)
        return {};
    return "The " + field + " \"" + value +
           "\" holds \";\", \"{\" or \"}\", which a server or user name never holds; no connection "
           "is made with it.";
}

// Only the first refused name is kept, so its text is the one Connect reports. The value is
// appended even when refused, which leaves both strings complete for display; Connect is what
// stops them being used.
void CDatabase::AppendName(const std::string& field, const std::string& value) {
    if (m_refusal.empty())
        m_refusal = NameRefusal(field, value);
    AppendValue(value);
}

// The password is also kept unquoted, because TakeStatus has to look for it in driver texts. The
// mask is one fixed text, so it does not show the password's length, and an empty password leaves
// the masked value empty as well.
void CDatabase::AppendPassword(const std::string& password) {
    m_password = password;
    m_connectString += QuoteValue(password);
    if (!password.empty())
        m_maskedConnectString += kPasswordMask;
}

// Copies the status after success as well as failure, so the error string describes the latest
// forwarded call that took it.
void CDatabase::TakeStatus() {
    m_errorString = m_connection->GetStatusText();
    // An empty search text would match at every position, so there is nothing to mask here.
    if (m_password.empty())
        return;
    // The quoted form goes first: for the password a;b, masking the plain form first would leave
    // the braces around the mask, and for a}b the plain form does not occur inside {a}}b}.
    for (const std::string& secret : {QuoteValue(m_password), m_password})
        for (std::size_t at = m_errorString.find(secret); at != std::string::npos;
             at = m_errorString.find(secret, at + 1))
            m_errorString.replace(at, secret.size(), kPasswordMask);
}

bool CDatabase::Connect() {
    // Returns before the ODBC object is touched, so a connection that is already open stays as it
    // was.
    if (!m_refusal.empty()) {
        m_errorString = m_refusal;
        return false;
    }
    const bool connected = m_connection->Open(m_connectString) == 1;
    TakeStatus();
    return connected;
}

bool CDatabase::ExecuteQuery(const std::string& sql) {
    const bool done = m_connection->ExecuteQuery(sql) == 1;
    TakeStatus();
    return done;
}

const std::vector<std::int32_t>& CDatabase::GetColumnTypes() const {
    return m_connection->GetColumnTypes();
}

void CDatabase::ClearColumnTypes() {
    m_connection->ClearColumnTypes();
}

std::string CDatabase::GetColumnName(int column) const {
    return m_connection->GetColumnName(column);
}

bool CDatabase::ReadIntColumn(std::vector<std::int32_t>& values, int column) {
    const bool done = m_connection->ReadIntColumn(values, column);
    TakeStatus();
    return done;
}

bool CDatabase::ReadDoubleColumn(std::vector<double>& values, int column) {
    const bool done = m_connection->ReadDoubleColumn(values, column);
    TakeStatus();
    return done;
}

bool CDatabase::ReadTextColumn(std::vector<std::string>& values, int column) {
    const bool done = m_connection->ReadTextColumn(values, column);
    TakeStatus();
    return done;
}

// The file path goes through AppendValue rather than AppendName, so a path with a brace or
// semicolon is quoted and not refused.
CDatabaseAccess::CDatabaseAccess(const std::string& file, const std::string& password) {
    AppendText("Driver={Microsoft Access Driver (*.mdb)};Dbq=");
    AppendValue(file);
    AppendText("; Uid=Admin; Pwd=");
    AppendPassword(password);
    AppendText(";");
}

// The SQL Server kinds name the ODBC drivers an administrator registers for them; the user and
// password pieces are written even when the server authenticates the Windows user.
void CDatabase::AppendSqlServer(const char* driver, const std::string& server, const std::string& database,
                                const std::string& user, const std::string& password,
                                bool databaseAuthentication) {
    AppendText(std::string("Driver={") + driver + "};Server=");
    AppendName("server name", server);
    AppendText(";Database=");
    AppendValue(database);
    AppendText(";UID=");
    AppendName("user name", user);
    AppendText(";PWD=");
    AppendPassword(password);
    // The password piece has no semicolon after it, so this text starts with one. With database
    // authentication the string simply ends at the password.
    if (!databaseAuthentication)
        AppendText(";Trusted_Connection=yes;");
}

// This kind and the next two differ only in the driver name they pass on.
CDatabaseMSSQLServer_2000::CDatabaseMSSQLServer_2000(const std::string& server, const std::string& database,
                                                     const std::string& user, const std::string& password,
                                                     bool databaseAuthentication) {
    AppendSqlServer("SQL Server", server, database, user, password, databaseAuthentication);
}

CDatabaseMSSQLServer_2005::CDatabaseMSSQLServer_2005(const std::string& server, const std::string& database,
                                                     const std::string& user, const std::string& password,
                                                     bool databaseAuthentication) {
    AppendSqlServer("SQL Native Client", server, database, user, password, databaseAuthentication);
}

CDatabaseMSSQLServer_2008::CDatabaseMSSQLServer_2008(const std::string& server, const std::string& database,
                                                     const std::string& user, const std::string& password,
                                                     bool databaseAuthentication) {
    AppendSqlServer("SQL Server Native Client 10.0", server, database, user, password,
                    databaseAuthentication);
}

// The flag selects between two driver names and changes nothing else. With server S, user U and
// password P and the flag false, the string is Driver={Oracle in XE};dbq=S;Uid=U;Pwd=P; and there
// is no database piece.
CDatabaseOracle_XE::CDatabaseOracle_XE(const std::string& server, const std::string& user,
                                       const std::string& password, bool client) {
    AppendText(client ? "Driver={Oracle in XEClient};dbq=" : "Driver={Oracle in XE};dbq=");
    AppendName("server name", server);
    AppendText(";Uid=");
    AppendName("user name", user);
    AppendText(";Pwd=");
    AppendPassword(password);
    AppendText(";");
}

// The port is part of the fixed text, so a server listening on another port cannot be given
// through these parameters.
CDatabaseMySQL::CDatabaseMySQL(const std::string& server, const std::string& database,
                               const std::string& user, const std::string& password) {
    AppendText("Driver={MySQL ODBC 5.1 Driver};Server=");
    AppendName("server name", server);
    AppendText(";Port=3306;Database=");
    AppendValue(database);
    AppendText(";User=");
    AppendName("user name", user);
    AppendText(";Password=");
    AppendPassword(password);
    AppendText(";Option=3;");
}

} // namespace RUzod::DataIO
