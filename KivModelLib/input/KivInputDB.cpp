/*
 * Runs the SQL commands of a model object against a database while the object is being created,
 * and turns each result into a folder of typed vectors. AfterDeclaredCreation first evaluates the
 * settings, then ConnectAndRead checks the names, builds the connection for the chosen database
 * type and opens it. RunCommand is then called once per command and shares the open connection
 * through m_database. It reads all supported columns into memory before it creates a member. The
 * connection object is dropped at the end, so only the created members remain. Failures are
 * reported as messages on the object or the member concerned.
 */
#include "KivModelLib/input/KivInputDB.h"

#include "KivModelLib/DataInputMessages.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/dataio/CDatabase.h"
#include "core/TextEncoding.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Put before every reason reported here except the refusal of a server or user name.
constexpr const char* kReasonHead = "Database error string:\n";

// A legal member name for a result column, unique in `folder`: a repeated name gets "_1", "_2", ...
std::string ColumnMemberName(const KivFolder* folder, const std::string& column) {
    // Names are tried in turn until one is free: with "id" and "id_1" already in the folder,
    // another "id" becomes "id_2". The folder itself is the record of used names, so each member
    // must be created before the next name is asked for.
    std::string base = MakeIdentifierAnsi(Utf8ToWide(column));
    // A column whose name leaves no identifier still needs a member name.
    if (base.empty())
        base = "Column";
    std::string name = base;
    for (int n = 1; folder->FindMemberExact(name) >= 0; ++n)
        name = base + "_" + std::to_string(n);
    return name;
}

// The values of one result column, read before anything is created.
struct ColumnValues {
    std::string name;
    // The type code from the database decides which one of the three vectors is filled, and later
    // which kind of member is created.
    std::int32_t type = 0;
    std::vector<std::int32_t> integers;
    std::vector<double> reals;
    std::vector<std::string> texts;
};

} // namespace

KivInputDB::KivInputDB(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDataFileBase(owner, name, std::move(spec)),
      m_databaseType(new KivDBType(this, ACollectedStr::Collect("DatabaseType"),
                                   MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal),
                                   KivValueShapes::Scalar)),
      m_serverName(CreateMember<KivStringVar>(this, "ServerName", InitDemand::Optional, EvalMoment::Const)),
      m_databaseName(
          CreateMember<KivStringVar>(this, "DatabaseName", InitDemand::Optional, EvalMoment::Const)),
      m_userName(CreateMember<KivStringVar>(this, "UserName", InitDemand::Optional, EvalMoment::Const)),
      m_password(CreateMember<KivStringVar>(this, "Password", InitDemand::Optional, EvalMoment::Const)),
      m_windowsAuthentication(
          CreateMember<KivSwitchVar>(this, "WindowsAuthentication", InitDemand::Optional, EvalMoment::Const)),
      m_oracleClientAccess(
          CreateMember<KivSwitchVar>(this, "OracleClientAccess", InitDemand::Optional, EvalMoment::Const)),
      m_sqlCommand(CreateMember<KivString>(this, "SQLCommand", InitDemand::Obligatory, EvalMoment::Const)),
      m_sqlCommandTag(
          CreateMember<KivString>(this, "SQLCommandTag", InitDemand::Optional, EvalMoment::Const)) {
    m_databaseType->SetRuntimeClass(KivDBType::GetRuntimeClass());
    // The tags start as an empty array, so ConnectAndRead, which compares its index with their
    // count, falls back to default folder names.
    m_sqlCommandTag->Data().SetDimensions(std::vector<std::int32_t>{0});
}

KivInputDB::~KivInputDB() = default;

std::string KivInputDB::Text(const KivStringVar* value) const {
    // Copies the first element, so the result does not depend on the member's storage.
    return std::string(value->GetStringAt(0).GetView());
}

