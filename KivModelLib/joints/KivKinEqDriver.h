#pragma once
// Drivers: kinematic constraints whose rows prescribe the organised measure as a function of
// time. Row i demands measure_i(q) - d_i(t) = 0 (hard) or asks for it in weighted least squares
// (soft). The driver computes d(t), d'(t) and d''(t) when the study sets the time and subtracts
// them from the constraint's position, velocity and acceleration in the same time point:
//
//   KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {0.3};
//                                  DriverVel = {0.5}; DriverAcc = {1.2}; };
//
//   KivKinEqDriver            the base: drive values 0
//   KivKinEqSimpleDriver      constant acceleration from DriverPos, DriverVel, DriverAcc
//   KivKinEqPolynomialDriver  one polynomial of t per row (PolyCoef, ascending powers)
//   KivKinEqFourierDriver     one Fourier series of t per row (Type, Freq, A, B)
//
// The drivers built on parameter functions (KivKinDriver, KivKinMotion, KivKinDriverMarker) are
// in KivKinDriver.h, the interpolation driver in KivKinEqInterPolDriver.h.

#include "KivModelLib/joints/KivKinEq.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class KivEnumFourierSerieType;
class KivMatrix;
class KivVar;
class KivVector;

class KivKinEqDriver : public KivKinEq {
    KIV_RUNTIME_CLASS(KivKinEqDriver)
    KIV_MECH_STAMP_ONLY_KINDS(KivKinEqDriver)
    KIV_MECH_BASE_MOMENT_HOOK(KivKinEqDriver)
    KivKinEqDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinEqDriver() override;

    // The constraint's checks; at DesignVar the driver's design counts as evaluated (a subclass
    // that refuses it stops the load).
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The measure's position minus the drive value, on every row (active force-dependent rows
    // minus their offset as well).
    void UpdatePos() override;
    // The measure's rates minus the drive rates, on the rows that are not actively
    // force-dependent: those keep the measure's rates.
    void UpdateVel() override;
    void UpdateAcc() override;
    // The drive of time.
    bool DependsExplicitlyOnTime() override { return true; }
    // Minus the drive rates, on the rows that are not actively force-dependent (0 on those).
    void GetVelAtRest(double* out) const override;
    // Sum over the rows of the drive velocity times the reaction's force.
    double GetPmech() const final;
    // Where GetPmech finds its terms: the power is the sum from +0.0 of drive[i] · force[i] over
    // the n rows, in that order (the drive velocities and the reaction's "Fout"). They stay while
    // no real-number array moves (AFloatData::GetStorageMoveCount) and neither the driver nor its
    // reaction is configured again.
    void GetPowerFactors(const double*& drive, const double*& force, int& n) const;
    // The time, the weights, then the drive position, velocity and acceleration at it; a drive
    // value that is not finite stops the analysis with a message that names the driver, the row,
    // the value and the time.
    void SetTime(double t) override;
    bool SetTimeOnlyStores() const override { return false; }
    // Also the drive values at the object's current time, so that a model evaluated outside a
    // study (after a load) shows its drive values at its time.
    void ResetForPosVar() override;

    // Fill the drive values for the current time "t"; nothing here, so they stay 0.
    virtual void UpdateDriverPos() {}
    virtual void UpdateDriverVel() {}
    virtual void UpdateDriverAcc() {}
    // The three above one after the other, as setting the time runs them: a driver that finds
    // all its drive values in one walk does so here, with the same numbers. t is the current time
    // (GetCurrentTime), which setting the time has just stored.
    virtual void UpdateDriverPosVelAcc([[maybe_unused]] double t) {
        UpdateDriverPos();
        UpdateDriverVel();
        UpdateDriverAcc();
    }

    // The drive values of the current time, one per row.
    std::vector<double> GetDriverPosValues() const { return AsVector(DriverPos()); }
    std::vector<double> GetDriverVelValues() const { return AsVector(DriverVel()); }
    std::vector<double> GetDriverAccValues() const { return AsVector(DriverAcc()); }

protected:
    // The constraint's configuration, then the drive values sized to nDim and set to 0.
    void ConfigureHook() override;
    // The drive values at the current time for ResetForPosVar; drivers whose curve does not
    // reach every time leave them when the time is outside.
    virtual void UpdateDriveValuesAtCurrentTime();
    double GetCurrentTime() const;
    // Refuses the drive values of time t when one is NaN or infinite.
    void CheckDriveValues(double t) const;
    // Whether setting the time sets the constraint's weights as well (it has weight functions).
    bool WeightsFollowTime() const { return m_drive.weightsFollowTime; }
    // Stops the analysis naming the first drive value that is not finite (CheckDriveValues found one).
    [[gnu::cold, gnu::noinline]] void ReportDriveValueNotFinite(double t) const;

