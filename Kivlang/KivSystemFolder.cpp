#include "Kivlang/KivSystemFolder.h"

KivSystemFolder::KivSystemFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)), m_subfolders(SubfolderPicker::Create(this)) {}

void KivSystemFolder::ApplySettingsRecursive() {
    ApplySettings();
    // The hooks must not change this folder's members, so the count holds for the whole walk.
    const int count = m_subfolders->GetSize();
    for (int i = 0; i < count; ++i)
        m_subfolders->GetAt(i)->ApplySettingsRecursive();
}

void KivSystemFolder::ConfigureSystemFolder() {
    const int count = m_subfolders->GetSize();
    for (int i = 0; i < count; ++i) {
        KivSystemFolder* subfolder = m_subfolders->GetAt(i);
        subfolder->ApplySettings();
        subfolder->ConfigureSystemFolder();
    }
}
