/*
 * Creates text members and offers the operation that saves a text value to a file. The operation
 * table joins the base value's entries with one whose handler is SaveToFileOperation. That handler
 * settles a path, gets a temporary file variable for it, writes to the name the variable gives,
 * and passes the variable on with word of whether the writing succeeded.
 */
#include "Kivlang/KivString.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "core/ProgramArgOption.h"

#include <fstream>
#include <optional>

namespace {

// The save dialog's flags: ask before overwriting, no read-only box, the folder must exist.
constexpr int kSaveDialogFlags = 2054;
constexpr const char* kSaveFilter = "All Files (*.*)|*.*|Text (*.txt)|*.txt||";

} // namespace

KivStringVar* KivStringVar::CreateMember(KivFolder* owner, const char* name, InitDemand demand,
                                         EvalMoment moment, AccessLevel access) {
    auto* member = new KivStringVar(owner, ACollectedStr::Collect(name), MemberSpec(demand, moment, access));
    // With the stamp, KivValue::DynamicCast knows the member by its class table and skips the
    // dynamic_cast.
    member->SetRuntimeClass(KivStringVar::GetRuntimeClass());
    return member;
}

AClassOperations* KivString::GetClassOperations() {
    // Static, because the entry below keeps its address for a table that lasts the whole run.
    static const CDoClassOperationFunction<KivString> save(&KivString::SaveToFileOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Save KivString to file", &save,
            {ArgumentSpec("f", "file", "Path of output data file", ProgramArgOption::Text, "output-file")}),
        {},
    };
    static AClassOperations table(KivValue::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivString::SaveToFileOperation(const ACollectedStr&, const IADataList* arguments, void* context) {
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    if (path.empty() && IKivano::I2KivanoApp::AskingIsAllowed()) {
        std::string fileName;
        IKivano::I2KivanoApp::Instance()->AskFileName(fileName, path, false, "", "Save KivString to file",
                                                      kSaveDialogFlags, kSaveFilter);
    }
    if (path.empty())
        return;

    std::unique_ptr<KivFileVar> file = CreateTempFileVar(path);
    const std::string resolved(file->GetFileName().GetView());
    bool written = false;
    {
        // The enclosing block closes the stream before DeleteTempFileVar gets the file. Binary
        // mode keeps each line end a single '\n' on every platform.
        std::ofstream out(resolved, std::ios::out | std::ios::trunc | std::ios::binary);
        if (out) {
            const AData& data = Data();
            std::string text;
            for (int i = 0; i < data.GetCount(); ++i) {
                data.ElementToText(text, i, nullptr, false);
                out << text << '\n';
                out.flush();
            }
            // A stream's error state sticks, so this one test after the loop catches a failure at
            // any element; each line was flushed by then.
            written = static_cast<bool>(out);
            if (!written)
                AErrorInFile(path.c_str(), "File could not be written completely", std::nullopt, true)
                    .Report(__FILE__, __LINE__);
        } else {
            AErrorInFile(path.c_str(), "File could not be opened for writing", std::nullopt, true)
                .Report(__FILE__, __LINE__);
        }
    }
    // Only what was written goes back into a document that the name addresses.
    DeleteTempFileVar(std::move(file), written);
}
