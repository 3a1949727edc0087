/*
 * Mirrors evaluated integer data in a native list that code can extend, shorten and write out.
 * Evaluation replaces the list's contents, so elements added by code last only until the next one.
 */
#include "gui/workspace/ZavuvIntVector.h"

#include "gui/workspace/WorkspaceScriptText.h"

#include <ostream>
#include <stdexcept>

void ZavuvIntVector::WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const {
    if (m_items.empty())
        return;
    out << "\n";
    WriteWorkspaceIndent(out, indent);
    out << "{\n";
    WriteWorkspaceIndent(out, indent + 1);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        out << (i > 0 ? ", " : "") << m_items[i];
    out << "\n";
    WriteWorkspaceIndent(out, indent);
    out << "}";
}

void ZavuvIntVector::Evaluate(EvalMoment moment, bool once) {
    KivValue::Evaluate(moment, once);
    // Without this, a second evaluation would append the same values behind the first ones.
    ClearItems();
    const AIntData& data = Data();
    const std::int32_t* elements = data.IntElements();
    for (int i = 0; i < data.GetCount(); ++i)
        AddItem(elements[i]);
}

int ZavuvIntVector::AddItem(int value) {
    m_items.push_back(value);
    // The size is taken after the append, so one is subtracted: the first element returns 0.
    return static_cast<int>(m_items.size()) - 1;
}

void ZavuvIntVector::ClearItems() {
    // Swapping with an empty temporary releases the memory, which clear() would leave as spare
    // capacity.
    std::vector<int>().swap(m_items);
}

void ZavuvIntVector::RemoveAt(std::size_t index) {
    if (index >= m_items.size())
        throw std::out_of_range("ZavuvIntVector: index " + std::to_string(index) + " outside " +
                                std::to_string(m_items.size()) + " elements");
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
}
