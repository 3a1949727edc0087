/*
 * Fills the names, extensions and base folders of a file value's elements, turning plain text into
 * ACollectedStr before it reaches the AFileData. A declared value can take its base folder from
 * the source token of the model text, while a temporary variable has no owner and passes from
 * CreateTempFileVar through its use to DeleteTempFileVar.
 */
#include "Kivlang/KivFile.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AToken.h"
#include "core/PathHelpers.h"

void KivFile::SetFileNameText(const char* text) {
    Data().SetFileName(ACollectedStr::Collect(text), 0);
}

void KivFile::SetFileNameAt(const ACollectedStr& text, int i) {
    Data().SetFileName(text, i);
}

void KivFile::SetFileNameTextAt(const char* text, int i) {
    Data().SetFileName(ACollectedStr::Collect(text), i);
}

void KivFile::SetExtensionText(const char* text, int i) {
    Data().SetExtension(ACollectedStr::Collect(text), i);
}

void KivFile::SetBaseFolder(const ACollectedStr& folder) {
    Data().SetBaseFolder(folder, 0);
}

void KivFile::ResetToDeclarationFolder() {
    Data().SetFileName(ACollectedStr::Empty(), 0);
    Data().SetBaseFolder(ACollectedStr::Collect(DeclarationFolderOf(this)), 0);
}

std::string DeclarationFolderOf(const KivObject* object) {
    const AToken* token = nullptr;
    // The nearest source token wins: the walk starts at the object itself and climbs its owners.
    for (const KivObject* current = object; current != nullptr && token == nullptr; current = current->GetOwner())
        token = ATex::SourceTokenOf(current);
    // This fallback asks only the starting object, not its owners.
    if (token == nullptr && object != nullptr)
        token = object->GetDeclarationToken(); // a folder has no defining token, only its name's
    if (token == nullptr)
        return {};
    const ACollectedStr& root = token->GetRootFileName();
    return GetParentPath((root.IsEmpty() ? token->GetFileName() : root).GetView());
}

bool KivFile::WriteBack() {
    return Data().WriteBackXPointer(0);
}

KivFileVar::KivFileVar(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFixedShapeValue(owner, name, std::move(spec)) {
    Data().SetFileName(ACollectedStr::Empty(), 0);
    Data().SetBaseFolder(ACollectedStr::Empty(), 0);
}

std::unique_ptr<KivFileVar> CreateTempFileVar(std::string_view fileName) {
    auto variable =
        std::make_unique<KivFileVar>(nullptr, ACollectedStr::Collect("TempKivFileVar"),
                                     MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    variable->SetRuntimeClass(KivFileVar::GetRuntimeClass());
    variable->Data().SetFileName(ACollectedStr::Collect(fileName), 0);
    // Resolving must follow the naming above, since it works on the name held by element 0.
    variable->Data().ResolveXPointer(0);
    return variable;
}

// The pointer is taken by value, so the caller gives up ownership and the variable dies with the
// call, after the write back has used it.
bool DeleteTempFileVar(std::unique_ptr<KivFileVar> variable, bool writeBack) {
    if (variable == nullptr)
        return false;
    return writeBack && variable->Data().WriteBackXPointer(0);
}
