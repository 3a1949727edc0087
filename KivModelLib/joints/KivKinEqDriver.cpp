/*
 * Subtracts prescribed functions of time from the rows of a kinematic constraint, so that solving
 * "row = 0" makes the measures follow the drive. The base driver owns one buffer of drive
 * positions, velocities and accelerations; the derived drivers fill it from a
 * constant-acceleration motion, polynomial coefficients or a Fourier series. Configuration sizes
 * the buffer, the DesignVar evaluation checks the derived drivers' inputs, and SetTime stores the
 * time, computes the drive values and refuses non-finite ones. UpdatePos, UpdateVel and UpdateAcc
 * then take those values off what the constraint computed, and the drive velocities times the
 * reaction's forces give the mechanical power.
 */
#include "KivModelLib/joints/KivKinEqDriver.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/DriverSupport.h"
#include "KivModelLib/mechanics/ModelValueChecks.h"
#include "KivStd/functions/KivEnumFourierSerieType.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "core/Format.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Turns Freq, a number of cycles per unit of time, into the angular frequency of the Fourier
// driver.
constexpr double kPi = 3.141592653589793;

} // namespace

// --- KivKinEqDriver --------------------------------------------------------------------------------

KivKinEqDriver::KivKinEqDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinEq(owner, name, std::move(spec)) {}

KivKinEqDriver::~KivKinEqDriver() = default;

// Gives the drive buffer three numbers per row, zeroed. Clearing m_designEvaluated keeps
// ResetForPosVar from computing drive values until the DesignVar members have been evaluated again
// after this configuration.
void KivKinEqDriver::ConfigureHook() {
    KivKinEq::ConfigureHook();
    m_designEvaluated = false;
    m_drive.weightsFollowTime = !KivKinEq::SetTimeOnlyStores();
    const auto n = static_cast<std::size_t>(std::max(GetDim(), 0));
    std::fill_n(m_drive.room, 3 * kRoomRows, 0.0);
    if (n <= kRoomRows) {
        // Swapping with an empty vector gives the heap memory back, which clear() would not do. Up
        // to kRoomRows rows then live inside the object itself.
        std::vector<double>().swap(m_driveHeap);
        m_drive.values = m_drive.room;
    } else {
        // The values pointer is taken after the assignment, because assign may reallocate and
        // would leave an earlier pointer dangling.
        m_driveHeap.assign(3 * n, 0.0);
        m_drive.values = m_driveHeap.data();
    }
    m_drive.rows = static_cast<std::uint32_t>(n);
}

// Marks the design as evaluated once the base has finished the DesignVar moment; from then on
// ResetForPosVar computes drive values. Derived drivers call this first and then check and cache
// their own inputs.
std::uint32_t KivKinEqDriver::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinEq::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar) {
        m_designEvaluated = true;
        // Asked again here, so that SetTime picks its path from the state after the design
        // evaluation and not from the one found during configuration.
        m_drive.weightsFollowTime = !KivKinEq::SetTimeOnlyStores();
    }
    return answer;
}

// Reads the stored time, so the time must have been set before a drive update that calls this;
// SetTime keeps that order.
double KivKinEqDriver::GetCurrentTime() const {
    return GetTimeMember().Data()[0];
}

void KivKinEqDriver::SetTime(double t) {
    // Without weight functions the constraint's part of the time update only stores the time.
    if (m_drive.weightsFollowTime)
        KivKinEq::SetTime(t);
    else
        KivKinMeasureOrg::SetTime(t);
    // Comes after the time is stored, because the polynomial and Fourier formulas read it through
    // GetCurrentTime instead of taking t.
    UpdateDriverPosVelAcc(t);
    CheckDriveValues(t);
}

