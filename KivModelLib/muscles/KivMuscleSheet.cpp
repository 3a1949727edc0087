/*
 * Ties a muscle to one string of a sheet by making that string its single length measure. The
 * sheet is looked up again at each evaluation of the measure array and at configuration, and may
 * be null until one is declared. ConfigureHook configures the sheet before reading its strings,
 * nodes and surfaces, validates the index, and warns about declarations the sheet does not hold.
 * The base class is configured last.
 */
#include "KivModelLib/muscles/KivMuscleSheet.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ObjectReferences.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "Kivlang/AExpectedMembers.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <string>
#include <vector>

KivMuscleSheet::KivMuscleSheet(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscleViaPointBase(owner, name, std::move(spec)),
      m_sheetIndex(KivIntVar::CreateMember(this, "SheetIndex", InitDemand::Optional, EvalMoment::Const,
                                           AccessLevel::Detailed)),
      m_framePick(KivPick<KivRefFrame>::Create(this)), m_surfacePick(KivPick<KivMechObject>::Create(this)) {
    m_sheetIndex->Data()[0] = 0;
    // Frames are no longer expected members; the sheet takes their place as the one required
    // member.
    GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    GetExpectedMembers().Expect(KivKinSPSheet::GetRuntimeClass(), 1, 1, 0);
    // Both arrays depend on which string is chosen, so they are tied to SheetIndex.
    GetRefFramesMember().AddValueDependency(m_sheetIndex);
    GetKinMeasureArrMember().AddValueDependency(m_sheetIndex);
    // Inside a constructor this virtual call runs this class's own version, even for a derived
    // object.
    EvaluateKinMeasureArr();
}

KivKinSPSheet* KivMuscleSheet::FindSheet() {
    std::vector<KivObject*> sheets;
    GetExpectedMembers().CollectMembers(KivKinSPSheet::GetRuntimeClass(), sheets);
    // A declared member may be a reference, so it is resolved before the type test; the first
    // match wins.
    for (KivObject* object : sheets)
        if (auto* sheet = dynamic_cast<KivKinSPSheet*>(ReferencedObject(object)))
            return sheet;
    return nullptr;
}

void KivMuscleSheet::EvaluateKinMeasureArr() {
    m_sheet = FindSheet();
    SetKinMeasureCount(1);
    // The index is passed on unchecked here; ConfigureHook does the range check.
    SetKinMeasure(m_sheet, m_sheetIndex->Data()[0], 0);
}

void KivMuscleSheet::ConfigureHook() {
    m_sheet = FindSheet();
    if (m_sheet != nullptr) {
        ConfigureDependency(*m_sheet);
        // Another string would be read outside the sheet's values.
        const int strings = m_sheet->GetStringCount();
        const int index = m_sheetIndex->Data()[0];
        // Valid indices run from 0 to strings - 1, so three strings allow 0, 1 and 2, and a sheet
        // without strings rejects every index.
        if (index < 0 || index >= strings) {
            const AErrorInObject_IntegerValueOutOfRange message(m_sheetIndex, 0, true, true, strings - 1,
                                                                false, false);
            message.Report(__FILE__, __LINE__);
            throw message;
        }
        const KivObjectPtrArray& nodes = m_sheet->GetRefFramesMember();
        for (int i = 0; i < m_framePick->GetSize(); ++i) {
            KivRefFrame* frame = m_framePick->GetAt(i);
            bool held = false;
            // Compares object identity, so a different frame at the same place does not count as
            // held.
            for (int k = 0; k < nodes.Data().GetCount() && !held; ++k)
                held = AsRefFrame(nodes.GetObjectAt(k)) == frame;
            if (!held) {
                const std::string text =
                    "KivRefFrame no " + std::to_string(i) +
                    " not declared in measure KivKinSPSheet. Declaration does not have any "
                    "effect";
                KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::ImportantWarning)
                    .Report(__FILE__, __LINE__);
            }
        }
        int surfaceNumber = 0;
        for (int i = 0; i < m_surfacePick->GetSize(); ++i) {
            KivMechObject* surface = m_surfacePick->GetAt(i);
            // The pick covers all mechanical objects, so others are skipped without using up a
            // number. For a frame followed by surfaces A and B, B is reported as surface no 1.
            if (surface == nullptr || KivSurface::DynamicCast(surface) == nullptr)
                continue;
            bool held = false;
            for (int l = 0; l < m_sheet->GetSurfaceCount() && !held; ++l)
                held = m_sheet->GetSurfaceObject(l) == surface;
            if (!held) {
                const std::string text =
                    "Surface no " + std::to_string(surfaceNumber) +
                    " not declared in measure KivKinSPSheet. Declaration does not have any "
                    "effect";
                KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::ImportantWarning)
                    .Report(__FILE__, __LINE__);
            }
            ++surfaceNumber;
        }
    }
    // Also runs without a sheet, in which case all the checks above are skipped.
    KivMuscleViaPointBase::ConfigureHook();
}
