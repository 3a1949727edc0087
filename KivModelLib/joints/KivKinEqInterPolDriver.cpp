/*
 * Turns a table of data points into a curve over time and gives the driver its position, velocity
 * and acceleration as that curve's value and first two derivatives. The points come from T and
 * Data in the model, or are copied into those same members from a file, so that building the curve
 * has a single source. The default order and the refusal of two sources belong to Const; loading,
 * checking and building belong to DesignVar. When the time is set, the position update places the
 * curve at that time, and the velocity and acceleration updates rely on that place.
 */
#include "KivModelLib/joints/KivKinEqInterPolDriver.h"

#include "KivModelLib/joints/DriverSupport.h"
#include "KivModelLib/joints/InterPolDriverDataFile.h"
#include "KivStd/functions/KivInterPolType.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/interp/ABezierInterpol.h"
#include "RUzod/interp/ABsplineInterpol.h"
#include "RUzod/interp/AConstInterpolFunction.h"
#include "RUzod/interp/APiecewiseLinearInterpol.h"

#include <string>
#include <vector>

KivKinEqInterPolDriver::KivKinEqInterPolDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinEqDriver(owner, name, std::move(spec)),
      m_type(CreateMember<KivInterPolType>(this, "Type", InitDemand::Obligatory, EvalMoment::Const)),
      m_bsplineOrder(KivIntVar::CreateMember(this, "BsplineOrder", InitDemand::Optional, EvalMoment::Const)),
      m_t(CreateMember<KivVector>(this, "T", InitDemand::Optional, EvalMoment::DesignVar)),
      m_data(CreateMember<KivMatrix>(this, "Data", InitDemand::Optional, EvalMoment::DesignVar)),
      m_fileName(CreateMember<KivFileVar>(this, "FileName", InitDemand::Optional, EvalMoment::Const)),
      m_fileErrorContinueOnOff(CreateMember<KivSwitchVar>(this, "FileErrorContinueOnOff",
                                                          InitDemand::Optional, EvalMoment::Const)) {}

KivKinEqInterPolDriver::~KivKinEqInterPolDriver() = default;

void KivKinEqInterPolDriver::ResetForMoment(EvalMoment moment) {
    KivKinEqDriver::ResetForMoment(moment);
    if (moment == EvalMoment::Const && !m_bsplineOrder->IsDefinedInModel())
        m_bsplineOrder->Data()[0] = 4;
    if (moment == EvalMoment::DesignVar && m_fileName->IsDefinedInModel() && !m_data->IsDefinedInModel())
        ReadDataFile();
}

void KivKinEqInterPolDriver::ReadDataFile() {
    const int rows = GetDim();
    const std::string path(m_fileName->GetFileName().GetView());
    const std::optional<InterPolDataPoints> points =
        ReadInterPolDataFile(path, rows, m_fileErrorContinueOnOff->IsOn(), InFileReporter(*m_fileName));
    // A fatal report has stopped the load already; nothing read leaves the points as they are.
    if (!points)
        return;
    // The file gives n times and rows · n values: 2 driven rows and 5 points make T 5 long and
    // Data 2 by 5, filled with 10 numbers. The values are copied by flat index, so the reader must
    // deliver them in Data's own storage order.
    const auto n = static_cast<std::int32_t>(points->t.size());
    m_t->Data().SetDimensions(std::vector<std::int32_t>{n});
    for (std::int32_t k = 0; k < n; ++k)
        m_t->Data()[k] = points->t[static_cast<std::size_t>(k)];
    m_t->SetAssignmentState(1);
    m_data->Data().SetDimensions(std::vector<std::int32_t>{rows, n});
    for (std::size_t i = 0; i < points->data.size(); ++i)
        m_data->Data()[static_cast<int>(i)] = points->data[i];
    m_data->SetAssignmentState(1);
}

std::uint32_t KivKinEqInterPolDriver::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinEqDriver::EvaluateMembersAtMoment(moment);
    // The test sits at Const because it is about what the model itself gives; at DesignVar the
    // file's points go into the same two members.
    if (moment == EvalMoment::Const && m_fileName->IsDefinedInModel() &&
        (m_t->IsDefinedInModel() || m_data->IsDefinedInModel()))
        driver::Fatal(this, "Data points cannot be specified by both 'FileName' and by initialization of 'T' "
                            "and 'Data'");
    if (moment == EvalMoment::DesignVar)
        BuildCurve();
    return answer;
}

