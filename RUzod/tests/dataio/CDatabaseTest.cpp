// Database connections: the connection strings of every kind, braced values and the masked
// password, and queries on a SQLite file through the ODBC driver manager: column types, names
// and values, NULLs, empty results, failing queries and connections with the drivers' texts.
#include "RUzod/dataio/CDatabase.h"
#include "RUzod/dataio/CDatabaseODBC.h"

#include "RUzod/tests/OdbcTestSupport.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace RUzod::DataIO;

namespace {

// A SQLite file reached through the test registration of the SQLite driver.
class SqliteDatabase : public CDatabase {
public:
    // The pieces are appended from left to right, so the order of these calls is the order of the
    // fields in the connection string. The braces around the driver name are written out here,
    // while the file goes through AppendValue like any other value. The password has its own call,
    // so it can be told apart when the string is masked.
    SqliteDatabase(const std::string& driver, const std::string& file, const std::string& password = {}) {
        AppendText("Driver={" + driver + "};Database=");
        AppendValue(file);
        AppendText(";PWD=");
        AppendPassword(password);
        AppendText(";");
    }
    std::string GetName() const override { return "SQLite"; }
};

// One database kind with the name and strings it must produce. A plain function pointer accepts
// only lambdas without captures, so the arguments of a case are spelled out inside its lambda and
// the object is not built until the loop calls make.
struct ConnectCase {
    const char* label;
    std::unique_ptr<CDatabase> (*make)();
    const char* name;
    const char* connect;
    // The connect text with the password replaced by eight asterisks, whatever its length: "pw"
    // has two characters and still gives eight. An empty password stays empty.
    const char* masked;
};

// Nothing here calls Connect, so the drivers named in the strings need not be installed. Plain
// values are written bare; a value holding a separator or brace is wrapped in braces and a closing
// brace inside it is doubled. Thus d}b becomes {d}}b}, {u becomes {{u} and p;w} becomes {p;w}}}.
TEST(CDatabaseTest, EachKindBuildsItsConnectionStringWithBracedValuesAndAMaskedPassword) {
    const std::vector<ConnectCase> cases = {
        {"access", [] { return std::unique_ptr<CDatabase>(new CDatabaseAccess("/d/gait.mdb", "pw")); },
         "MS ACCESS", "Driver={Microsoft Access Driver (*.mdb)};Dbq=/d/gait.mdb; Uid=Admin; Pwd=pw;",
         "Driver={Microsoft Access Driver (*.mdb)};Dbq=/d/gait.mdb; Uid=Admin; Pwd=********;"},
        {"sql2000 database authentication",
         [] {
             // With true as the last argument the login is by user and password: the string stops
             // right after the password, with no closing semicolon and no Trusted_Connection.
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2000("srv", "db", "u", "pw", true));
         },
         "MS SQLServer 2000", "Driver={SQL Server};Server=srv;Database=db;UID=u;PWD=pw",
         "Driver={SQL Server};Server=srv;Database=db;UID=u;PWD=********"},
        {"sql2000 windows authentication, empty password",
         [] {
             // With false, ";Trusted_Connection=yes;" follows the password, and UID and PWD are
             // written all the same. The empty password leaves "PWD=" bare, so the masked string
             // here equals the full one.
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2000("srv", "db", "u", "", false));
         },
         "MS SQLServer 2000", "Driver={SQL Server};Server=srv;Database=db;UID=u;PWD=;Trusted_Connection=yes;",
         "Driver={SQL Server};Server=srv;Database=db;UID=u;PWD=;Trusted_Connection=yes;"},
        {"sql2005 database authentication",
         [] {
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2005("srv", "db", "u", "pw", true));
         },
         "MS SQLServer 2005", "Driver={SQL Native Client};Server=srv;Database=db;UID=u;PWD=pw",
         "Driver={SQL Native Client};Server=srv;Database=db;UID=u;PWD=********"},
        {"sql2005 windows authentication",
         [] {
             // The text after the password must survive the masking: the asterisks replace the
             // value alone, and ";Trusted_Connection=yes;" still follows.
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2005("srv", "db", "u", "pw", false));
         },
         "MS SQLServer 2005",
         "Driver={SQL Native Client};Server=srv;Database=db;UID=u;PWD=pw;Trusted_Connection=yes;",
         "Driver={SQL Native Client};Server=srv;Database=db;UID=u;PWD=********;Trusted_Connection=yes;"},
        {"sql2008 windows authentication",
         [] {
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2008("srv", "db", "u", "pw", false));
         },
         "MS SQLServer 2008",
         "Driver={SQL Server Native Client 10.0};Server=srv;Database=db;UID=u;PWD=pw;Trusted_Connection=yes;",
         "Driver={SQL Server Native Client "
         "10.0};Server=srv;Database=db;UID=u;PWD=********;Trusted_Connection="
         "yes;"},
        {"sql2008 database authentication",
         [] {
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2008("srv", "db", "u", "pw", true));
         },
         "MS SQLServer 2008", "Driver={SQL Server Native Client 10.0};Server=srv;Database=db;UID=u;PWD=pw",
         "Driver={SQL Server Native Client 10.0};Server=srv;Database=db;UID=u;PWD=********"},
        {"oracle client",
         [] { return std::unique_ptr<CDatabase>(new CDatabaseOracle_XE("xe", "u", "pw", true)); }, "OracleXE",
         "Driver={Oracle in XEClient};dbq=xe;Uid=u;Pwd=pw;",
         "Driver={Oracle in XEClient};dbq=xe;Uid=u;Pwd=********;"},
        {"oracle server",
         [] { return std::unique_ptr<CDatabase>(new CDatabaseOracle_XE("xe", "u", "pw", false)); },
         "OracleXE", "Driver={Oracle in XE};dbq=xe;Uid=u;Pwd=pw;",
         "Driver={Oracle in XE};dbq=xe;Uid=u;Pwd=********;"},
        {"mysql", [] { return std::unique_ptr<CDatabase>(new CDatabaseMySQL("host", "db", "u", "pw")); },
         "MySQL",
         "Driver={MySQL ODBC 5.1 Driver};Server=host;Port=3306;Database=db;User=u;Password=pw;Option=3;",
         "Driver={MySQL ODBC 5.1 "
         "Driver};Server=host;Port=3306;Database=db;User=u;Password=********;Option=3;"},
        {"values holding ; and } are braced",
         [] { return std::unique_ptr<CDatabase>(new CDatabaseMySQL("h;Driver=x", "d}b", "{u", "p;w}")); },
         "MySQL",
         "Driver={MySQL ODBC 5.1 "
         "Driver};Server={h;Driver=x};Port=3306;Database={d}}b};User={{u};Password={p;w}}};"
         "Option=3;",
         "Driver={MySQL ODBC 5.1 "
         "Driver};Server={h;Driver=x};Port=3306;Database={d}}b};User={{u};Password=********;"
         "Option=3;"},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<CDatabase> database = c.make();
        EXPECT_EQ(database->GetName(), c.name);
        EXPECT_EQ(database->GetConnectString(), c.connect);
        // The masked string is compared whole, so in the braced case the braces around the
        // password have to disappear together with it; a leftover brace would betray what the
        // password contains.
        EXPECT_EQ(database->GetMaskedConnectString(), c.masked);
    }
}

