/*
 * Keeps the dotted name in split form: evaluation fills it from the text, SetName replaces it
 * directly, and writing joins whatever it then holds.
 */
#include "gui/workspace/ZavuvCompositeName.h"

#include "gui/workspace/WorkspaceScriptText.h"

void ZavuvCompositeName::WriteDefinition(std::ostream& out, int indent,
                                         const ModelTextOptions* options) const {
    WriteWorkspaceString(out, m_name.ToString());
}

void ZavuvCompositeName::Evaluate(EvalMoment moment, bool once) {
    KivValue::Evaluate(moment, once);
    // Data without a string splits an empty text, which replaces the earlier name.
    m_name.Split(Data().GetCount() > 0 ? GetStringAt(0).GetView() : std::string_view());
}

void ZavuvCompositeName::SetName(const ANamePath* name) {
    m_name = name != nullptr ? *name : ANamePath();
}
