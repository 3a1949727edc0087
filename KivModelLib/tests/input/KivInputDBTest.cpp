// Database input: a SQLite file reached through the MySQL kind's driver name gives one folder per
// command with one array per column; failing queries, failing connections and unsupported kinds
// give their messages with the driver's text and never the password.
#include "KivModelLib/input/KivInputDB.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "RUzod/dataio/CDatabase.h"
#include "RUzod/tests/OdbcTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// These tests load small models in which one KivInputDB object queries a SQLite file, then look at
// the members it created, the message that stopped the load and the log. The fixture registers the
// driver and fills the database before each test, and each test passes its own member lines to
// LoadInput. An empty result from LoadInput means the load ran through, while a value is the
// message that stopped it. Tests that load in a loop call Close at the end of each pass, because
// the passes share one fixture, one folder and one database file.
class KivInputDBTest : public mechtest::MechAppTest {
protected:
    // The base class goes first because the database path is built from its folder. The driver is
    // registered before the table is made, and `rows` is already filled because member
    // initializers run before SetUp.
    void SetUp() override {
        MechAppTest::SetUp();
        odbctest::RegisterSqliteDriver();
        database = (folder / "trial.db").string();
        odbctest::MakeTrialDatabase(database, rows);
    }
    // Loads a model whose object "Input" has the member lines `members`.
    std::optional<AUsrIO::AStdUsrMsg> LoadInput(const std::string& members) {
        // The member lines are pasted in unchanged, so each one must bring its own semicolon and
        // line break.
        return LoadText("db.kiv", "Main = {\n  KivInputDB Input = {\n" + members +
                                      "  };\n  KivFloat After = {1.0};\n};\n");
    }
    // Gives null both when nothing stands at the path and when the object there is not a folder,
    // so callers assert on it before use.
    KivFolder* Folder(const char* path) { return dynamic_cast<KivFolder*>(Find(path)); }

    std::string database;
    const std::vector<odbctest::TrialRow> rows = odbctest::TrialRows();
};

