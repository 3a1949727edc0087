#pragma once
// KivKinEqInterPolDriver: a driver whose drive values come from a curve interpolated through data
// points, one time per point in T and one value per driven row and point in Data, written in
// the model or read from a data file (FileName; format in InterPolDriverDataFile.h):
//
//   KivKinEqInterPolDriver Drive = { KivKinMeasure &Angle = Main.Hinge; Type = Bspline;
//                                    FileName = "angle.txt"; };
//
// Type chooses the curve: ConstantValue, PiecewiseLinear, Bezier or Bspline (of order
// BsplineOrder, 4 by default). The Bezier and B-spline curves only reach times within
// [T[0], T[n-1]]; a study outside them stops with a fatal error. The points are read, checked and
// the curve is rebuilt at every evaluation of the design.

#include "KivModelLib/joints/KivKinEqDriver.h"

#include <cstdint>
#include <memory>
#include <span>

class KivFileVar;
class KivIntVar;
class KivInterPolType;
class KivSwitchVar;

namespace RUzod {
class AInterpolFunction;
}

class KivKinEqInterPolDriver : public KivKinEqDriver {
    KIV_RUNTIME_CLASS(KivKinEqInterPolDriver)
    KivKinEqInterPolDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinEqInterPolDriver() override;

    // At Const: BsplineOrder 4 when the model gives none. At DesignVar: T and Data from the file
    // when the model names one and gives no Data.
    void ResetForMoment(EvalMoment moment) override;
    // At Const: a file and points in the model together are refused. At DesignVar: the points
    // are checked and the curve is built.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The curve set to the current time (a time it does not reach is a fatal error), then its
    // value and derivatives.
    void UpdateDriverPos() override;
    void UpdateDriverVel() override;
    void UpdateDriverAcc() override;

    // Fills T and Data from the data file; its reports are in-file messages on FileName.
    void ReadDataFile();

    int GetPointCount() const { return m_pointCount; }

    enum CurveType { ConstantValue = 0, PiecewiseLinear = 1, Bezier = 2, Bspline = 3 };

protected:
    // Leaves the drive values as they are when the curve does not reach the current time.
    void UpdateDriveValuesAtCurrentTime() override;

private:
    void BuildCurve();
    void EvaluateCurve(std::span<double> target, int order);

    // --- Model -----------------------------------------------------------------------------------
    KivInterPolType* m_type;
    KivIntVar* m_bsplineOrder;
    KivVector* m_t;
    KivMatrix* m_data;
    KivFileVar* m_fileName;
    KivSwitchVar* m_fileErrorContinueOnOff;

    // --- Fixed at DesignVar ----------------------------------------------------------------------
    std::int32_t m_pointCount = 0;
    const double* m_dataValues = nullptr;
    const double* m_timeValues = nullptr;
    std::unique_ptr<RUzod::AInterpolFunction> m_curve;
};
