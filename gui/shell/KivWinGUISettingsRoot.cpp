/*
 * Builds the tree of desktop settings, writes it as script text, reads it back, and answers the
 * product's version numbers. A load first takes the current values as text, then reads the file
 * through a loader that lives only during the read. If that fails, the saved text goes through the
 * same reader to restore the values, and the damaged file is moved aside. Expected message
 * exceptions are handled in the reader itself, others in the wrapper around it.
 */
#include "gui/shell/KivWinGUISettingsRoot.h"

#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/Parser/KivlangValueInitLoader.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/AUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/FileReplacement.h"
#include "core/LogTarget.h"
#include "core/ProductVersionInfo.h"
#include "core/ProgramFolders.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZavuvFileDialogData.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both failure handlers log this line, so a script rejected with a message and one stopped by an
// unknown exception end alike in the log.
constexpr const char* kInvalid = "Settings file invalid and will be recreated. Using default settings.\n";

template <typename T> T* Folder(KivFolder* root, const char* name) {
    return CreateMember<T>(root, name, InitDemand::Obligatory, EvalMoment::Const);
}

// The script's writing and loading passes need the running application's global root; the
// window-state constants are the second scope a script may name.
KivFolder* WorkspaceConstants() {
    return KivWorkspaceGlobalRoot::GetInstance();
}

} // namespace

// The initialisers run in the order in which the header declares the pointers, whatever the order
// here. The two lists agree now; a new folder belongs at the same place in both.
KivWinGUISettingsRoot::KivWinGUISettingsRoot()
    : Environment(Folder<ZavuvSettings_Environment>(this, "Environment")),
      Kivano_Assistant(Folder<ZavuvSettingsKivano_Assistant>(this, "Kivano_Assistant")),
      Output_View(Folder<ZavuvSettingsOutput_View>(this, "Output_View")),
      Editor(Folder<ZavuvSettingsEditor>(this, "Editor")),
      Workspace(Folder<ZavuvSettingsWorkspace>(this, "Workspace")),
      Model_Browser(Folder<ZavuvSettingsModel_Browser>(this, "Model_Browser")),
      GUI_Properties_View(Folder<ZavuvSettingsGUI_Properties_View>(this, "GUI_Properties_View")),
      Chart(Folder<ZavuvSettingsKivChart_View>(this, "Chart")),
      File_Dialog(new ZavuvFileDialogData(
          this, ACollectedStr::Collect("File_Dialog"),
          MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal))),
      Templates(Folder<ZavuvSettingsTemplatesData>(this, "Templates")),
      Model_View(Folder<ZavuvSettingsModelView>(this, "Model_View")),
      Find_In_Files_Dialog(Folder<ZavuvSettingsFind_In_Files_Dialog>(this, "Find_In_Files_Dialog")) {
    // The object is a ZavuvFileDialogData but is given the runtime class of KivFolder.
    File_Dialog->SetRuntimeClass(KivFolder::GetRuntimeClass());
}

// Defined here because the header only forward-declares KivlangValueInitLoader, and the unique_ptr
// needs the complete type to delete it.
KivWinGUISettingsRoot::~KivWinGUISettingsRoot() = default;

KivStyleNumeric1* KivWinGUISettingsRoot::GetOutputViewNumberStyle() const {
    return Output_View->Floating_number_style;
}

KivStyleNumeric1* KivWinGUISettingsRoot::GetClassTemplateNumberStyle() const {
    return Editor->Class_template_inserter->Floating_number_style;
}

KivStyleNumeric1* KivWinGUISettingsRoot::GetWorkspaceNumberStyle() const {
    return Workspace->Floating_number_style;
}

KivStyleNumeric1* KivWinGUISettingsRoot::GetChartNumberStyle() const {
    return Chart->Data_View->Floating_number_style;
}

KivStyleNumeric1* KivWinGUISettingsRoot::GetModelBrowserNumberStyle() const {
    return Model_Browser->Floating_number_style;
}

std::string KivWinGUISettingsRoot::GetSettingsScriptPath() {
    return (std::filesystem::path(GetProgramFolders().localAppData) / "Settings.kivst").string();
}

std::string KivWinGUISettingsRoot::GetSettingsScriptText() const {
    ModelTextOptions options;
    options.expandFolders = 1;
    options.value = 1;
    // The number style is itself part of the tree being written, so the text depends on the
    // Workspace settings held at the moment of the call.
    options.numberStyle = GetWorkspaceNumberStyle();
    std::ostringstream out;
    WriteModelText(out, 0, options);
    return out.str();
}

bool KivWinGUISettingsRoot::WriteSettingsScript() const {
    return WriteSettingsScript(GetSettingsScriptPath());
}

bool KivWinGUISettingsRoot::WriteSettingsScript(const std::string& path) const {
    // Written whole beside the script and renamed over it: a failed write keeps the last save.
    std::string reason;
    // The complete text is built in memory before ReplaceFileContents is entered, so an exception
    // while writing the tree leaves the file untouched.
    if (ReplaceFileContents(path, GetSettingsScriptText(), reason) == FileReplaceResult::Done)
        return true;
    LogTargets::System.Warning.Log("The settings file '" + path + "' could not be written (" + reason +
                                   "); the settings of the last save stay.\n");
    return false;
}

