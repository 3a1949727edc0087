/*
 * Copies data from a list of source values into a list of target values, pair by pair. The
 * constructor makes both lists through one helper, and Execute first compares their counts, then
 * walks the targets. Each pair is checked and assigned before the next is looked at, so a bad pair
 * is found only after the earlier ones were written.
 */
#include "KivStd/operations/KivOperationSetValue.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/ObjectMessages.h"

namespace {

KivObjectPtrArray* MakeValueList(KivFolder* owner, const char* name) {
    auto* list = CreateMember<KivObjectPtrArray>(owner, name, InitDemand::Optional, EvalMoment::Const);
    list->AllowClass(KivValue::GetRuntimeClass());
    return list;
}

} // namespace

KivOperationSetValue::KivOperationSetValue(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)), m_source(MakeValueList(this, "Source")),
      m_target(MakeValueList(this, "Target")) {}

void KivOperationSetValue::Execute(AWorkerControl* record) {
    BeginExecution(record, "Set Value Operation");
    const int targets = m_target->GetData()->GetCount();
    const int sources = m_source->GetData()->GetCount();
    // One source fits any number of targets, otherwise the counts must agree: 3 targets pass with
    // 1 or 3 sources, but 2 sources are reported.
    if (sources != 1 && sources != targets)
        AErrorInObject_KivOperationAssignment_SourceAndTargetValuesQuantityMismatch(m_source, m_target)
            .Report(__FILE__, __LINE__);
    if (record != nullptr)
        record->SetStepCount(1);
    for (int i = 0; i < targets; ++i) {
        BeginStep(record, nullptr);
        // A single source is read at index 0 for each target; with 3 sources, target 2 reads
        // source 2.
        KivObject* sourceObject = m_source->GetObjectAt(sources == 1 ? 0 : i);
        KivObject* targetObject = m_target->GetObjectAt(i);
        KivValue* source = KivValue::DynamicCast(sourceObject);
        KivValue* target = KivValue::DynamicCast(targetObject);
        if (source == nullptr)
            KivErrorInObject_IncompleteCodedError(m_source, "Source array contains a non-valid KivObjectPtr",
                                                  AUsrIO::FatalError)
                .Report(__FILE__, __LINE__);
        if (target == nullptr)
            AErrorInObject_KivOperationAssignment_NonKivValueArgument(m_target, targetObject)
                .Report(__FILE__, __LINE__);
        const AData* from = source->GetData();
        const AData* to = target->GetData();
        // Null data is tested first because the type and shape comparisons go through both
        // pointers.
        if (from == nullptr || to == nullptr || from->GetElementType() != to->GetElementType() ||
            !from->GetDimensions()->IsEqual(*to->GetDimensions()))
            AErrorInObject_KivOperationAssignment_IllegalArgumentTypes(m_target, target, source)
                .Report(__FILE__, __LINE__);
        target->SetValue(from, true, false);
    }
    EndStep(record, nullptr, true);
    EndExecution(record, nullptr);
}