inline void KivKinEqDriver::CheckDriveValues(double t) const {
    // The three kinds of values lie one after the other. x - x is +0 for a finite x and NaN
    // otherwise, and a sum of such terms is NaN exactly when one of them is: one walk without a
    // branch per number, two numbers at a time, tells whether there is any to refuse, and only
    // then is the first sought. A driver of one row (most are) takes one pair and one lane.
    const double* const all = m_drive.values;
    // Positions, velocities and accelerations together: 2 rows give 6 numbers, walked as three
    // pairs; 3 rows give 9, walked as four pairs and a single one.
    const std::size_t count = 3 * std::size_t{m_drive.rows};
    __m128d probe = _mm_setzero_pd();
    std::size_t i = 0;
    if (count == 3) {
        const __m128d x = _mm_loadu_pd(all);
        probe = _mm_sub_pd(x, x);
        i = 2;
    } else {
        for (; i + 2 <= count; i += 2) {
            const __m128d x = _mm_loadu_pd(all + i);
            probe = _mm_add_pd(probe, _mm_sub_pd(x, x));
        }
    }
    // An odd count leaves one number over. The scalar add changes the low lane and carries the
    // high lane of probe through, so a NaN already gathered there is not lost.
    if (i < count) {
        const __m128d x = _mm_load_sd(all + i);
        probe = _mm_add_sd(probe, _mm_sub_sd(x, x));
    }
    // A lane compares as unordered with itself exactly when it holds NaN, so a zero mask means
    // that both lanes, and with them the numbers summed into them, were finite.
    if (_mm_movemask_pd(_mm_cmpunord_pd(probe, probe)) == 0) [[likely]]
        return;
    ReportDriveValueNotFinite(t);
}

// Searches the positions of the rows first, then the velocities, then the accelerations, and
// throws at the first non-finite value. The row number in the message counts from 0. If the search
// finds nothing, it returns normally.
void KivKinEqDriver::ReportDriveValueNotFinite(double t) const {
    const std::pair<const char*, std::span<const double>> values[] = {
        {"position", DriverPos()}, {"velocity", DriverVel()}, {"acceleration", DriverAcc()}};
    for (const auto& [which, drive] : values) {
        for (std::size_t i = 0; i < drive.size(); ++i) {
            const double value = drive[i];
            if (std::isfinite(value))
                continue;
            const std::string text = StringPrintf(
                "The drive %s of row %d is not finite: %s at time %s", which, static_cast<int>(i),
                modelcheck::NumberText(value).c_str(), modelcheck::NumberText(t).c_str());
            const AErrorMechSystem_StudyIssueWithObjects message(this, text.c_str(), this);
            message.Report(__FILE__, __LINE__);
            throw message;
        }
    }
}

// The base resets first; the drive values are then recomputed at the stored time, so that they
// match it before the next position update.
void KivKinEqDriver::ResetForPosVar() {
    KivKinEq::ResetForPosVar();
    // Only a driver whose design was evaluated has drive values to compute.
    if (m_designEvaluated)
        UpdateDriveValuesAtCurrentTime();
}

void KivKinEqDriver::UpdateDriveValuesAtCurrentTime() {
    UpdateDriverPos();
    UpdateDriverVel();
    UpdateDriverAcc();
}

void KivKinEqDriver::UpdatePos() {
    // The values' line, which the organiser's update does not read, is asked for while it runs.
    __builtin_prefetch(GetValuesLine(), 1);
    KivKinEq::UpdatePos();
    const std::span<const double> drive = DriverPos();
    const std::size_t n = std::min(static_cast<std::size_t>(GetConfiguredDim()), drive.size());
    for (std::size_t i = 0; i < n; ++i)
        m_posValues[i] -= drive[i];
}

// Takes the drive velocity off the rates that the base has just written. An actively
// force-dependent row keeps the base's rate, as its drive is not subtracted.
void KivKinEqDriver::UpdateVel() {
    KivKinEq::UpdateVel();
    const std::span<const double> drive = DriverVel();
    const std::size_t n = std::min(static_cast<std::size_t>(GetConfiguredDim()), drive.size());
    // Without an active force-dependent row the marks need not be read, which leaves a plain loop
    // without a test per row.
    if (!HasActiveForceDepRows()) {
        for (std::size_t i = 0; i < n; ++i)
            m_velValues[i] -= drive[i];
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!IsForceDepActive(static_cast<int>(i)))
            m_velValues[i] -= drive[i];
}

