#include "KivGUIPlugin/KivGUIPlugin.h"

#include "KivGUIPlugin/RunningPlugins.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "core/LogTarget.h"
#include "core/ProgramArgOption.h"
#include "core/Ripemd160.h"
#include "core/StringHelpers.h"

const std::string DefaultPluginCommand =
    R"kiv(import sys;print(f'''Lauched new interface on port:{sys.argv[2]} and id:{sys.argv[4]}\n\nYou can connect to Kivano using the 'zrt_service' library\n(Install it using conda with: 'conda install -c kivano zrt_service')\n\nHow to use:\n >>> from zrt_service import Connection\n >>> zrt = Connection({sys.argv[2]}, {sys.argv[4]})\n >>> max_mus = zrt.get_data('Main.study.Output.MaxMuscleActivity')'''))kiv";

namespace {

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, EvalMoment moment) {
    return CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, moment);
}

std::string TextOf(const KivStringVar& text) {
    return text.GetData()->GetCount() > 0 ? std::string(text.GetStringAt(0).GetView()) : std::string();
}

std::string LoadedMainFile() {
    KivlangApp* app = KivlangApp::GetApp();
    return app != nullptr ? app->GetMainFolder().GetMainFilePath() : std::string();
}

} // namespace

KivGUIPlugin::KivGUIPlugin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_pluginFile(CreateMember<KivFileVar>(this, "PluginFile", InitDemand::Optional, EvalMoment::Const)),
      m_pluginCommand(
          KivStringVar::CreateMember(this, "PluginCommand", InitDemand::Optional, EvalMoment::Const)),
      m_displayName(
          KivStringVar::CreateMember(this, "DisplayName", InitDemand::Obligatory, EvalMoment::Const)),
      m_toolTip(KivStringVar::CreateMember(this, "ToolTip", InitDemand::Obligatory, EvalMoment::Const)),
      m_extra(KivStringVar::CreateMember(this, "Extra", InitDemand::Optional, EvalMoment::RuntimeVar)),
      m_console(MakeSwitch(this, "Console", EvalMoment::RuntimeVar)),
      m_interactive(MakeSwitch(this, "Interactive", EvalMoment::RuntimeVar)),
      m_excludeFromToolBar(MakeSwitch(this, "ExcludeFromToolBar", EvalMoment::Const)),
      m_showToolbarIconOnly(MakeSwitch(this, "ShowToolbarIconOnly", EvalMoment::Const)),
      m_mainFileText(LoadedMainFile()), m_pluginId(Ripemd160Hex(m_mainFileText + GetCompleteName(this))) {
    for (KivSwitchVar* flag : {m_console, m_interactive, m_excludeFromToolBar, m_showToolbarIconOnly})
        flag->SetOn(false);
    m_pluginCommand->SetStringAt(ACollectedStr::Collect(DefaultPluginCommand), 0);
}

KivGUIPlugin::~KivGUIPlugin() = default;

std::string KivGUIPlugin::GetDisplayName() const {
    std::string text = GetDisplayNameValue();
    return text.empty() ? std::string(GetName().GetView()) : text;
}

std::string KivGUIPlugin::GetDisplayNameValue() const {
    return TextOf(*m_displayName);
}

std::string KivGUIPlugin::GetPluginFilePath() const {
    return std::string(m_pluginFile->GetFileName().GetView());
}

bool KivGUIPlugin::IsInteractive() const {
    if (m_interactive->IsDefinedInModel())
        return m_interactive->IsOn();
    return GetPluginFilePath().empty();
}

bool KivGUIPlugin::IsRunning() {
    int exitCode = 0;
    const RunningPlugins::State state = RunningPlugins::Instance().Poll(m_pluginId, exitCode);
    if (state == RunningPlugins::State::Ended && exitCode != 0)
        m_diagnosticLaunch = true;
    return state == RunningPlugins::State::Running;
}

bool KivGUIPlugin::Start() {
    if (IsRunning())
        return true;
    LogTargets::Plugin.Error.Log("GUI plug-in '" + GetDisplayName() +
                                 "' cannot be started: this build of Kivano has no plug-in launcher.\n");
    return false;
}

AClassOperations* KivGUIPlugin::GetClassOperations() {
    static const CDoClassOperationFunction<KivGUIPlugin> startPlugin(&KivGUIPlugin::OnStartPlugin);
    static const ClassOperationEntry own[] = {
        MakeClassOperation("Start Plug-in", &startPlugin,
                           {ArgumentSpec("b", "blocking", "Block macro execution until GUI Plugin returns",
                                         ProgramArgOption::Text, "FALSE")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivGUIPlugin::OnStartPlugin(const ACollectedStr&, const IADataList* arguments, void*) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr || !engine->HasGUICallback()) {
        KivErrorInObject_IncompleteCodedError(
            this, "Starting KivGUIPlugins using ClassOperation is not supported in the console application.",
            AUsrIO::Error)
            .Report(__FILE__, __LINE__);
        return;
    }
    std::string blocking;
    const char* text = nullptr;
    if (arguments != nullptr && arguments->GetCount() > 0 && arguments->GetAt(0) != nullptr &&
        arguments->GetAt(0)->GetString(&text, 0) == IKivano::IADataDone && text != nullptr)
        blocking = text;
    Start();
    if (StrCompareNoCase(blocking, "TRUE") == 0)
        engine->SetActivePlugin(m_pluginId);
}