// Gives each test its own folder and a freshly made SQLite file, so that a test may add files or
// fail halfway without touching the next one.
class CDatabaseQueryTest : public testing::Test {
protected:
    // The path has to be set before MakeTrialDatabase uses it, and the driver has to be registered
    // before a test connects, because SqliteDatabase names it in its connection string.
    void SetUp() override {
        odbctest::RegisterSqliteDriver();
        file = (temp.Path() / "trial.db").string();
        odbctest::MakeTrialDatabase(file, rows);
    }
    logtest::TempFolder temp;
    std::string file;
    // The same rows fill the file and serve as the expected values, so row i of a result ordered
    // by rowid is compared with rows[i].
    const std::vector<odbctest::TrialRow> rows = odbctest::TrialRows();
};

// Runs three queries over one connection: a full read of the columns, a read of the narrower
// number types, and a query that matches no row.
TEST_F(CDatabaseQueryTest, AQueryGivesTypesNamesAndValuesColumnByColumn) {
    SqliteDatabase database(odbctest::kSqliteDriver, file);
    ASSERT_TRUE(database.Connect()) << database.GetErrorString();
    EXPECT_EQ(database.GetErrorString(), "Success");
    // SQL promises no row order without ORDER BY, and the comparison below goes by index. The
    // column order matters too: the reads below use positions 0 to 3.
    ASSERT_TRUE(database.ExecuteQuery("SELECT id, force, label, day FROM trial ORDER BY rowid"))
        << database.GetErrorString();
    const std::vector<std::int32_t> types = database.GetColumnTypes();
    ASSERT_EQ(types.size(), 4u);
    // These are ADO type codes, as paired with ODBC types in ColumnTypesFollowTheAdoCodes: 3 comes
    // from ODBC type 4, 200 from types 1, 12 and -1, and 133 from types 9 and 91.
    EXPECT_EQ(types[0], 3);
    // Both codes for a real number are accepted, 4 and 5, so the test does not depend on which
    // width the driver reports for this column.
    EXPECT_TRUE(types[1] == 4 || types[1] == 5) << types[1];
    EXPECT_EQ(types[2], 200);
    EXPECT_EQ(types[3], 133);
    const std::vector<std::string> names = {"id", "force", "label", "day"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(database.GetColumnName(k), names[static_cast<std::size_t>(k)]);
    // Columns count from 0, so with four columns the index 4 is the first one out of range, and it
    // must throw rather than return an empty name.
    EXPECT_THROW(database.GetColumnName(4), std::out_of_range);

    std::vector<std::int32_t> ids;
    std::vector<double> forces;
    std::vector<std::string> labels;
    std::vector<std::string> days;
    std::vector<std::string> idTexts;
    ASSERT_TRUE(database.ReadIntColumn(ids, 0));
    ASSERT_TRUE(database.ReadDoubleColumn(forces, 1));
    ASSERT_TRUE(database.ReadTextColumn(labels, 2));
    ASSERT_TRUE(database.ReadTextColumn(days, 3));
    // Column 0 is read a second time, after the other three and now as text. A read therefore must
    // not use up the result: it has to deliver the rows from the first one again, whatever was
    // read before.
    ASSERT_TRUE(database.ReadTextColumn(idTexts, 0));
    ASSERT_EQ(ids.size(), rows.size());
    ASSERT_EQ(forces.size(), rows.size());
    ASSERT_EQ(labels.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ids[i], rows[i].id);
        EXPECT_EQ(idTexts[i], std::to_string(rows[i].id));
        // A NULL number arrives as NaN and keeps its place in the vector, so the indexes of the
        // columns stay aligned. NaN is unequal even to itself, hence isnan instead of a
        // comparison.
        if (rows[i].hasForce)
            EXPECT_EQ(forces[i], rows[i].force);
        else
            EXPECT_TRUE(std::isnan(forces[i]));
        EXPECT_EQ(labels[i], rows[i].label);
        EXPECT_EQ(days[i], rows[i].day);
    }
    EXPECT_EQ(database.GetErrorString(), "Success");

    // Values are appended; a text that is no number ends the read with the values before it.
    std::vector<std::int32_t> more = {99};
    // Column 2 holds the labels. Reading stops at the first row, whose label is no number, so
    // nothing is appended and the 99 that was there before remains alone.
    EXPECT_FALSE(database.ReadIntColumn(more, 2));
    EXPECT_EQ(more, std::vector<std::int32_t>{99});
    EXPECT_NE(database.GetErrorString().find("cannot be converted"), std::string::npos);

    // Small integers and reals declared FLOAT read as 32-bit integers and doubles.
    database.ClearColumnTypes();
    ASSERT_TRUE(database.ExecuteQuery("SELECT small, single FROM widths ORDER BY rowid"));
    EXPECT_EQ(database.GetColumnTypes(), (std::vector<std::int32_t>{2, 5}));
    std::vector<std::int32_t> smalls;
    std::vector<double> singles;
    ASSERT_TRUE(database.ReadIntColumn(smalls, 0));
    ASSERT_TRUE(database.ReadDoubleColumn(singles, 1));
    ASSERT_EQ(smalls.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The remainder keeps the id within 16 bits, whose upper limit is 32767: an id of 70001
        // would be stored as 10001.
        EXPECT_EQ(smalls[i], rows[i].id % 30000);
        EXPECT_EQ(std::isnan(singles[i]), !rows[i].hasForce);
    }

    // A query without rows still gives its columns.
    database.ClearColumnTypes();
    // The limit is the largest 32-bit integer, and the ids are 32-bit, so no row can match.
    ASSERT_TRUE(database.ExecuteQuery("SELECT id, label FROM trial WHERE id > 2147483647"));
    EXPECT_EQ(database.GetColumnTypes(), (std::vector<std::int32_t>{3, 200}));
    EXPECT_EQ(database.GetColumnName(1), "label");
    std::vector<std::string> none;
    // An empty result counts as a successful read that appends nothing; false is kept for real
    // failures.
    EXPECT_TRUE(database.ReadTextColumn(none, 1));
    EXPECT_TRUE(none.empty());
}