// Follows the same rule as UpdateVel: the base's accelerations less the drive's, except in
// actively force-dependent rows. A change to which rows are skipped has to be made in both, and in
// GetVelAtRest for the velocities.
void KivKinEqDriver::UpdateAcc() {
    KivKinEq::UpdateAcc();
    const std::span<const double> drive = DriverAcc();
    const std::size_t n = std::min(static_cast<std::size_t>(GetConfiguredDim()), drive.size());
    if (!HasActiveForceDepRows()) {
        for (std::size_t i = 0; i < n; ++i)
            m_accValues[i] -= drive[i];
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!IsForceDepActive(static_cast<int>(i)))
            m_accValues[i] -= drive[i];
}

// Must agree with UpdateVel, as it predicts that update's result without running it. The caller's
// array needs room for the configured dimension; a drive velocity of 0.2 gives -0.2 there.
void KivKinEqDriver::GetVelAtRest(double* out) const {
    // As UpdateVel subtracts them from the measure's rates, which are 0 at rest: 0 - drive (+0
    // for a drive of +0), 0 for an actively force-dependent row and for rows without a drive.
    const std::span<const double> drive = DriverVel();
    // A negative dimension is raised to 0 before the cast, which would otherwise turn it into a
    // huge unsigned count and let the zero-filling loop run far past the array.
    const std::size_t dim = static_cast<std::size_t>(std::max(GetConfiguredDim(), 0));
    const std::size_t n = std::min(dim, drive.size());
    const bool forceDep = HasActiveForceDepRows();
    // Written as a subtraction from 0.0 because negating a drive of +0 would give -0, which
    // differs in its bits from what UpdateVel leaves.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = !forceDep || !IsForceDepActive(static_cast<int>(i)) ? 0.0 - drive[i] : 0.0;
    for (std::size_t i = n; i < dim; ++i)
        out[i] = 0.0;
}

// Sums drive velocity times reaction force over the rows that have both: velocities 2 and -1 with
// forces 3 and 4 give 6 - 4 = 2. Asking for the reaction makes it first if it was put off. No
// common rows give 0.
double KivKinEqDriver::GetPmech() const {
    const std::span<const double> force = GetReaction().GetFoutElements();
    const std::span<const double> drive = DriverVel();
    const std::size_t n = std::min(drive.size(), force.size());
    double power = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        power += drive[i] * force[i];
    return power;
}

// Hands out the two factors of GetPmech, so that a caller can form the same sum over n itself. The
// pointers refer to the live storage, not to copies: the drive pointer does not outlast a
// reconfiguration that reallocates the buffer.
void KivKinEqDriver::GetPowerFactors(const double*& drive, const double*& force, int& n) const {
    const std::span<const double> forces = GetReaction().GetFoutElements();
    const std::span<const double> velocities = DriverVel();
    drive = velocities.data();
    force = forces.data();
    n = static_cast<int>(std::min(velocities.size(), forces.size()));
}

// --- KivKinEqSimpleDriver --------------------------------------------------------------------------

