/*
 * Keeps the state of the file pane as named members of a folder, so that it is held in the same
 * form as other folder data. The constructor creates the members, and the accessors read and write
 * element 0 of the selection's two values.
 */
#include "gui/browser/ZavuvFileTreeData.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "gui/workspace/ZavuvFileVector.h"

// The members take this folder as their owner, which works because the base is constructed first.
// The class keeps plain pointers to them and deletes none itself.
ZavuvFileTreeData::ZavuvFileTreeData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_hScroll(KivIntVar::CreateMember(this, "HScrollPos", InitDemand::Obligatory, EvalMoment::Const)),
      m_vScroll(KivIntVar::CreateMember(this, "VScrollPos", InitDemand::Obligatory, EvalMoment::Const)),
      m_selectionName(
          CreateMember<KivStringVar>(this, "SelectionName", InitDemand::Obligatory, EvalMoment::Const)),
      m_systemDefinitions(KivIntVar::CreateMember(this, "SystemDefinitionsSelected", InitDemand::Obligatory,
                                                  EvalMoment::Const)),
      m_expansions(
          CreateMember<ZavuvFileVector>(this, "TreeExpansions", InitDemand::Obligatory, EvalMoment::Const)) {}

std::unique_ptr<ZavuvFileTreeData> ZavuvFileTreeData::MakeOwn() {
    auto data = std::make_unique<ZavuvFileTreeData>(
        nullptr, ACollectedStr::Collect("CFileTreeView"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    data->SetRuntimeClass(GetRuntimeClass());
    return data;
}

// Name and flag describe one selection and are written together.
void ZavuvFileTreeData::SetSelection(const std::string& name, int systemDefinitions) {
    m_selectionName->SetStringAt(ACollectedStr::Collect(name), 0);
    m_systemDefinitions->Data()[0] = systemDefinitions;
}

std::string ZavuvFileTreeData::GetSelectionName() const {
    return m_selectionName->GetStringAt(0).GetString();
}

int ZavuvFileTreeData::GetSystemDefinitionsSelected() const {
    return m_systemDefinitions->Data()[0];
}
