/*
 * Stores texts as owned copies, so the caller's buffer may go away after AddItem, and leaves the
 * written layout to the shared list writer.
 */
#include "gui/workspace/ZavuvStringVector.h"

#include "gui/workspace/WorkspaceScriptText.h"

void ZavuvStringVector::WriteDefinition(std::ostream& out, int indent,
                                        const ModelTextOptions* options) const {
    WriteWorkspaceTextList(out, indent, m_items.size(),
                           [this](std::size_t i) -> std::string_view { return m_items[i]; });
}

int ZavuvStringVector::AddItem(const char* text) {
    // A null text still adds an element, an empty one.
    m_items.emplace_back(text != nullptr ? text : "");
    return static_cast<int>(m_items.size());
}