KivKinEqSimpleDriver::KivKinEqSimpleDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinEqDriver(owner, name, std::move(spec)),
      m_pos(CreateMember<KivVector>(this, "DriverPos", InitDemand::Optional, EvalMoment::DesignVar)),
      m_vel(CreateMember<KivVector>(this, "DriverVel", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_acc(CreateMember<KivVector>(this, "DriverAcc", InitDemand::Optional, EvalMoment::DesignVar)) {}

KivKinEqSimpleDriver::~KivKinEqSimpleDriver() = default;

// Fills members that the model leaves out with zeros, one per driven row, so that an omitted
// DriverPos or DriverAcc means a start at 0 or no acceleration. It happens at the reset, ahead of
// the row-count check in EvaluateMembersAtMoment.
void KivKinEqSimpleDriver::ResetForMoment(EvalMoment moment) {
    KivKinEqDriver::ResetForMoment(moment);
    if (moment != EvalMoment::DesignVar || GetConfigurationState() != 1)
        return;
    for (KivVector* member : {m_pos, m_vel, m_acc})
        if (!member->IsDefinedInModel())
            driver::SetZeros(*member, GetDim());
}

// Checks the sizes after the base has evaluated the members. The drive formulas index these
// vectors by row without a bounds test of their own, so they rely on this check.
std::uint32_t KivKinEqSimpleDriver::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinEqDriver::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    for (KivVector* member : {m_pos, m_vel, m_acc})
        driver::CheckRowCount(*member, this, GetPosMember().Data(), GetDim());
    return answer;
}

// Constant-acceleration motion in nested form. With position 1, velocity 2, acceleration 4 and t =
// 3 it gives (4 * 0.5 * 3 + 2) * 3 + 1 = 25.
void KivKinEqSimpleDriver::UpdateDriverPos() {
    const double t = GetCurrentTime();
    const std::span<double> drive = DriverPos();
    for (std::size_t i = 0; i < drive.size(); ++i) {
        const int k = static_cast<int>(i);
        drive[i] = (m_acc->Data()[k] * 0.5 * t + m_vel->Data()[k]) * t + m_pos->Data()[k];
    }
}

// The time derivative of the position formula; the same numbers give 4 * 3 + 2 = 14.
void KivKinEqSimpleDriver::UpdateDriverVel() {
    const double t = GetCurrentTime();
    const std::span<double> drive = DriverVel();
    for (std::size_t i = 0; i < drive.size(); ++i) {
        const int k = static_cast<int>(i);
        drive[i] = m_acc->Data()[k] * t + m_vel->Data()[k];
    }
}

void KivKinEqSimpleDriver::UpdateDriverAcc() {
    const std::span<double> drive = DriverAcc();
    for (std::size_t i = 0; i < drive.size(); ++i)
        drive[i] = m_acc->Data()[static_cast<int>(i)];
}

// Computes the three kinds of values in one walk with the same expressions as the separate
// updates, so a change to a formula belongs in both places. The spans and the three input arrays
// must each hold at least pos.size() numbers.
inline void KivKinEqSimpleDriver::DriveRows(std::span<double> pos, std::span<double> vel,
                                            std::span<double> acc, const double* pos0, const double* vel0,
                                            const double* acc0, double t) {
    for (std::size_t i = 0; i < pos.size(); ++i) {
        const double a = acc0[i];
        const double v = vel0[i];
        pos[i] = (a * 0.5 * t + v) * t + pos0[i];
        vel[i] = a * t + v;
        acc[i] = a;
    }
}

// Returns early for a driver without rows, as there would be no element 0 whose address could be
// taken below.
void KivKinEqSimpleDriver::UpdateDriverPosVelAcc(double t) {
    const std::span<double> pos = DriverPos();
    if (pos.empty())
        return;
    // Each row of the three members is read once: where their elements lie is found before the
    // walk, as the drive values written in it cannot move them.
    DriveRows(pos, DriverVel(), DriverAcc(), &m_pos->Data()[0], &m_vel->Data()[0], &m_acc->Data()[0], t);
}

// The short path serves a driver of one row without weight functions whose four numbers lie in
// m_ownRoom. It replaces the base's SetTime entirely, so it has to store the time, compute the
// drive and check it for finite values itself.
void KivKinEqSimpleDriver::SetTime(double t) {
    // While the elements found in the driver's own room have not moved, the time's element and the
    // members' are those of the room: the time is stored there and the drive values read from there.
    if (m_ownRoom.moves == AFloatData::GetStorageMoveCount() && !WeightsFollowTime() &&
        DriverPos().size() == 1) [[likely]] {
        double* const elements = m_ownRoom.elements;
        // Writing to the room is enough to set the time member, because its element lives there
        // while the move count is unchanged.
        elements[OwnRoom::kTime] = t;
        DriveRows(DriverPos(), DriverVel(), DriverAcc(), elements, elements + 1, elements + 2, t);
        CheckDriveValues(t);
        return;
    }
    // The full path also runs after a storage move has been counted. Looking for the elements
    // again afterwards lets the next call take the short path if they are in the room.
    KivKinEqDriver::SetTime(t);
    KeepMembersInRoom();
}

// Gathers the single elements of position, velocity, acceleration and time side by side in the
// driver's room. The mark is set to kNotFound first, so each early return leaves the short path of
// SetTime switched off.
void KivKinEqSimpleDriver::KeepMembersInRoom() {
    m_ownRoom.moves = OwnRoom::kNotFound;
    if (WeightsFollowTime() || DriverPos().size() != 1)
        return;
    // The order fixes the layout that SetTime relies on: elements 0, 1 and 2 are the initial
    // position, velocity and acceleration, and element 3 is the time.
    AFloatData* const kept[4] = {&m_pos->Data(), &m_vel->Data(), &m_acc->Data(), &GetTimeMember().Data()};
    static_assert(OwnRoom::kTime == 3, "the time's element follows the members'");
    for (std::size_t k = 0; k < 4; ++k) {
        AFloatData& data = *kept[k];
        double* const room = m_ownRoom.elements + k;
        if (data.GetCount() != 1)
            return;
        // (Elements that a shared block lends room to stay where they are.)
        if (data.DoubleElements() != room && !data.AreElementsLent())
            data.MoveElementsInto(room, 1);
        // An element that stays elsewhere, such as a lent one, ends the attempt: the short path
        // would otherwise read or write a number that is not the member's.
        if (data.DoubleElements() != room)
            return;
    }
    // Read after the moves above, so that a count they advanced does not make the room look
    // outdated at once.
    m_ownRoom.moves = AFloatData::GetStorageMoveCount();
}

// --- KivKinEqPolynomialDriver ----------------------------------------------------------------------

KivKinEqPolynomialDriver::KivKinEqPolynomialDriver(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivKinEqDriver(owner, name, std::move(spec)),
      m_polyCoef(CreateMember<KivMatrix>(this, "PolyCoef", InitDemand::Obligatory, EvalMoment::DesignVar)) {}

KivKinEqPolynomialDriver::~KivKinEqPolynomialDriver() = default;

// Caches the width and the address of PolyCoef for Evaluate once the base has evaluated the
// matrix. Its rows must match the driven coordinates, as Evaluate reads one row of coefficients
// for each.
std::uint32_t KivKinEqPolynomialDriver::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinEqDriver::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    const AFloatData& coef = m_polyCoef->Data();
    if (driver::SizeOf(coef, 0) != GetDim())
        driver::Fatal(
            m_polyCoef,
            "The number of rows in the matrix must be the same as the number of driven coordinates");
    m_coefCount = driver::SizeOf(coef, 1);
    m_coefData = coef.DoubleElements();
    return answer;
}

// Evaluates the polynomial or its derivative of the given order by Horner's scheme, from the
// highest power down. Column k holds the coefficient of t to the power k. For coefficients 1, 2, 3
// at t = 2 the position is (3 * 2 + 2) * 2 + 1 = 17, the velocity 6 * 2 + 2 = 14 and the
// acceleration 6.
void KivKinEqPolynomialDriver::Evaluate(std::span<double> target, int order) const {
    const double t = GetCurrentTime();
    const int m = m_coefCount;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const double* c = m_coefData + static_cast<std::size_t>(m) * i;
        double sum = 0.0;
        // Powers below the order vanish when differentiated, so the loop stops there. With too few
        // columns it does not run, and the row's value is 0.
        for (int k = m - 1; k >= order; --k) {
            // Becomes k * (k - 1) and so on, with one factor per differentiation: 1 for order 0,
            // and 3 * 2 = 6 for the cubic term at order 2.
            double factor = 1.0;
            for (int j = 0; j < order; ++j)
                factor *= static_cast<double>(k - j);
            sum = sum * t + factor * c[k];
        }
        target[i] = sum;
    }
}