void KivKinEqInterPolDriver::BuildCurve() {
    if ((m_t->Data().GetCount() == 0 || m_data->Data().GetCount() == 0) && !m_fileName->IsDefinedInModel())
        driver::Fatal(this, "Data points must be specified by either 'FileName' or by initialization of both "
                            "'T' and 'Data'");
    const int n = m_t->Data().GetCount();
    if (n < 1)
        driver::Fatal(m_t, "An empty parameter array, T, is not allowed for an interpolation");
    if (driver::SizeOf(m_data->Data(), 1) != n)
        driver::Fatal(m_data,
                      "The matrix must contain the same number of columns as T has elements, i.e., data "
                      "points and time must match");
    const int rows = GetDim();
    if (driver::SizeOf(m_data->Data(), 0) != rows)
        driver::Fatal(
            m_data, "The matrix must contain the same number of rows as there are coordinates to be driven");
    m_pointCount = n;
    // The pointers are taken anew at each build, after any file has been read, since reading sizes
    // both arrays again.
    m_timeValues = m_t->Data().DoubleElements();
    m_dataValues = m_data->Data().DoubleElements();
    // The old curve goes before the new one is chosen: a build that stops after this leaves a null
    // curve, which the updates test for, and not one made for earlier points.
    m_curve.reset();
    const int type = m_type->GetStateValue(0);
    // Here n is 1, since an empty T was refused above. Whatever the type, the curve becomes a
    // constant, with a warning unless a constant was asked for. The return also passes over the
    // BsplineOrder, error text and monotonic tests below.
    if (n < 2) {
        if (type != ConstantValue)
            KivErrorInObject_IncompleteCodedError(this,
                                                  "The time array T must have at least two elements for a "
                                                  "proper interpolation. A constant function will be used "
                                                  "instead",
                                                  AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        m_curve = std::make_unique<RUzod::AConstInterpolFunction>(n, m_timeValues, m_dataValues, rows);
        return;
    }
    // Asks whether the model gives the order, not what its value is, because ResetForMoment stores
    // 4 for the other curve types too.
    if (type != Bspline && m_bsplineOrder->IsDefinedInModel())
        driver::Fatal(this, "'BsplineOrder' can only be set for Type=Bspline.");
    switch (type) {
    case PiecewiseLinear:
        m_curve = std::make_unique<RUzod::APiecewiseLinearInterpol>(n, m_timeValues, m_dataValues, rows);
        break;
    case Bezier:
        m_curve = std::make_unique<RUzod::ABezierInterpol>(n, m_timeValues, m_dataValues, rows);
        break;
    case Bspline: {
        const int order = m_bsplineOrder->Data()[0];
        // Order 4 means cubic pieces, the lowest order whose second derivative, the drive
        // acceleration, has no jumps at simple knots.
        if (order < 4)
            driver::Fatal(this, "The order of the B-spline interpolation must be at least 4 for a kinematic "
                                "driver (BsplineOrder>=4).");
        // With the default order 4 a B-spline needs at least 4 points; 3 points stop here even
        // when the model sets no order.
        if (n < order)
            driver::Fatal(this,
                          "The order of the B-spline interpolation cannot exceed the number of data points.");
        m_curve = std::make_unique<RUzod::ABsplineInterpol>(n, m_timeValues, m_dataValues, order, rows);
        break;
    }
    // ConstantValue comes here, as does a type value outside the enumeration.
    default:
        m_curve = std::make_unique<RUzod::AConstInterpolFunction>(n, m_timeValues, m_dataValues, rows);
        break;
    }
    if (const char* error = m_curve->GetErrorText())
        driver::Fatal(this, error);
    if (!m_curve->CheckMonotonic())
        driver::Fatal(this, "Parameter values are not monotonically increasing.");
}

// Evaluates at the place the last SetX chose, with order 0, 1 or 2 for value, first or second
// derivative. The curve receives a bare pointer, so the target must have room for one number per
// driven row.
void KivKinEqInterPolDriver::EvaluateCurve(std::span<double> target, int order) {
    if (m_curve == nullptr || !m_curve->Evaluate(target.data(), order))
        driver::Fatal(this, "Interpolation failed !");
}

// The one update of the three that moves the curve to the current time, so it must run before the
// other two, as the base's UpdateDriverPosVelAcc does. A velocity update on its own after the time
// went from 0.4 to 0.5 would still give the slope at 0.4.
void KivKinEqInterPolDriver::UpdateDriverPos() {
    if (m_curve == nullptr || !m_curve->SetX(GetCurrentTime()))
        driver::Fatal(this, "Time, 't', has an invalid value for this interpolation");
    EvaluateCurve(DriverPos(), 0);
}

void KivKinEqInterPolDriver::UpdateDriverVel() {
    EvaluateCurve(DriverVel(), 1);
}

void KivKinEqInterPolDriver::UpdateDriverAcc() {
    EvaluateCurve(DriverAcc(), 2);
}

// The time is tried before anything is written, so position, velocity and acceleration either all
// change or all keep their old values. A time out of reach or an absent curve ends quietly here,
// whereas UpdateDriverPos makes it fatal; a failing evaluation is fatal in both.
void KivKinEqInterPolDriver::UpdateDriveValuesAtCurrentTime() {
    if (m_curve == nullptr || !m_curve->SetX(GetCurrentTime()))
        return;
    EvaluateCurve(DriverPos(), 0);
    EvaluateCurve(DriverVel(), 1);
    EvaluateCurve(DriverAcc(), 2);
}