void KivInputDB::AfterDeclaredCreation() {
    KivDataFileBase::AfterDeclaredCreation();
    // Every member created from the results takes this moment, so it has to be set before
    // ConnectAndRead.
    m_createMoment = EvalMoment::Const;
    m_databaseType->EvaluateAsPreprocessorVariable();
    // A file name is needed for MS_Access only; the other types connect through the server
    // settings.
    GetFileName().GetMemberSpec().SetInitDemand(InitDemand::Optional);
    GetFileName().EvaluateAsPreprocessorVariable();
    // ConnectAndRead uses the values of these members straight away, so all of them must be
    // evaluated before it runs.
    for (KivValue* setting : std::initializer_list<KivValue*>{
             m_serverName, m_databaseName, m_userName, m_password, m_windowsAuthentication,
             m_oracleClientAccess, m_sqlCommand, m_sqlCommandTag})
        setting->EvaluateAsPreprocessorVariable();
    ConnectAndRead();
    // The results are held in members by now, so the connection need not outlive the reading.
    m_database.reset();
}

std::unique_ptr<RUzod::DataIO::CDatabase> KivInputDB::MakeConnection() {
    using namespace RUzod::DataIO;
    const std::string server = Text(m_serverName);
    const std::string database = Text(m_databaseName);
    const std::string user = Text(m_userName);
    const std::string password = Text(m_password);
    // The connection classes take the opposite of the model's switch: WindowsAuthentication on
    // means databaseAuthentication false.
    const bool databaseAuthentication = !m_windowsAuthentication->IsOn();
    // Only builds the object that fits the type's name; ConnectAndRead opens it. A name not listed
    // here ends in a null pointer, which the caller reports.
    const std::string type(m_databaseType->GetFirstStateName().GetView());
    if (type == "MS_SQLServer_2008")
        return std::make_unique<CDatabaseMSSQLServer_2008>(server, database, user, password,
                                                           databaseAuthentication);
    if (type == "MS_SQLServer_2005")
        return std::make_unique<CDatabaseMSSQLServer_2005>(server, database, user, password,
                                                           databaseAuthentication);
    if (type == "MS_SQLServer_2000")
        return std::make_unique<CDatabaseMSSQLServer_2000>(server, database, user, password,
                                                           databaseAuthentication);
    if (type == "MySQL")
        return std::make_unique<CDatabaseMySQL>(server, database, user, password);
    if (type == "OracleXE")
        return std::make_unique<CDatabaseOracle_XE>(server, user, password, m_oracleClientAccess->IsOn());
    if (type == "MS_Access") {
        // The file name may hold character references, which are decoded to the plain path before
        // it is passed on.
        const std::string file = DecodeCharRefsToString(GetFileName().GetFileName().GetView());
        return std::make_unique<CDatabaseAccess>(file, password);
    }
    return nullptr;
}

void KivInputDB::ConnectAndRead() {
    // Server and user names never hold ";", "{" or "}"; one that does is refused on its own
    // member before any driver sees it.
    for (const auto& [member, field] :
         {std::pair{m_serverName, "ServerName"}, std::pair{m_userName, "UserName"}})
        if (const std::string refusal = RUzod::DataIO::CDatabase::NameRefusal(field, Text(member));
            !refusal.empty()) {
            AErrorInDBConnection(member, refusal.c_str()).Report(__FILE__, __LINE__);
            return;
        }
    m_database = MakeConnection();
    if (m_database == nullptr) {
        const std::string reason =
            std::string(kReasonHead) +
            "Unsupported database type. KivInputDB supports DatabaseType of: "
            "MS_SQLServer_2008, MS_SQLServer_2005, MS_SQLServer_2000, MySQL, OracleXE, "
            "MS_Access";
        AErrorInDBConnection(this, reason.c_str()).Report(__FILE__, __LINE__);
        return;
    }
    if (!m_database->Connect()) {
        // The error text belongs to the connection object, so it is copied into the reason before
        // the object is destroyed.
        const std::string reason = kReasonHead + m_database->GetErrorString();
        m_database.reset();
        AErrorInDBConnection(this, reason.c_str()).Report(__FILE__, __LINE__);
        return;
    }
    // Created only once the connection stands; after any failure above, the object has neither
    // ConnectString nor Data.
    auto* connectString =
        CreateMember<KivStringVar>(this, "ConnectString", InitDemand::Denied, m_createMoment);
    connectString->SetStringAt(ACollectedStr::Collect(m_database->GetMaskedConnectString().c_str()), 0);

    auto* data = CreateMember<KivFolder>(this, "Data", InitDemand::Denied, m_createMoment);
    const int commands = m_sqlCommand->Data().GetCount();
    const int tags = m_sqlCommandTag->Data().GetCount();
    // Commands and tags are paired by index, and commands beyond the last tag are named by number.
    // Three commands with the one tag "Runs" give the folders Runs, Data1 and Data2.
    for (int j = 0; j < commands; ++j) {
        const std::string name =
            j < tags ? std::string(m_sqlCommandTag->GetStringAt(j).GetView()) : "Data" + std::to_string(j);
        auto* folder = CreateMember<KivFolder>(data, name.c_str(), InitDemand::Denied, m_createMoment);
        RunCommand(j, folder);
        // Done after a failed command too, because a failure does not end the loop and the next
        // command must start without this one's column types.
        m_database->ClearColumnTypes();
    }
}

