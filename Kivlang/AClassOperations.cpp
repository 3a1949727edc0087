/*
 * Builds a class's table of named operations and reads the file arguments those operations
 * receive. The constructor merges the parent's built entries with the class's own into m_entries
 * and copies the result to m_offered. Disable changes m_offered alone, and BuildInterfaceTable
 * undoes that from m_entries, so a class must call it before it disables entries for another
 * object. The path functions build on each other: the save variant calls GetOperationFilePath,
 * which picks a base folder for GetOperationArgumentPath.
 */
#include "Kivlang/AClassOperations.h"

#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "core/LogStream.h"
#include "core/PathHelpers.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

bool SameName(const ClassOperationEntry& entry, const ACollectedStr& name) {
    return entry.name != nullptr && entry.name->GetCanonical() == name.GetCanonical();
}

} // namespace

// The span points into this entry, so it must not outlive it. Rows after the first one with an
// empty short name are left out even if they are filled.
std::span<const ArgumentSpec> ClassOperationEntry::GetArguments() const {
    std::size_t used = 0;
    while (used < arguments.size() && !arguments[used].shortName.IsEmpty())
        ++used;
    return {arguments.data(), used};
}

ClassOperationEntry MakeClassOperation(const char* name, const CDoClassOperationFunctionContainer* handler,
                                       std::initializer_list<ArgumentSpec> arguments) {
    // Checked before the copy below, which would otherwise write past the fixed array.
    if (arguments.size() > static_cast<std::size_t>(ClassOperationEntry::MaxArguments))
        throw std::length_error("a class operation takes at most ten arguments");
    ClassOperationEntry entry;
    entry.name = &ACollectedStr::Collect(name);
    entry.enabled = 1;
    entry.handler = handler;
    std::copy(arguments.begin(), arguments.end(), entry.arguments.begin());
    return entry;
}

AClassOperations::AClassOperations(const AClassOperations* parent, const ClassOperationEntry* own) {
    int ownCount = 0;
    // The list must end with an entry without name, as nothing else stops this count.
    while (own != nullptr && own[ownCount].name != nullptr)
        ++ownCount;
    const int inherited = parent != nullptr ? parent->GetCount() : 0;
    // Sized for the case that no own entry replaces an inherited one. With 3 inherited and 2 own
    // entries this makes 15; if one of the two replaces, m_count ends at 4 and the last resize
    // trims the list to 14.
    m_entries.resize(static_cast<std::size_t>(inherited + ownCount + SpareEntries));
    if (parent != nullptr)
        std::copy_n(parent->m_entries.begin(), inherited, m_entries.begin());
    m_count = inherited;
    for (int i = 0; i < ownCount; ++i) {
        const ClassOperationEntry& entry = own[i];
        // Only the inherited part is searched, so two own entries with the same new name are both
        // appended.
        const auto end = m_entries.begin() + inherited;
        const auto replaced = std::find_if(
            m_entries.begin(), end, [&](const ClassOperationEntry& e) { return e.name == entry.name; });
        if (replaced != end)
            *replaced = entry;
        else
            m_entries[static_cast<std::size_t>(m_count++)] = entry;
    }
    m_entries.resize(static_cast<std::size_t>(m_count + SpareEntries));
    m_offered = m_entries;
}

void AClassOperations::BuildInterfaceTable() {
    // Assigns in place without resizing, so pointers handed out by GetAt stay valid while the
    // entries behind them are reset.
    std::copy_n(m_entries.begin(), m_count, m_offered.begin());
}

void AClassOperations::Disable(const ACollectedStr& name) {
    for (int i = 0; i < m_count; ++i) {
        if (SameName(m_offered[static_cast<std::size_t>(i)], name))
            m_offered[static_cast<std::size_t>(i)].enabled = 0;
    }
}

const ClassOperationEntry* AClassOperations::FindEntry(const ACollectedStr& name) const {
    for (const ClassOperationEntry& entry : m_entries) {
        // The spare entries have no name, so the first of them ends the search.
        if (entry.name == nullptr)
            return nullptr;
        if (SameName(entry, name))
            return &entry;
    }
    return nullptr;
}

const ClassOperationEntry* AClassOperations::FindOfferedEntry(const ACollectedStr& name) const {
    for (int i = 0; i < m_count; ++i) {
        if (SameName(m_offered[static_cast<std::size_t>(i)], name))
            return &m_offered[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

const char* OperationBaseFolder(void* context) {
    // The context must be null or point to an ACollectedStr; the cast cannot check it.
    const auto* folder = static_cast<const ACollectedStr*>(context);
    return folder != nullptr && !folder->IsEmpty() ? folder->GetString() : nullptr;
}

void GetOperationArgumentPath(std::string& result, const IADataList* arguments, int index,
                              const char* baseFolder) {
    const AData* data = arguments != nullptr ? arguments->GetAt(index) : nullptr;
    if (data == nullptr)
        return;
    const char* text = nullptr;
    if (data->GetString(&text, 0) != IKivano::IADataDone || text == nullptr)
        throw std::invalid_argument("argument " + std::to_string(index) +
                                    " of the class operation holds no text for a file path");
    if (*text == '\0')
        return; // an empty name is no name
    result = baseFolder != nullptr ? JoinPaths(baseFolder, text) : std::string(text);
}

void GetOperationFilePath(std::string& result, const IADataList* arguments, int index, void* context) {
    if (const char* macroFolder = OperationBaseFolder(context)) {
        GetOperationArgumentPath(result, arguments, index, macroFolder);
        return;
    }
    // If the working folder cannot be read, the error code keeps this from throwing and the
    // argument's text is used as it stands.
    std::error_code error;
    const std::string workingFolder = std::filesystem::current_path(error).string();
    GetOperationArgumentPath(result, arguments, index, error ? nullptr : workingFolder.c_str());
}

std::string GetOperationSaveFilePath(std::string_view objectName, const char* saving,
                                     const IADataList* arguments, int index, void* context,
                                     const char* extension, const char* filter) {
    LogStream(LogTargets::System.Info) << objectName << " :  " << saving << "\n";
    std::string path;
    GetOperationFilePath(path, arguments, index, context);
    IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance();
    // The dialog is asked only when the argument gave no path. Only path is read afterwards, so a
    // path still empty counts as canceled.
    if (path.empty() && app != nullptr) {
        std::string fileName;
        app->AskFileName(fileName, path, false, extension, saving, 6, filter);
    }
    if (path.empty())
        LogStream(LogTargets::System.Info) << "...saving canceled\n";
    return path;
}