void KivKinEqPolynomialDriver::UpdateDriverPos() {
    Evaluate(DriverPos(), 0);
}

void KivKinEqPolynomialDriver::UpdateDriverVel() {
    Evaluate(DriverVel(), 1);
}

void KivKinEqPolynomialDriver::UpdateDriverAcc() {
    Evaluate(DriverAcc(), 2);
}

// --- KivKinEqFourierDriver -------------------------------------------------------------------------

KivKinEqFourierDriver::KivKinEqFourierDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinEqDriver(owner, name, std::move(spec)),
      m_type(CreateMember<KivEnumFourierSerieType>(this, "Type", InitDemand::Obligatory, EvalMoment::Const)),
      m_freq(CreateMember<KivVar>(this, "Freq", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_a(CreateMember<KivMatrix>(this, "A", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_b(CreateMember<KivMatrix>(this, "B", InitDemand::Obligatory, EvalMoment::DesignVar)) {}

KivKinEqFourierDriver::~KivKinEqFourierDriver() = default;

// Requires A and B to have equal shapes, with one row per driven coordinate, because
// EvaluateSeries walks both with the same column count. The matrix addresses and the series type
// are cached here, whereas Freq is read at each evaluation.
std::uint32_t KivKinEqFourierDriver::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinEqDriver::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    const int rows = GetDim();
    if (driver::SizeOf(m_a->Data(), 0) != rows)
        driver::Fatal(
            m_a, "The number of rows in the matrix must be the same as the number of driven coordinates");
    m_termCount = driver::SizeOf(m_a->Data(), 1);
    m_coefA = m_a->Data().DoubleElements();
    if (driver::SizeOf(m_b->Data(), 0) != rows)
        driver::Fatal(m_b,
                      "Number of rows in the matrix must be the same as the number of driven coordinates");
    if (driver::SizeOf(m_b->Data(), 1) != m_termCount)
        driver::Fatal(this, "The same number of Fourier terms, i.e., columns, must be specified in A and B");
    m_coefB = m_b->Data().DoubleElements();
    m_seriesType = m_type->GetStateValue(0);
    return answer;
}

// Term j of series row (a, b) differentiated `order` times (0 to 2) at the angle j·ω·t, jw = j·ω.
static double FourierTerm(std::int32_t type, double a, double b, double jw, double angle, int order) {
    // For CosSin, b is the amplitude of the sine part; for the other types it is a phase added to
    // the angle, in radians. That is why b multiplies in the first case and stays inside the
    // function in the others.
    switch (order) {
    case 0:
        switch (type) {
        case KivKinEqFourierDriver::CosSin:
            return a * std::cos(angle) + b * std::sin(angle);
        case KivKinEqFourierDriver::Cos:
            return a * std::cos(angle + b);
        default:
            return a * std::sin(angle + b);
        }
    case 1:
        switch (type) {
        case KivKinEqFourierDriver::CosSin:
            return jw * (b * std::cos(angle) - a * std::sin(angle));
        case KivKinEqFourierDriver::Cos:
            return -(jw * a * std::sin(angle + b));
        default:
            return jw * a * std::cos(angle + b);
        }
    // The second derivative is the term itself times -(jw * jw): a cosine term with a = 2, b = 0
    // and jw = 3 has position 2 and acceleration -18 at angle 0.
    default:
        switch (type) {
        case KivKinEqFourierDriver::CosSin:
            return -(jw * jw * (a * std::cos(angle) + b * std::sin(angle)));
        case KivKinEqFourierDriver::Cos:
            return -(jw * jw * a * std::cos(angle + b));
        default:
            return -(jw * jw * a * std::sin(angle + b));
        }
    }
}

// Sums the terms of each row, where column j is the harmonic j * omega. With Freq = 0.5, omega is
// pi, so the term j = 2 has the angle pi / 2 at t = 0.25. Without columns the row's value is 0.
void KivKinEqFourierDriver::EvaluateSeries(int order, std::span<double> out) const {
    const double t = GetCurrentTime();
    // The frequency as Freq holds it now: a Set Value on it between runs takes effect in the next.
    const double omega = m_freq->Data()[0] * 2.0 * kPi;
    const auto n = static_cast<std::size_t>(m_termCount);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double* a = m_coefA + n * i;
        const double* b = m_coefB + n * i;
        double sum = 0.0;
        // The constant term has no rates.
        for (std::size_t j = order > 0 ? 1 : 0; j < n; ++j) {
            const double jw = static_cast<double>(j) * omega;
            sum += FourierTerm(m_seriesType, a[j], b[j], jw, jw * t, order);
        }
        out[i] = sum;
    }
}

void KivKinEqFourierDriver::UpdateDriverPos() {
    EvaluateSeries(0, DriverPos());
}

void KivKinEqFourierDriver::UpdateDriverVel() {
    EvaluateSeries(1, DriverVel());
}

void KivKinEqFourierDriver::UpdateDriverAcc() {
    EvaluateSeries(2, DriverAcc());
}
