/*
 * Turns a fixed table of named integers into state objects under one global root, and keeps that
 * root in a function-local holder. GetInstance gives null until CreateInstance has run; running
 * that again replaces the root and invalidates pointers to the earlier one, and DestroyInstance
 * empties the holder.
 */
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

#include <memory>

namespace {

struct Constant {
    const char* name;
    // Values repeat between groups, as Auto, Normalized and KivlangFiles are all 0, so a value
    // alone does not identify a name.
    std::int32_t value;
};

// In member order.
constexpr Constant kConstants[] = {
    {"Auto", 0},         {"Out", 1},           {"Normalized", 0},    {"Maximized", 1},
    {"Minimized", 2},    {"Disabled", 3},      {"LeftMinimized", 4}, {"RightExpanded", 5},
    {"KivlangFiles", 0}, {"KivMacroFiles", 1}, {"TextFiles", 2},     {"AllFiles", 3},
};

std::unique_ptr<KivWorkspaceGlobalRoot>& Instance() {
    static std::unique_ptr<KivWorkspaceGlobalRoot> instance;
    return instance;
}

} // namespace

KivWorkspaceGlobalRoot::KivWorkspaceGlobalRoot() {
    for (const Constant& constant : kConstants) {
        auto* state = new KivEnumState(this, ACollectedStr::Collect(constant.name), constant.value);
        state->SetRuntimeClass(KivEnumState::GetRuntimeClass());
        m_states.push_back(state);
    }
}

KivWorkspaceGlobalRoot* KivWorkspaceGlobalRoot::GetInstance() {
    return Instance().get();
}

void KivWorkspaceGlobalRoot::CreateInstance() {
    Instance() = std::make_unique<KivWorkspaceGlobalRoot>();
    Instance()->SetRuntimeClass(GetRuntimeClass());
}

void KivWorkspaceGlobalRoot::DestroyInstance() {
    Instance().reset();
}
