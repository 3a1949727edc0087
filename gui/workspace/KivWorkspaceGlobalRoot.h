#pragma once
// KivWorkspaceGlobalRoot: the global root of the names that window-state scripts and the
// settings script may use: a pane's placement (Normalized, Maximized, Minimized, Disabled,
// LeftMinimized, RightExpanded), the file types of the file dialog (KivlangFiles, KivMacroFiles,
// TextFiles, AllFiles) and Auto and Out. Like every global root it has no owner and is named
// "Global". The desktop's module makes the one instance at start-up and deletes it at shut-down.

#include "Kivlang/KivGlobalBase.h"

class KivWorkspaceGlobalRoot : public KivGlobalBase {
    KIV_RUNTIME_CLASS(KivWorkspaceGlobalRoot)
    // The root with its twelve constants.
    KivWorkspaceGlobalRoot();

    // The twelve constants in member order, as the state table of an enumeration value that a
    // window-state script sets by their names (KivEnum::InitStates).
    const KivEnumStateTable& GetStates() const { return m_states; }

    // The instance of the running Kivano; null before the desktop's module starts and after
    // shut-down.
    static KivWorkspaceGlobalRoot* GetInstance();
    // Made by the desktop's module at start-up, removed by its shut-down step.
    static void CreateInstance();
    static void DestroyInstance();

private:
    KivEnumStateTable m_states;
};
