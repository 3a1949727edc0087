#pragma once
// KivInputDB: takes data from a database while the model is constructed. The object connects to
// the database its members name, runs each of its SQL commands and creates the folder "Data"
// with one folder per command (named by the command's tag, else "Data0", "Data1", ...) holding
// one array per result column: a KivInt for integer columns, a KivFloat for real ones and a
// KivString for texts; other columns are skipped. A database NULL reads as 0, NaN or "".
//
// "ConnectString" shows the connection string used, with the password masked. "ServerName" and
// "UserName" never hold ";", "{" or "}": such a name stops the load before anything connects.
//
// KivDBType: the kind of database, one of the global constants MS_SQLServer_2008 (the default),
// MS_SQLServer_2005, MS_SQLServer_2000, MS_Access, MySQL, Oracle and OracleXE. Oracle has no
// connection of its own: an input of that kind reports an unsupported database type.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/datafiles/KivDataFileBase.h"
#include "KivStd/values/KivListedEnum.h"

#include <memory>
#include <string>

class KivString;
class KivStringVar;
class KivSwitchVar;

namespace RUzod::DataIO {
class CDatabase;
}

class KivDBType : public KivListedEnum<&KivEnumStates::KivDBType> {
    KIV_RUNTIME_CLASS(KivDBType)
    using KivListedEnum::KivListedEnum;
};

class KivInputDB : public KivDataFileBase {
    KIV_RUNTIME_CLASS(KivInputDB)
    KivInputDB(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // Deletes a connection that is still held.
    ~KivInputDB() override;

    // Evaluates the settings as preprocessor-time values, connects and runs the commands.
    void AfterDeclaredCreation() override;

    // The connection for the settings; none (with the fatal connection message) for a kind
    // without one.
    std::unique_ptr<RUzod::DataIO::CDatabase> MakeConnection();
    // Connects and runs every command into "Data"; the connection is gone afterwards.
    void ConnectAndRead();
    // Runs command j into the folder `target`; a failing command leaves the folder empty.
    void RunCommand(int j, KivFolder* target);

    const RUzod::DataIO::CDatabase* GetConnection() const { return m_database.get(); }
    EvalMoment GetCreateMoment() const { return m_createMoment; }

private:
    std::string Text(const KivStringVar* value) const;

    KivDBType* m_databaseType;
    KivStringVar* m_serverName;
    KivStringVar* m_databaseName;
    KivStringVar* m_userName;
    KivStringVar* m_password;
    KivSwitchVar* m_windowsAuthentication;
    KivSwitchVar* m_oracleClientAccess;
    KivString* m_sqlCommand;
    KivString* m_sqlCommandTag;
    std::unique_ptr<RUzod::DataIO::CDatabase> m_database;
    EvalMoment m_createMoment = EvalMoment::SysConst;
};