void KivInputDB::RunCommand(int j, KivFolder* target) {
    const std::string command(m_sqlCommand->GetStringAt(j).GetView());
    // This flag carries the first failure through the rest: it leaves the types empty, ends the
    // column loop and leads to the report below.
    bool done = m_database->ExecuteQuery(command);
    // Every column is read before anything is created, so that a failing read leaves the folder
    // empty.
    std::vector<ColumnValues> columns;
    const std::vector<std::int32_t> types = done ? m_database->GetColumnTypes() : std::vector<std::int32_t>{};
    for (std::size_t k = 0; done && k < types.size(); ++k) {
        ColumnValues column;
        column.type = types[k];
        const int index = static_cast<int>(k);
        switch (column.type) {
        case 2:
        case 3:
            done = m_database->ReadIntColumn(column.integers, index);
            break;
        case 4:
        case 5:
            done = m_database->ReadDoubleColumn(column.reals, index);
            break;
        case 200:
        case 202:
            done = m_database->ReadTextColumn(column.texts, index);
            break;
        default:
            // Continues the column loop, not the switch: a column of another type is left out
            // without a message and the rest are still read.
            continue;
        }
        // The index is the column's place in the result, which differs from its place in `columns`
        // once one has been skipped.
        column.name = m_database->GetColumnName(index);
        columns.push_back(std::move(column));
    }
    // Columns read before the failure are discarded; the command's folder stays in Data without
    // members.
    if (!done) {
        const std::string reason = kReasonHead + m_database->GetErrorString();
        AErrorInDBQuery(m_sqlCommand, command.c_str(), reason.c_str()).Report(__FILE__, __LINE__);
        return;
    }
    for (const ColumnValues& column : columns) {
        const std::string name = ColumnMemberName(target, column.name);
        // Only the six codes accepted above arrive here, so these bounds are enough: 200 and 202
        // become strings, 2 and 3 integers, and 4 and 5 reals.
        if (!column.texts.empty() || column.type >= 200) {
            auto* value = CreateMember<KivString>(target, name.c_str(), InitDemand::Denied, m_createMoment);
            // The vector gets its size before its elements are set. A result without rows still
            // creates the member, with size 0.
            value->Data().SetVectorSize(static_cast<int>(column.texts.size()));
            for (std::size_t i = 0; i < column.texts.size(); ++i)
                value->SetStringAt(ACollectedStr::Collect(column.texts[i].c_str()), static_cast<int>(i));
        } else if (column.type <= 3) {
            auto* value = CreateMember<KivInt>(target, name.c_str(), InitDemand::Denied, m_createMoment);
            value->Data().SetVectorSize(static_cast<int>(column.integers.size()));
            for (std::size_t i = 0; i < column.integers.size(); ++i)
                value->Data()[static_cast<int>(i)] = column.integers[i];
        } else {
            auto* value = CreateMember<KivFloat>(target, name.c_str(), InitDemand::Denied, m_createMoment);
            value->Data().SetVectorSize(static_cast<int>(column.reals.size()));
            for (std::size_t i = 0; i < column.reals.size(); ++i)
                value->Data()[static_cast<int>(i)] = column.reals[i];
        }
    }
}
