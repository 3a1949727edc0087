#pragma once
// KivanoCalibrationStudy: fits the length parameters of muscle and ligament models to a
// calibration motion. It is a kinematic study: its Kinematics records, at every time step, the
// length Lmt of each calibrated muscle and the length Llig of each calibrated ligament; its three
// operations then turn the recorded length ranges into new model values:
//
//   KivanoCalibrationStudy Cal = {
//     KivSeg &Box = Main.Box;  KivPrismaticJoint &Slider = Main.Slider;  ...
//     KivGeneralMuscle &M = Main.M;             // calibrated: every muscle the study reaches,
//     MuscleArr = {&Main.M};                    // or only those named here
//     RminMuscleFiber = {0.5};  RmaxMuscleFiber = {1.2};   // the defaults
//   };
//   operation Main.Cal.FiberAndTendonLengthAdjustment   // Lf0 and Lt0 of each muscle model
//   operation Main.Cal.TendonLengthAdjustment           // Lt0, keeping Lf0
//   operation Main.Cal.LigamentLengthAdjustment         // L0 of each KivLigamentModelPol
//
// The new values are set with "Set Value", so they hold until the model is reloaded or the
// values are reset. A muscle whose recording or ratios give no sound fibre and tendon lengths
// (a constant Lmt, an empty or too narrow ratio interval, an unsupported muscle model) keeps its
// values and gets a message saying why.

#include "KivModelLib/muscles/KivCalibratedValueWriter.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"

#include <string>

class KivMuscle;
class KivObjectPtrArray;
class KivSwitchVar;
class KivValue;
class KivVarRef;
class KivVector;

class KivanoCalibrationStudy;

// The three calibration operations: the study's Kinematics as pre-operation; their analysis is
// the study's calibration followed by the design-variable update.
class KivanoMusFibAndTenLenCalOpr : public KivMechOpr {
    KIV_RUNTIME_CLASS(KivanoMusFibAndTenLenCalOpr)
    KivanoMusFibAndTenLenCalOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSwitchVar& GetCalibrateTendonAtMaxForceOnOff() const { return *m_atMaxForce; }
    void RunAnalysis(AWorkerControl* record) override;

private:
    KivSwitchVar* m_atMaxForce;
};

class KivanoMusTenLenCalOpr : public KivMechOpr {
    KIV_RUNTIME_CLASS(KivanoMusTenLenCalOpr)
    KivanoMusTenLenCalOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void RunAnalysis(AWorkerControl* record) override;
};

class KivanoLigamentLenCalOpr : public KivMechOpr {
    KIV_RUNTIME_CLASS(KivanoLigamentLenCalOpr)
    KivanoLigamentLenCalOpr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    void RunAnalysis(AWorkerControl* record) override;
};

class KivanoCalibrationStudy : public KivKinStudy, public KivCalibratedValueWriter {
    KIV_RUNTIME_CLASS(KivanoCalibrationStudy)
    KivanoCalibrationStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivanoCalibrationStudy() override;

    static KivanoCalibrationStudy* DynamicCast(KivObject* object);
    // The deprecation note of the members kept from the earlier design of the study.
    static const std::string& GetDeprecationNote();

    KivanoMusFibAndTenLenCalOpr& GetFiberAndTendonLengthAdjustment() const { return *m_fiberAndTendon; }
    KivanoMusTenLenCalOpr& GetTendonLengthAdjustment() const { return *m_tendon; }
    KivanoLigamentLenCalOpr& GetLigamentLengthAdjustment() const { return *m_ligament; }
    KivObjectPtrArray& GetMuscleArr() const { return *m_muscleArr; }
    KivObjectPtrArray& GetLigamentArr() const { return *m_ligamentArr; }
    KivVector& GetRminMuscleFiber() const { return *m_rmin; }
    KivVector& GetRmaxMuscleFiber() const { return *m_rmax; }
    KivVector& GetLmt() const { return *m_lmt; }
    KivVector& GetLlig() const { return *m_llig; }
    KivVarRef& GetInternalDependency() const { return *m_internalDependency; }

    // Const: MuscleArr and LigamentArr default to every muscle and ligament below the study.
    // DesignVar: the ratio vectors default to 0.5 and 1.2 per muscle; Lmt and Llig are sized.
    bool MomentHook(EvalMoment moment) override;
    // The calibrated muscles and ligaments with everything they depend on first, then the
    // inherited collection.
    void CollectObjects(const std::vector<KivMechObject*>& objects,
                        const std::vector<KivSeg*>& segments) override;

    // The evaluation functions of Lmt and Llig: the current length of each muscle and ligament.
    virtual void UpdateLmt();
    virtual void UpdateLlig();

    // The calibrations the operations run, with the running operation.
    virtual void CalibrateFiberAndTendonLengths(KivanoMusFibAndTenLenCalOpr& operation);
    virtual void CalibrateTendonLengths(KivanoMusTenLenCalOpr& operation);
    virtual void CalibrateLigamentLengths(KivanoLigamentLenCalOpr& operation);

    // Sets `member` to the scalar `value` with "Set Value". A member that refuses it stops the
    // calibration with the fatal "Calibration value error.". The muscle models write their
    // calibrated lengths through it.
    void WriteCalibratedValue(KivValue& member, double value) override;

private:
    // The recorded range of column `column` of the history of `lengths`; false when nothing was
    // recorded for it.
    bool RecordedRange(const KivVector& lengths, int column, double& lo, double& hi) const;
    KivMuscle* MuscleAt(int i) const;

    KivanoMusFibAndTenLenCalOpr* m_fiberAndTendon;
    KivanoMusTenLenCalOpr* m_tendon;
    KivanoLigamentLenCalOpr* m_ligament;
    KivObjectPtrArray* m_muscleArr;
    KivObjectPtrArray* m_ligamentArr;
    KivVector* m_rmin;
    KivVector* m_rmax;
    KivVector* m_lmt;
    KivVector* m_llig;
    KivVarRef* m_internalDependency;
};