TEST_F(KivInputDBTest, CommandsBecomeFoldersOfColumnArrays) {
    // The semicolon would end the value in a plain connection string, so this load only succeeds
    // if the password is escaped. The later searches look for "Secr3t", the part before the
    // semicolon, and so would also find a password that was cut off there.
    const std::string password = "Secr3t;pw";
    // Three commands share one tag. The first takes the folder name Trial, and the other two fall
    // back to Data plus their index counted from zero, which gives Data1 and Data2.
    const auto stopped =
        LoadInput("    DatabaseType = MySQL;\n    DatabaseName = \"" + database +
                  "\";\n    UserName = \"me\";\n    Password = \"" + password +
                  "\";\n"
                  "    SQLCommand = {\"SELECT id, force, label, day FROM trial ORDER BY rowid\", "
                  "\"SELECT * FROM missing_table\", \"SELECT small FROM widths ORDER BY rowid\"};\n"
                  "    SQLCommandTag = {\"Trial\"};\n");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    auto* input = dynamic_cast<KivInputDB*>(Find("Main.Input"));
    ASSERT_NE(input, nullptr);
    // The connection is used during the load only; the object holds none afterwards.
    EXPECT_EQ(input->GetConnection(), nullptr);

    KivFolder* trial = Folder("Main.Input.Data.Trial");
    ASSERT_NE(trial, nullptr);
    // Four columns are selected, and id, force and label become members while day does not, which
    // leaves three.
    EXPECT_EQ(trial->GetMemberCount(), 3u) << "the date column is skipped";
    auto* ids = dynamic_cast<KivInt*>(Find("Main.Input.Data.Trial.id"));
    auto* forces = dynamic_cast<KivFloat*>(Find("Main.Input.Data.Trial.force"));
    auto* labels = dynamic_cast<KivString*>(Find("Main.Input.Data.Trial.label"));
    ASSERT_NE(ids, nullptr);
    ASSERT_NE(forces, nullptr);
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(Find("Main.Input.Data.Trial.day"), nullptr);
    // The sizes are asserted rather than expected, since the loop below indexes all three arrays
    // by the row number.
    ASSERT_EQ(ids->Data().GetCount(), static_cast<int>(rows.size()));
    ASSERT_EQ(forces->Data().GetCount(), static_cast<int>(rows.size()));
    ASSERT_EQ(labels->Data().GetCount(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int at = static_cast<int>(i);
        EXPECT_EQ(ids->Data()[at], rows[i].id);
        // A row without a force arrives as NaN. NaN is unequal even to itself, so it needs isnan
        // instead of a comparison with the row's value.
        if (rows[i].hasForce)
            EXPECT_EQ(forces->Data()[at], rows[i].force);
        else
            EXPECT_TRUE(std::isnan(forces->Data()[at]));
        EXPECT_EQ(labels->GetStringAt(at).GetView(), rows[i].label);
    }
    // Loaded columns are constants that take no part in initialization.
    EXPECT_EQ(ids->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(ids->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);

    // The failing command leaves its folder empty and names itself and the driver's text.
    KivFolder* failed = Folder("Main.Input.Data.Data1");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->GetMemberCount(), 0u);
    // Of the three commands only the middle one fails, so the heading is logged exactly once.
    EXPECT_EQ(log.Count("Problem with SqlCommand Query :  "), 1) << log.Text();
    EXPECT_NE(log.Text().find("SELECT * FROM missing_table"), std::string::npos);
    EXPECT_NE(log.Text().find("no such table"), std::string::npos);
    // The command after it still runs.
    EXPECT_EQ(Numbers("Main.Input.Data.Data2.small").size(), rows.size());

    auto* connect = dynamic_cast<KivStringVar*>(Find("Main.Input.ConnectString"));
    ASSERT_NE(connect, nullptr);
    // The expected text comes from a connection object built with the same empty server name,
    // database, user and password. The test thus follows the masking of that class instead of
    // spelling out the string.
    const RUzod::DataIO::CDatabaseMySQL expected("", database, "me", password);
    EXPECT_EQ(connect->GetStringAt(0).GetView(), expected.GetMaskedConnectString());
    EXPECT_EQ(std::string(connect->GetStringAt(0).GetView()).find("Secr3t"), std::string::npos);
    EXPECT_EQ(log.Text().find("Secr3t"), std::string::npos);
}

// Unlike a failing query, which is logged while the load goes on, a failing connection stops the
// load before the object gets its ConnectString or Data member.
TEST_F(KivInputDBTest, FailedConnectionsAreFatalAndCreateNothing) {
    struct FailCase {
        const char* label;
        std::string members;
        const char* text;
    };
    // Every case carries a password, so that the search for it in the messages has something to
    // find.
    const std::string select = "    SQLCommand = \"SELECT id FROM trial\";\n    Password = \"Secr3t\";\n";
    // The three cases fail at different stages: a kind that is not in the supported list (OracleXE
    // is, Oracle is not), a database file in a folder that does not exist, and a kind whose driver
    // the driver manager cannot load.
    const std::vector<FailCase> cases = {
        {"oracle", "    DatabaseType = Oracle;\n" + select,
         "Unsupported database type. KivInputDB supports DatabaseType of: MS_SQLServer_2008, "
         "MS_SQLServer_2005, "
         "MS_SQLServer_2000, MySQL, OracleXE, MS_Access"},
        {"missing folder",
         "    DatabaseType = MySQL;\n    DatabaseName = \"" + (folder / "no" / "x.db").string() + "\";\n" +
             select,
         "connect failed"},
        {"unregistered driver", "    DatabaseType = MS_SQLServer_2005;\n    ServerName = \"srv\";\n" + select,
         "[unixODBC][Driver Manager]"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto stopped = LoadInput(c.members);
        ASSERT_TRUE(stopped.has_value()) << log.Text();
        // The returned message and the log are searched as one text, so the password must be
        // missing from both.
        const std::string text = stopped->ToString() + log.Text();
        EXPECT_NE(text.find("Problem with database connection :  "), std::string::npos) << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(text.find("Secr3t"), std::string::npos);
        EXPECT_EQ(Find("Main.Input.ConnectString"), nullptr);
        EXPECT_EQ(Find("Main.Input.Data"), nullptr);
        Close();
    }
}

TEST_F(KivInputDBTest, ServerAndUserNamesHoldingSeparatorsStopTheLoadOfEveryKind) {
    // Through the MySQL kind's driver name the SQLite driver, which reads no braces, would open
    // (and create) a file of the name a server name ";Database=<file>" gives.
    const std::string stray = (folder / "evil.db").string();
    // Counts by the start of the name, so a file such as "evil.db-journal" would count as well as
    // "evil.db" itself.
    const auto strayFiles = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string().rfind("evil", 0) == 0 ? 1 : 0;
        return count;
    };
    struct NameCase {
        const char* member;
        std::string value;
    };
    // The first two values try to add a second Database entry through a semicolon. The other two
    // hold braces, once as a pair and once as a lone closing brace.
    const std::vector<NameCase> names = {{"ServerName", ";Database=" + stray},
                                         {"UserName", "me;Database=" + stray},
                                         {"ServerName", "h{x}"},
                                         {"UserName", "u}"}};
    // Six kinds times four names make 24 loads. FileName and DatabaseName are both set each time,
    // so one model text serves every kind.
    for (const char* type :
         {"MS_SQLServer_2008", "MS_SQLServer_2005", "MS_SQLServer_2000", "MySQL", "OracleXE", "MS_Access"})
        for (const NameCase& name : names) {
            SCOPED_TRACE(std::string(type) + " " + name.member + " " + name.value);
            const auto stopped = LoadInput(std::string("    DatabaseType = ") + type +
                                           ";\n    FileName = \"trial.db\";\n    DatabaseName = \"" +
                                           database + "\";\n    " + name.member + " = \"" + name.value +
                                           "\";\n    Password = \"Secr3t\";\n"
                                           "    SQLCommand = \"SELECT id FROM trial\";\n");
            ASSERT_TRUE(stopped.has_value()) << log.Text();
            EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
            // Only the returned message is searched here, without the log, so the message itself
            // must name the member and its value, as in: The ServerName "h{x}" holds.
            const std::string text = stopped->ToString();
            EXPECT_NE(text.find("Problem with database connection :  "), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("The ") + name.member + " \"" + name.value + "\" holds"),
                      std::string::npos)
                << text;
            // The message stands on the member itself.
            EXPECT_NE(text.find(std::string("'") + name.member + "'"), std::string::npos) << text;
            EXPECT_EQ(text.find("Secr3t"), std::string::npos);
            // The folder stays the same through all passes, so a file created in one pass would
            // still be counted in the following ones.
            EXPECT_EQ(strayFiles(), 0);
            EXPECT_EQ(Find("Main.Input.ConnectString"), nullptr);
            EXPECT_EQ(Find("Main.Input.Data"), nullptr);
            Close();
        }
    // A password keeps its separators and braces.
    const auto stopped = LoadInput("    DatabaseType = MySQL;\n    DatabaseName = \"" + database +
                                   "\";\n    UserName = \"me\";\n    Password = \"p;w{0}rd}\";\n"
                                   "    SQLCommand = \"SELECT id FROM trial\";\n");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    // Reading all rows shows that the semicolon in the password neither cut the connection string
    // nor changed the database. The single command has no tag, so its folder is Data0.
    EXPECT_EQ(Numbers("Main.Input.Data.Data0.id").size(), rows.size());
}

