#pragma once
// KivMuscleSheet: a muscle along one string of a shortest-path sheet. The sheet (exactly one
// KivKinSPSheet, or a reference to one) is declared inside the muscle; SheetIndex selects the
// string, whose length is the muscle's Lmt:
//
//   KivMuscleSheet Fan2 = {
//     KivKinSPSheet &Sheet = Main.Fan;
//     SheetIndex = 2;
//     KivMuscleModel Model = { F0 = 100; };
//   };
//
// Frames and surfaces declared in the muscle have no effect: the sheet's own decide. Each one that
// the sheet does not hold is reported as an important warning.

#include "KivModelLib/muscles/KivMuscle.h"

class KivIntVar;
class KivKinSPSheet;

class KivMuscleSheet : public KivMuscleViaPointBase {
    KIV_RUNTIME_CLASS(KivMuscleSheet)
    KivMuscleSheet(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // One component: string SheetIndex of the sheet.
    void EvaluateKinMeasureArr() override;

    // The sheet declared in the muscle, null before it is found.
    KivKinSPSheet* GetSheet() const { return m_sheet; }
    KivIntVar& GetSheetIndexMember() const { return *m_sheetIndex; }

protected:
    // The sheet first; a SheetIndex outside its strings ends the set-up; then the warnings on
    // frames and surfaces the sheet does not hold, and the via-point base's configuration.
    void ConfigureHook() override;

private:
    KivKinSPSheet* FindSheet();

    KivIntVar* m_sheetIndex;
    KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>* m_framePick;
    KivPick<KivMechObject, KivPick_PickPolicy<KivMechObject>>* m_surfacePick;
    KivKinSPSheet* m_sheet = nullptr;
};
