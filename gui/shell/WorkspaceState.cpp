/*
 * Saves a folder's values as model text and restores them by parsing that text back into the
 * folder. A restore scans, clears the workspace links, parses, runs the load passes and clears the
 * links again. The checked restore first tries the text in a separate parse, then keeps the
 * present state as text, so that it can be put back when the real restore fails. Messages and
 * errors of the load passes are logged and become a false result.
 */
#include "gui/shell/WorkspaceState.h"

#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/ANumberFormat.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/ModelTextOptions.h"
#include "core/AStdUsrMsg.h"
#include "core/AUsrMsg.h"
#include "core/LogSystem.h"
#include "gui/WorkspaceParser/AKivWorkspaceParser.h"

#include <exception>
#include <sstream>

namespace {

class SevenDigits final : public ANumberFormat {
public:
    std::string FormatNumber(double value) const override {
        return KivStyleNumeric1::FormatSignificant(value, 7);
    }
};

// The load passes and the evaluation of a restore; false when a message stopped them (it is
// logged).
bool LoadAndEvaluate(KivFolder& folder) {
    // The passes run in this order on the whole folder, and an exception skips the remaining ones,
    // so after false the folder may be only partly loaded.
    try {
        folder.RegisterMembersInScope();
        folder.DoLoad_LinkIds(0);
        folder.ResetUpdateState();
        folder.CollectDependencies();
        folder.CheckCircularDependency();
        folder.ResetForMoment(EvalMoment::Const);
        folder.UpdateValidEvaluationMoment();
        EvaluateTreeAtMoment(&folder, EvalMoment::Const, false);
        folder.DoLoadPostProcess();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        return false;
    } catch (const std::exception& error) {
        LogSystem::Instance().Log("SYSTEM", std::string("ERROR: window state not loaded: ") + error.what(),
                                  LogError);
        return false;
    }
    return true;
}

// Scans and parses the text against the folder and takes the parse back: whether the text is
// sound. The folder's values stay as they are; what is wrong is in the log.
bool ParsesCleanly(KivFolder& folder, std::string_view text, const char* fileName) {
    // An error can be written to the log without an exception, so the count of written errors is
    // compared as well as the parse result.
    const unsigned long errorsBefore = AUsrIO::AUsrMsg::GetWrittenErrorCount();
    try {
        AKivWorkspaceParser parser(&folder);
        parser.LoadText(fileName, std::string(text));
        parser.ScanAll();
        parser.Parse();
        if (parser.GetParseResult() != 0 || AUsrIO::AUsrMsg::GetWrittenErrorCount() != errorsBefore) {
            LogSystem::Instance().Log(
                "SYSTEM", std::string("ERROR: window state not loaded, its text does not parse: ") + fileName,
                LogError);
            return false;
        }
        return true;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
    } catch (const std::exception& error) {
        LogSystem::Instance().Log("SYSTEM", std::string("ERROR: window state not loaded: ") + error.what(),
                                  LogError);
    }
    ClearWorkspaceLinks(folder);
    return false;
}

} // namespace

const ModelTextOptions& WorkspaceTextOptions() {
    // The options hold a pointer to this object, so it is static too and is built before them;
    // both live on after the call.
    static const SevenDigits numberStyle;
    static const ModelTextOptions options = [] {
        ModelTextOptions o;
        o.expandFolders = 1;
        o.skipDenied = 1;
        o.value = 1;
        o.numberStyle = &numberStyle;
        return o;
    }();
    return options;
}

std::string WriteWorkspaceState(const KivFolder& folder) {
    std::ostringstream out;
    folder.WriteModelText(out, 0, WorkspaceTextOptions());
    return out.str();
}

bool RestoreWorkspaceState(KivFolder& folder, std::string_view text, const char* fileName) {
    if (text.empty())
        return false;
    // Scanning comes before the links are cleared, so a text that fails to scan returns with the
    // folder's links not yet cleared.
    AKivWorkspaceParser parser(&folder);
    parser.LoadText(fileName, std::string(text));
    try {
        parser.ScanAll();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        return false;
    }
    ClearWorkspaceLinks(folder);
    try {
        parser.Parse();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // A message that ends the parse (a member assigned twice) leaves the values as they were.
        AUsrIO::AUsrMsg::WriteToLog(message);
        ClearWorkspaceLinks(folder);
        return false;
    }
    // The load passes run even when the parser reports a nonzero result; that result only makes
    // the answer false. The checked restore below does not load in that case.
    const bool loaded = LoadAndEvaluate(folder);
    ClearWorkspaceLinks(folder);
    return loaded && parser.GetParseResult() == 0;
}

bool RestoreWorkspaceStateChecked(KivFolder& folder, std::string_view text, const char* fileName,
                                  const std::function<void()>& beforeRead,
                                  const std::function<void(const std::string&)>& restoreBefore) {
    if (text.empty() || !ParsesCleanly(folder, text, fileName))
        return false;
    // The state is taken before beforeRead runs, so changes made by that callback are not part of
    // what is put back.
    const std::string before = WriteWorkspaceState(folder);
    if (beforeRead)
        beforeRead();
    // The block ends the parser's life before a failed restore is undone, as the undo may work on
    // the same folder with a parser of its own.
    bool loaded = false;
    {
        AKivWorkspaceParser parser(&folder);
        parser.LoadText(fileName, std::string(text));
        try {
            parser.ScanAll();
            ClearWorkspaceLinks(folder);
            parser.Parse();
            // The parse result is tested first, so a text with parse errors never reaches the load
            // passes.
            loaded = parser.GetParseResult() == 0 && LoadAndEvaluate(folder);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            AUsrIO::AUsrMsg::WriteToLog(message);
        } catch (const std::exception& error) {
            LogSystem::Instance().Log(
                "SYSTEM", std::string("ERROR: window state not loaded: ") + error.what(), LogError);
        }
        ClearWorkspaceLinks(folder);
    }
    if (!loaded) {
        // A caller's restoreBefore replaces the built-in way back and receives the saved text.
        // Whichever runs, the answer stays false, because the requested text was not loaded.
        if (restoreBefore)
            restoreBefore(before);
        else
            RestoreWorkspaceState(folder, before, fileName);
    }
    return loaded;
}