bool KivWinGUISettingsRoot::LoadSettingsScript() {
    return LoadSettingsScript(GetSettingsScriptPath());
}

bool KivWinGUISettingsRoot::LoadSettingsScript(const std::string& path) {
    // Cleared before any return, so that after a good load or a missing script the getter does not
    // still name the copy of an earlier load.
    m_damagedScriptCopy.clear();
    struct stat status {};
    // Only a path that does not exist ends here, with nothing to restore or move aside. Another
    // stat error, such as a denied folder, goes on to the read and is reported there.
    if (stat(path.c_str(), &status) != 0 && errno == ENOENT) {
        LogTargets::System.Warning.Log(
            "Settings file was not found. It will be recreated using the default settings.\n");
        return false;
    }
    // Must be taken before the read, which may change values and then fail; it is the only record
    // of what the root held.
    const std::string before = GetSettingsScriptText();
    if (ReadScriptReported(path))
        return true;
    // A script that failed part-way (a value that cannot be evaluated) may have set the values
    // before the failure: the root takes back the values it held, as the log says it does.
    try {
        // The result is not used, since the load has failed either way. An exception here is
        // swallowed so that the damaged file is still moved aside below.
        ReadScript(path, &before);
    } catch (...) {
        m_loader.reset();
    }
    // The user's own settings are never written over: the damaged script is kept beside.
    m_damagedScriptCopy = MoveDamagedFileAside(path);
    if (m_damagedScriptCopy.empty())
        LogTargets::System.Warning.Log("The settings file '" + path + "' could not be kept aside (" +
                                       std::strerror(errno) + ").\n");
    else
        LogTargets::System.Warning.Log("The settings file '" + path + "' was kept as '" +
                                       m_damagedScriptCopy + "'.\n");
    return false;
}

// Turns exceptions that ReadScript does not handle into a logged failure. With the crash dump
// setting at 1 they pass through to the caller instead, and the restore in LoadSettingsScript is
// then not reached.
bool KivWinGUISettingsRoot::ReadScriptReported(const std::string& path) {
    if (GetLogging().GetEnableCrashDumpLogValue() == 1)
        return ReadScript(path);
    try {
        return ReadScript(path);
    } catch (...) {
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        // The message is given a view into text, which is declared first and therefore outlives
        // it.
        const ASystemMessages::AError_UnknownError message(
            text ? std::optional<std::string_view>(*text) : std::nullopt, "Settings load controller", "");
        AUsrIO::AUsrMsg::WriteToLog(message);
        message.GetLogTarget().Log(kInvalid);
        // ReadScript drops the loader on success and on a user message; any other exception leaves
        // it set, so it is released here.
        m_loader.reset();
        return false;
    }
}

// With a null text the file is read and the progress is logged; otherwise the text is loaded, with
// the path still passed along, and the progress lines are left out. A false result can come after
// values have changed, so undoing them is the caller's part.
bool KivWinGUISettingsRoot::ReadScript(const std::string& path, const std::string* text) {
    if (text == nullptr)
        LogTargets::System.Info.Log("Loading Settings Script from : '" + path + "\n");
    try {
        m_loader = std::make_unique<KivlangValueInitLoader>(this, KivTreeRoots::GetGlobalRoot(),
                                                            WorkspaceConstants(), 0);
        if (text != nullptr)
            m_loader->LoadValuesText(path.c_str(), *text);
        else
            m_loader->Load(path.c_str());
        // Links, update state and dependencies are brought in line with the loaded values before
        // anything is computed, and the check for circular dependencies comes ahead of the
        // evaluation. A user message raised in any of these steps ends in the handler below.
        DoLoad_LinkIds(0);
        ResetUpdateState();
        CollectDependencies();
        CheckCircularDependency();
        ResetForMoment(EvalMoment::Const);
        UpdateValidEvaluationMoment();
        // The values read back after a failed script are computed anew, also those that the
        // failed read had computed.
        EvaluateTreeAtMoment(this, EvalMoment::Const, text == nullptr);
        CreatePluginAdaptors();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        message.GetLogTarget().Log(kInvalid);
        // The loader was made for this one read and goes on both ways out, so the next read starts
        // with a new one.
        m_loader.reset();
        return false;
    }
    m_loader.reset();
    if (text == nullptr)
        LogTargets::System.Info.Log("Settings Loaded\n");
    return true;
}

const char* GetProductId() {
    return "kivano_x64";
}

std::string GetVersionString(const ProductVersionInfo& record) {
    // The numbers are joined without padding: 4, 2 and 0 give "4.2.0". The build number and day do
    // not appear.
    return std::to_string(record.major) + "." + std::to_string(record.minor) + "." +
           std::to_string(record.patch);
}

std::string GetVersionString() {
    return GetVersionString(GetProductVersionInfo());
}

int GetVersionMajor() {
    return GetProductVersionInfo().major;
}

int GetVersionMinor() {
    return GetProductVersionInfo().minor;
}

int GetVersionPatch() {
    return GetProductVersionInfo().patch;
}

int GetVersionNumber4() {
    return GetProductVersionInfo().buildNumber;
}

int GetVersionNumber5() {
    return GetProductVersionInfo().buildDay;
}
