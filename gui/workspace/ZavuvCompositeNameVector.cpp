/*
 * Converts between dotted texts and split names, one list element each, and writes the list with
 * its own loop over the joined names.
 */
#include "gui/workspace/ZavuvCompositeNameVector.h"

#include "gui/workspace/WorkspaceScriptText.h"

#include <ostream>

void ZavuvCompositeNameVector::WriteDefinition(std::ostream& out, int indent,
                                               const ModelTextOptions* options) const {
    if (m_items.empty())
        return;
    out << "\n";
    WriteWorkspaceIndent(out, indent);
    out << "{\n";
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        WriteWorkspaceIndent(out, indent + 1);
        WriteWorkspaceString(out, m_items[i].ToString());
        // The comma depends on a following element: with three elements, i = 0 and 1 get one and i
        // = 2 does not.
        if (i + 1 < m_items.size())
            out << ",";
        out << "\n";
    }
    WriteWorkspaceIndent(out, indent);
    out << "}";
}

int ZavuvCompositeNameVector::AddItem(const char* text) {
    m_items.emplace_back(text != nullptr ? text : "");
    return static_cast<int>(m_items.size());
}
