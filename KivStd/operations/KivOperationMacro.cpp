/*
 * Turns the model's macro file and command lines into queued engine commands, then has the engine
 * run them inside this operation's run. Without an engine nothing is queued and the run just opens
 * and closes.
 */
#include "KivStd/operations/KivOperationMacro.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivString.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AToken.h"

#include <string>

namespace {

// Queues a command with the place in the model text of the value it comes from.
void Queue(IKivano::I2KivanoApp& engine, const std::string& command, const KivObject& from) {
    const AToken* token = ATex::SourceTokenOf(&from);
    engine.QueueMacroSource(command.c_str(), token != nullptr ? token->GetFileName().GetString() : "",
                            token != nullptr ? token->GetLine() : 0);
}

} // namespace

KivOperationMacro::KivOperationMacro(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)),
      m_fileName(CreateMember<KivFileVar>(this, "FileName", InitDemand::Optional, EvalMoment::DesignVar)),
      m_macroStr(
          CreateMember<KivStringArray>(this, "MacroStr", InitDemand::Optional, EvalMoment::DesignVar)) {}

void KivOperationMacro::Execute(AWorkerControl* record) {
    const std::string title(GetName().GetView());
    BeginExecution(record, title.c_str());
    if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance()) {
        // A file named a.mac is queued as runmacro "a.mac" with a line end. It goes in before the
        // lines of MacroStr, so it runs first.
        if (m_fileName->IsDefinedInModel())
            Queue(*engine, "runmacro \"" + std::string(m_fileName->GetFileName().GetView()) + "\"\n",
                  *m_fileName);
        for (int i = 0; i < m_macroStr->GetData()->GetCount(); ++i)
            Queue(*engine, std::string(m_macroStr->GetStringAt(i).GetView()), *m_macroStr);
        engine->RunQueuedMacroSources(this);
        // Must follow the run and precede EndExecution, which would otherwise meet a leftover
        // record on top of this run's own.
        engine->PopJobsDownTo(record);
    }
    EndExecution(record, nullptr);
}
