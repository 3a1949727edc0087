#pragma once
// KivFunInterpol: the parametric function that interpolates a table of data points, parameter
// values "T" and a matrix "Data" with one column per point and one row per component of the
// result, given in the model or read from the text file "FileName". "Type" chooses the curve: the
// first point everywhere, a piecewise-linear interpolation (holding the end values outside the
// data), or a Bezier or B-spline curve through the first and last points with the others as
// control points (refusing parameters outside the data).

#include "KivStd/functions/KivParamFun.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KivEnumState;
class KivFileVar;
class KivInterPolType;
class KivMatrix;
class KivSwitchVar;
class KivVector;
namespace RUzod {
class AInterpolFunction;
}

class KivFunInterpol : public KivParamFun {
    KIV_RUNTIME_CLASS(KivFunInterpol)
    KivFunInterpol(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivFunInterpol() override;

    // At Const, after the constants: reads the data file when the model names one.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // Fills "T" and "Data" from the file named by "FileName".
    void ReadDataFile();

    void PrepareFunctionData() override;
    void Evaluate(double* out, double t) override;
    // Orders 0 to 2 for the curves, 0 and 1 for the piecewise-linear type, any for the constant.
    void EvaluateDerivative(double* out, double t, int order) override;
    RUzod::AFunction* GetNumericFunction() override;

    KivInterPolType& GetType() const { return *m_type; }
    KivIntVar& GetBsplineOrder() const { return *m_bsplineOrder; }
    KivVector& GetT() const { return *m_t; }
    KivMatrix& GetDataMember() const { return *m_data; }

protected:
    // The copies of "T" and "Data" the numeric interpolation reads stand for those members: the
    // data is current while their shapes, their elements and the other settings are unchanged
    // (a table of marker positions is held once more here, not twice).
    bool IsPreparedDataCurrent() const override;
    void KeepPreparedDataState() override;

private:
    KivInterPolType* m_type;         // "Type"
    KivIntVar* m_bsplineOrder;       // "BsplineOrder"
    KivVector* m_t;                  // "T"
    KivMatrix* m_data;               // "Data"
    KivFileVar* m_fileName;          // "FileName"
    KivSwitchVar* m_continueOnError; // "FileErrorContinueOnOff"

    // The numeric interpolation and the copies of the points it reads, rebuilt with the data.
    std::vector<double> m_points;
    std::vector<double> m_values;
    std::unique_ptr<RUzod::AInterpolFunction> m_interpolation;
    // What the last successful rebuild was made from, besides the copies.
    struct PreparedState {
        std::vector<std::int32_t> tSizes;
        std::vector<std::int32_t> dataSizes;
        std::vector<KivEnumState*> type;
        std::vector<std::int32_t> bsplineOrder;
        std::string fileName;
    };
    std::optional<PreparedState> m_prepared;
};