    // The drive values of the current time, one per row, where the driver keeps them.
    std::span<double> DriverPos() { return {m_drive.values, m_drive.rows}; }
    std::span<double> DriverVel() { return {m_drive.values + m_drive.rows, m_drive.rows}; }
    std::span<double> DriverAcc() { return {m_drive.values + 2 * std::size_t{m_drive.rows}, m_drive.rows}; }
    std::span<const double> DriverPos() const { return {m_drive.values, m_drive.rows}; }
    std::span<const double> DriverVel() const { return {m_drive.values + m_drive.rows, m_drive.rows}; }
    std::span<const double> DriverAcc() const {
        return {m_drive.values + 2 * std::size_t{m_drive.rows}, m_drive.rows};
    }

private:
    // --- Per step --------------------------------------------------------------------------------
    // The drive position, velocity and acceleration values, rows numbers each, one after the other:
    // for a driver of at most kRoomRows rows (most drive one or two) on one cache line with their
    // place and count, so that each pass of a step meets them with the count on a line of the
    // driver's own instead of on the lines of three vectors and their heap blocks; the others in
    // m_driveHeap. Sized and set to 0 by the configuration. With them, whether the constraint has
    // weight functions, which the time then sets as well: without, setting the time need not look
    // at the weights.
    static constexpr std::size_t kRoomRows = 2;
    struct alignas(64) DriveValues {
        double* values = nullptr;
        std::uint32_t rows = 0;
        bool weightsFollowTime = true;
        double room[3 * kRoomRows] = {};
    } m_drive;
    static_assert(sizeof(DriveValues) == 64, "the drive values of a small driver fill one cache line");
    std::vector<double> m_driveHeap;
    static std::vector<double> AsVector(std::span<const double> values) {
        return {values.begin(), values.end()};
    }

protected:
    bool m_designEvaluated = false;
};

class KivKinEqSimpleDriver : public KivKinEqDriver {
    KIV_RUNTIME_CLASS(KivKinEqSimpleDriver)
    KIV_MECH_STAMP_ONLY_KINDS(KivKinEqSimpleDriver)
    KIV_MECH_BASE_MOMENT_HOOK(KivKinEqSimpleDriver)
    KivKinEqSimpleDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinEqSimpleDriver() override;

    // At DesignVar, once configured: DriverPos and DriverAcc the model leaves open become nDim
    // zeros.
    void ResetForMoment(EvalMoment moment) override;
    // At DesignVar: each of DriverPos, DriverVel, DriverAcc has nDim elements.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdateDriverPos() override;
    void UpdateDriverVel() override;
    void UpdateDriverAcc() override;
    // Each row's position, velocity and acceleration in one walk over the rows.
    void UpdateDriverPosVelAcc(double t) final;
    // As the driver's base sets the time: the time stored, the drive values at it, their check.
    void SetTime(double t) override;

private:
    // Row i's drive position, velocity and acceleration at t from the members' elements pos0[i],
    // vel0[i] and acc0[i], for every row of the spans.
    static void DriveRows(std::span<double> pos, std::span<double> vel, std::span<double> acc,
                          const double* pos0, const double* vel0, const double* acc0, double t);
    // Moves the elements of DriverPos, DriverVel, DriverAcc and the time into m_ownRoom when the
    // driver drives one row without weight functions, and notes when they are found there.
    void KeepMembersInRoom();

    // --- Model -----------------------------------------------------------------------------------
    KivVector* m_pos;
    KivVector* m_vel;
    KivVector* m_acc;

    // --- Per step --------------------------------------------------------------------------------
    // The elements of DriverPos, DriverVel, DriverAcc (in that order) and of the time "t" of a driver
    // of one row, kept in the driver's own storage (moved, not changed) once a time is set, with the
    // count of storage moves (AFloatData::GetStorageMoveCount) when they were last found here:
    // while it stands, setting the time writes the time and reads the three numbers on this line
    // alone, instead of on the lines of four members and of the driver's links to them.
    struct alignas(64) OwnRoom {
        static constexpr std::uint64_t kNotFound = ~std::uint64_t{0};
        static constexpr std::size_t kTime = 3;
        std::uint64_t moves = kNotFound;
        double elements[4] = {};
    } m_ownRoom;
};

class KivKinEqPolynomialDriver : public KivKinEqDriver {
    KIV_RUNTIME_CLASS(KivKinEqPolynomialDriver)
    KIV_MECH_STAMP_ONLY_KINDS(KivKinEqPolynomialDriver)
    KIV_MECH_BASE_MOMENT_HOOK(KivKinEqPolynomialDriver)
    KivKinEqPolynomialDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinEqPolynomialDriver() override;

    // At DesignVar: PolyCoef has one row per driven coordinate.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdateDriverPos() override;
    void UpdateDriverVel() override;
    void UpdateDriverAcc() override;

private:
    // Sum over k >= order of k!/(k-order)!·c_ik·t^(k-order), by Horner's rule.
    void Evaluate(std::span<double> target, int order) const;

    // --- Model -----------------------------------------------------------------------------------
    KivMatrix* m_polyCoef;
    // --- Fixed at DesignVar ----------------------------------------------------------------------
    std::int32_t m_coefCount = 0;
    const double* m_coefData = nullptr;
};

class KivKinEqFourierDriver : public KivKinEqDriver {
    KIV_RUNTIME_CLASS(KivKinEqFourierDriver)
    KIV_MECH_STAMP_ONLY_KINDS(KivKinEqFourierDriver)
    KIV_MECH_BASE_MOMENT_HOOK(KivKinEqFourierDriver)
    KivKinEqFourierDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinEqFourierDriver() override;

    // At DesignVar: A and B have one row per driven coordinate and the same number of columns.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    void UpdateDriverPos() override;
    void UpdateDriverVel() override;
    void UpdateDriverAcc() override;

    enum SeriesType { CosSin = 0, Cos = 1, Sin = 2 };

private:
    // The series (order 0) or its first or second time derivative at the current time, per row.
    void EvaluateSeries(int order, std::span<double> out) const;

    // --- Model -----------------------------------------------------------------------------------
    KivEnumFourierSerieType* m_type;
    KivVar* m_freq;
    KivMatrix* m_a;
    KivMatrix* m_b;
    // --- Fixed at DesignVar ----------------------------------------------------------------------
    std::int64_t m_termCount = 0;
    const double* m_coefA = nullptr;
    const double* m_coefB = nullptr;
    std::int32_t m_seriesType = CosSin;
};