// "FileName" is optional: the kinds other than Access load without it and ignore it.
TEST_F(KivInputDBTest, TheFileNameIsOptional) {
    // `fileLine` is a whole member line, and an empty one leaves FileName out of the model
    // altogether.
    struct FileCase {
        const char* type;
        const char* fileLine;
        std::string expected;
    };
    // Both cases expect the same full database path. If the bare "trial.db" of FileName were used
    // instead, the text "Database=" followed by that path would not be found.
    const std::vector<FileCase> cases = {
        {"MySQL", "    FileName = \"trial.db\";\n", "Database=" + database + ";"},
        {"MySQL", "", "Database=" + database + ";"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.fileLine[0] != '\0' ? " with a file" : " without a file"));
        const auto stopped = LoadInput(std::string("    DatabaseType = ") + c.type + ";\n" + c.fileLine +
                                       "    DatabaseName = \"" + database +
                                       "\";\n    SQLCommand = \"SELECT id FROM trial\";\n");
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        auto* connect = dynamic_cast<KivStringVar*>(Find("Main.Input.ConnectString"));
        ASSERT_NE(connect, nullptr);
        const std::string text(connect->GetStringAt(0).GetView());
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_NE(Find("Main.Input.Data.Data0"), nullptr);
        Close();
    }
}

} // namespace