// The password holds a semicolon and a closing brace, so it has to be braced in the connection
// string. Connecting with it succeeds first, which shows that the failures further down do not
// come from the password.
TEST_F(CDatabaseQueryTest, FailuresLeaveTheDriversTextAndNeverThePassword) {
    const std::string password = "p;w0rd}";
    SqliteDatabase database(odbctest::kSqliteDriver, file, password);
    ASSERT_TRUE(database.Connect()) << database.GetErrorString();
    EXPECT_FALSE(database.ExecuteQuery("SELECT * FROM missing_table"));
    const std::string& error = database.GetErrorString();
    // Searching backwards from position 0 can match at the very start only, so this tests how the
    // text begins.
    EXPECT_EQ(error.rfind("Error:\nCode = ", 0), 0u) << error;
    for (const char* line :
         {"\nCode meaning = SQLSTATE ", "\nSource = ", "\nDescription = ", "no such table"})
        EXPECT_NE(error.find(line), std::string::npos) << line << " in " << error;
    // The connection still serves the next query.
    EXPECT_TRUE(database.ExecuteQuery("SELECT count(*) FROM trial")) << database.GetErrorString();

    // Ways to fail at Connect, with a piece of the message that tells where the attempt stopped.
    struct FailCase {
        const char* label;
        std::string driver;
        std::string file;
        const char* text;
    };
    // SQLite creates a missing file but not a missing folder, so the first case gets as far as the
    // driver. The second names a driver nobody registered and is turned down by the driver manager
    // itself.
    const std::vector<FailCase> cases = {
        {"missing folder", odbctest::kSqliteDriver, (temp.Path() / "no" / "such" / "x.db").string(),
         "connect failed"},
        {"unregistered driver", "No Such Driver 9", file, "[unixODBC][Driver Manager]"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.label);
        SqliteDatabase failing(c.driver, c.file, password);
        EXPECT_FALSE(failing.Connect());
        EXPECT_NE(failing.GetErrorString().find(c.text), std::string::npos) << failing.GetErrorString();
        // The final brace is left out of the search on purpose: the password would appear as
        // p;w0rd} in plain form and as {p;w0rd}}} when braced, and the shorter text finds both.
        EXPECT_EQ(failing.GetErrorString().find("p;w0rd"), std::string::npos);
        EXPECT_FALSE(failing.ExecuteQuery("SELECT 1"));
    }
}

