#pragma once
// One smooth square-wave signal: a level that moves to new levels at given times, each through a
// smooth transition of given duration that ends at its time. Built as a table of segments: constant
// levels and transitions whose every derivative is zero at both ends.

#include "RUzod/interp/AFunction.h"

#include <memory>
#include <vector>

namespace RUzod {

// A piece of the wave, valid on start <= x < end.
class ASquareWaveSegmentBase {
public:
    ASquareWaveSegmentBase(double start, double end) : start(start), end(end) {}
    virtual ~ASquareWaveSegmentBase() = default;

    virtual double Evaluate(double x, int order) const = 0;
    virtual double GetLevel() const = 0;

    bool Contains(double x) const { return start <= x && x < end; }

protected:
    double start;
    double end;
};

class ASquareWaveSegmentConst : public ASquareWaveSegmentBase {
public:
    ASquareWaveSegmentConst(double start, double end, double value)
        : ASquareWaveSegmentBase(start, end), value(value) {}

    double Evaluate(double x, int order) const override { return order == 0 ? value : 0.0; }
    double GetLevel() const override { return value; }

private:
    double value;
};

// A transition from the start level to the end level with the shape of e^(−1/t) in the abscissa's
// own units.
class ASquareWaveSegmentStepBase : public ASquareWaveSegmentBase {
public:
    ASquareWaveSegmentStepBase(double start, double end, double startLevel, double endLevel)
        : ASquareWaveSegmentBase(start, end), startLevel(startLevel), endLevel(endLevel),
          delta(endLevel - startLevel) {}

    // Orders 1 and 2; every other order but 0 gives 0.
    double Evaluate(double x, int order) const override;
    double GetLevel() const override { return endLevel; }

protected:
    // The value: start level + Δ·φ(x − start)/S, written from the end level for a down step.
    virtual double Value(double x) const = 0;
    // φ(t1)/S and φ(t2)/S with t1 = x − start, t2 = end − x, S = φ(t1) + φ(t2).
    void Shares(double x, double& share1, double& share2) const;

    double startLevel;
    double endLevel;
    double delta;
};

class ASquareWaveSegmentStepUpExp : public ASquareWaveSegmentStepBase {
public:
    using ASquareWaveSegmentStepBase::ASquareWaveSegmentStepBase;

protected:
    double Value(double x) const override;
};

class ASquareWaveSegmentStepDownExp : public ASquareWaveSegmentStepBase {
public:
    using ASquareWaveSegmentStepBase::ASquareWaveSegmentStepBase;

protected:
    double Value(double x) const override;
};

class ASquareWaveFunctionOneDim : public AFunction {
public:
    // Transition m ends at Ts[m], lasts dT[m mod ndT] and reaches valuesRow[m mod nValues]; before the
    // first transition the wave holds initialLevel. Transitions that overlap leave the error text
    // "Insufficient time-spacing between state transitions".
    ASquareWaveFunctionOneDim(const double* Ts, int nTs, const double* valuesRow, int nValues,
                              const double* dT, int ndT, double initialLevel);
    ~ASquareWaveFunctionOneDim() override = default;

    bool SetArgument(const double* args, int index) override;
    // Writes one value from the segment that contains x; false, writing nothing, when none does.
    bool Evaluate(double* out, int order) override;
    virtual bool SetX(double xIn) {
        x = xIn;
        return true;
    }
    virtual double GetX() const { return x; }

private:
    int nTs;
    const double* Ts;
    std::vector<double> level;
    std::vector<double> duration;
    double initialLevel;
    std::vector<std::unique_ptr<ASquareWaveSegmentBase>> segments;
    double x = 0.0;
};

} // namespace RUzod
