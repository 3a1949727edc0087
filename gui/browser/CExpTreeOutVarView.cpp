/*
 * Reduces the model tree to the branches that end in an output and hands a pressed output to the
 * pane. Both rest on runtime tests of the objects: IsOutputLink is the test given to
 * m_containment, and GetChildObjects asks ContainsOutput about each member before listing it.
 * OnItemClicked carries a press from the base's handling through the selection to m_partner.
 */
#include "gui/browser/CExpTreeOutVarView.h"

#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/UserCallbackGuard.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"

#include <string>

CExpTreeOutVarView::CExpTreeOutVarView(AssignOutput partner, QWidget* parent, TreeViewServices services)
    : CExpTreeExImageWnd(parent, std::move(services)), m_partner(std::move(partner)),
      m_containment({[](const KivObject* object) { return IsOutputLink(object); }, true}) {
    setObjectName(QStringLiteral("CExpTreeOutVarView"));
}

bool CExpTreeOutVarView::IsOutputLink(const KivObject* object) {
    const KivRuntimeClass* runtimeClass = object == nullptr ? nullptr : object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivOutputFloatLink::GetRuntimeClass());
}

KivObject* CExpTreeOutVarView::GetRootObject() {
    KivlangApp* app = GetServices().application();
    return app == nullptr ? nullptr : &app->GetMainFolder();
}

bool CExpTreeOutVarView::ContainsOutput(KivObject* object) {
    // The answers hold for one model: a new load starts them afresh.
    if (m_containmentLoad != GetWorkerNotifyCount()) {
        // Any change of the count drops the answers once: with 3 stored and a count of 4 they are
        // cleared, and the next call at 4 goes straight to the lookup.
        m_containment.Clear();
        m_containmentLoad = GetWorkerNotifyCount();
    }
    return m_containment.Contains(object);
}

std::vector<KivObject*> CExpTreeOutVarView::GetChildObjects(KivObject* object) {
    std::vector<KivObject*> children;
    KivObject* folder = object;
    // One link is followed at most. A null target, or a target that is not a folder, ends in an
    // empty list, which also keeps the cast to KivFolder below valid.
    if (folder != nullptr && !folder->IsFolder() && folder->IsReference())
        folder = folder->GetLinkedTarget();
    if (folder == nullptr || !folder->IsFolder())
        return children;
    for (KivObject* member : static_cast<KivFolder*>(folder)->GetMembers())
        if (ContainsOutput(member))
            children.push_back(member);
    return children;
}

void CExpTreeOutVarView::OnItemClicked(unsigned flags, QPoint point, QTreeWidgetItem* hit,
                                       QTreeWidgetItem* caretBefore) {
    CExpTreeExImageWnd::OnItemClicked(flags, point, hit, caretBefore);
    UserCallbackGuard([&] {
        // Runs before the null test, so that a press beside the items still clears the selection.
        SetCurrentItem(hit);
        if (hit == nullptr || !m_partner)
            return;
        const TreeElement& element = GetItemElement(hit);
        KivObject* object = element.IsObject() ? element.GetObject() : nullptr;
        // Only a value can be plotted; a folder or a reference leaves the axes as they are.
        if (object != nullptr && object->IsKindOfValue())
            m_partner(object);
    });
}
