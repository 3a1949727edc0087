/*
 * Turns class names into class entries by registry lookup and writes them back as the names those
 * classes report.
 */
#include "gui/workspace/ZavuvClassVector.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"
#include "gui/workspace/WorkspaceScriptText.h"

void ZavuvClassVector::WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const {
    WriteWorkspaceTextList(out, indent, m_items.size(),
                           [this](std::size_t i) -> std::string_view { return m_items[i]->GetClassName(); });
}

int ZavuvClassVector::AddItem(const char* text) {
    const std::string_view name = text != nullptr ? text : "";
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    const KivRuntimeClass* found = registry.FindCreatable(name);
    if (found == nullptr)
        found = registry.FindAbstract(name);
    if (found == nullptr)
        return -1;
    // The list holds the pointer the registry returned, not a copy of the class, so the class must
    // outlive its entry here.
    m_items.push_back(found);
    return static_cast<int>(m_items.size());
}