// The files of a folder, by name.
std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives the entries in no fixed order, so two listings can be compared
    // only after sorting.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CDatabaseQueryTest, ServerAndUserNamesHoldingSeparatorsAreRefusedBeforeAnyDriver) {
    // The SQLite driver, registered under the MySQL kind's driver name, reads no braces: a server
    // name ";Database=<file>" would open (and create) a file of that name.
    const std::string injected = ";Database=" + (temp.Path() / "evil.db").string();
    // The lambdas cannot capture, so the tested name and the path of the trial file are passed in.
    // The field is the wording the refusal must use for the argument that received the name.
    struct NameCase {
        const char* label;
        std::unique_ptr<CDatabase> (*make)(const std::string& name, const std::string& file);
        const char* field;
    };
    const std::vector<NameCase> cases = {
        {"mysql server",
         [](const std::string& n, const std::string& f) {
             // The trial file takes the place of the database name, a value that would lead to an
             // existing file; the refusal must therefore come from the server name.
             return std::unique_ptr<CDatabase>(new CDatabaseMySQL(n, f, "u", "pw"));
         },
         "server name"},
        {"mysql user",
         [](const std::string& n, const std::string& f) {
             return std::unique_ptr<CDatabase>(new CDatabaseMySQL("h", f, n, "pw"));
         },
         "user name"},
        {"sql2000 server",
         [](const std::string& n, const std::string& f) {
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2000(n, f, "u", "pw", true));
         },
         "server name"},
        {"sql2005 user",
         [](const std::string& n, const std::string& f) {
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2005("srv", f, n, "pw", false));
         },
         "user name"},
        {"sql2008 server",
         [](const std::string& n, const std::string& f) {
             return std::unique_ptr<CDatabase>(new CDatabaseMSSQLServer_2008(n, f, "u", "pw", true));
         },
         "server name"},
        {"oracle server",
         [](const std::string& n, const std::string&) {
             // This kind takes no database name, so the file is left unused.
             return std::unique_ptr<CDatabase>(new CDatabaseOracle_XE(n, "u", "pw", true));
         },
         "server name"},
        {"oracle user",
         [](const std::string& n, const std::string&) {
             return std::unique_ptr<CDatabase>(new CDatabaseOracle_XE("xe", n, "pw", false));
         },
         "user name"},
    };
    // Listed before the first attempt and compared after each one: a connection that got through
    // with the injected name would leave evil.db behind and change the list.
    const std::vector<std::string> files = FileNames(temp.Path());
    for (const NameCase& c : cases)
        for (const std::string& name : {injected, std::string("h{x"), std::string("u}")}) {
            SCOPED_TRACE(std::string(c.label) + " " + name);
            const std::unique_ptr<CDatabase> database = c.make(name, file);
            EXPECT_FALSE(database->Connect());
            const std::string& error = database->GetErrorString();
            EXPECT_EQ(error, CDatabase::NameRefusal(c.field, name));
            // For the server name h{x the text has to begin with: The server name "h{x" holds. The
            // caller thus sees both the field and the rejected value.
            EXPECT_EQ(error.rfind(std::string("The ") + c.field + " \"" + name + "\" holds", 0), 0u) << error;
            EXPECT_FALSE(database->ExecuteQuery("SELECT 1"));
            EXPECT_EQ(FileNames(temp.Path()), files);
        }
    // An empty text means the name is accepted; dots are no separators.
    EXPECT_EQ(CDatabase::NameRefusal("server name", "db.example.org"), "");

    // Passwords keep their separators and braces.
    CDatabaseMySQL database("", file, "me", "p;w{0}rd}");
    // The connection goes to the SQLite driver registered under the MySQL driver's name, with the
    // trial file as the database. An empty server name is not refused.
    ASSERT_TRUE(database.Connect()) << database.GetErrorString();
    EXPECT_TRUE(database.ExecuteQuery("SELECT count(*) FROM trial")) << database.GetErrorString();
    // Opening braces stay single and closing ones are doubled, so p;w{0}rd} is written as
    // {p;w{0}}rd}}} with the outer pair added.
    EXPECT_NE(database.GetConnectString().find(";Password={p;w{0}}rd}}};"), std::string::npos)
        << database.GetConnectString();
}

// Calls the record functions on an object that was never connected. They must answer with their
// error values instead of failing on the absent record set, and a read must leave the vector as it
// was.
TEST(CDatabaseODBCTest, WithoutARecordSetTheRecordIsInvalid) {
    CDatabaseODBC connection;
    EXPECT_EQ(connection.IsEOF(), -1);
    EXPECT_EQ(connection.GetStatusText(), "Invalid Record");
    EXPECT_EQ(connection.MoveFirst(), -2);
    EXPECT_FALSE(connection.Close());
    std::vector<double> values;
    EXPECT_FALSE(connection.ReadDoubleColumn(values, 0));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(connection.Execute("SELECT 1"), 0);
    // The failed Execute replaces the earlier "Invalid Record" status with its own reason, so the
    // status tells about the latest call.
    EXPECT_NE(connection.GetStatusText().find("Connection not open"), std::string::npos);
}

TEST(CDatabaseODBCTest, ColumnTypesFollowTheAdoCodes) {
    struct TypeCase {
        int sqlType;
        std::int32_t ado;
    };
    // Several ODBC types share one ADO code: 8 and 6 both give 5, the three text types 1, 12 and
    // -1 give 200, and -8, -9 and -10 give 202. Changing one pair must not disturb its neighbours.
    const std::vector<TypeCase> cases = {{5, 2},   {-6, 2},   {4, 3},    {7, 4},    {8, 5},    {6, 5},
                                         {1, 200}, {12, 200}, {-1, 200}, {-8, 202}, {-9, 202}, {-10, 202},
                                         {9, 133}, {91, 133}, {93, 135}, {-5, 20},  {2, 131},  {-4, 205}};
    for (const TypeCase& c : cases)
        EXPECT_EQ(CDatabaseODBC::ColumnTypeOf(c.sqlType), c.ado) << c.sqlType;
}

} // namespace
