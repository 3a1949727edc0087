#pragma once

// Hand-built muscle-recruitment records for the tests of the record, the criteria and the
// min-max engine: a record that the test fills directly, and the per-variable vectors the
// recruitment operation would compute for it.

#include "RUzod/optim/CMuscleSystemModel.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace kiv_test {

// A record filled by the test; BuildProblem has nothing to do.
class HandRecord : public DArid::CMuscleSystemModel {
public:
    // kinds: one per variable (muscles first); A given row by row (equations × kinds.size()).
    HandRecord(std::vector<int> kinds, int equations, std::vector<double> rowMajorA, std::vector<double> b) {
        nVariables = static_cast<int>(kinds.size());
        nMuscles = 0;
        for (int kind : kinds)
            nMuscles += kind == DArid::kMuscle ? 1 : 0;
        nEquations = equations;
        variableKinds = std::move(kinds);
        equilibriumMatrix =
            std::make_unique<RUzod::LinAlg::MatrixFR<double>>(equations, nVariables, rowMajorA.data(), true);
        equilibriumRhs = std::make_unique<RUzod::LinAlg::MatrixFR<double>>(equations, 1, b.data(), true);
        muscleStrengths = std::make_unique<RUzod::LinAlg::MatrixFR<double>>(nMuscles, 1, 1.0);
        muscleNominalStrengths = std::make_unique<RUzod::LinAlg::MatrixFR<double>>(nMuscles, 1, 1.0);
    }
    void BuildProblem() override {}

    static DArid::ForceConstraintRow MakeRow(std::vector<int> indices, std::vector<double> coefficients,
                                             double rhs) {
        DArid::ForceConstraintRow row;
        row.indices = RUzod::LinAlg::MatrixFC<int>(static_cast<int>(indices.size()), 1);
        row.coefficients = RUzod::LinAlg::MatrixFC<double>(static_cast<int>(coefficients.size()), 1);
        std::copy(indices.begin(), indices.end(), row.indices.data);
        std::copy(coefficients.begin(), coefficients.end(), row.coefficients.data);
        row.rhs = rhs;
        return row;
    }
    // A cone on the force (i0, i1, i2) with the axes given row by row (3 × 3) and an offset.
    static DArid::ForceConstraintCone MakeCone(std::vector<int> indices, std::vector<double> angles,
                                               std::vector<double> rowMajorAxes, std::vector<double> offset) {
        DArid::ForceConstraintCone cone;
        cone.indices = RUzod::LinAlg::MatrixFC<int>(3, 1);
        std::copy(indices.begin(), indices.end(), cone.indices.data);
        cone.angles = RUzod::LinAlg::MatrixFC<double>(static_cast<int>(angles.size()), 1);
        std::copy(angles.begin(), angles.end(), cone.angles.data);
        cone.axes = RUzod::LinAlg::MatrixFC<double>(3, 3);
        cone.axes.SetBlockRowWise(rowMajorAxes.data(), 0, 2, 0, 2);
        cone.offset = RUzod::LinAlg::MatrixFC<double>(3, 1);
        std::copy(offset.begin(), offset.end(), cone.offset.data);
        return cone;
    }
};

// The vectors a criterion is constructed with.
struct RecruitmentVectors {
    RUzod::LinAlg::MatrixFC<double> weights;
    RUzod::LinAlg::MatrixFC<double> lowerValues;
    RUzod::LinAlg::MatrixFC<int> lowerIndices;
    RUzod::LinAlg::MatrixFC<double> upperValues;
    RUzod::LinAlg::MatrixFC<int> upperIndices;

    // As the recruitment operation makes them: muscle weights as given (0 for reactions), every
    // muscle at least muscleLower, kind-1 reactions at least 0, kind -1 reactions at most 0 and,
    // when muscleUpper > 0, every muscle at most muscleUpper.
    static RecruitmentVectors For(const DArid::CMuscleSystemModel& record,
                                  const std::vector<double>& muscleWeights, double muscleLower = 0.0,
                                  double muscleUpper = 0.0) {
        RecruitmentVectors v;
        const int n = record.nVariables;
        v.weights = RUzod::LinAlg::MatrixFC<double>(n, 1, 0.0);
        std::vector<int> lower, upper;
        std::vector<double> lowerVal, upperVal;
        int muscle = 0;
        for (int i = 0; i < n; ++i) {
            const int kind = record.variableKinds[static_cast<std::size_t>(i)];
            if (kind == DArid::kMuscle) {
                v.weights.data[i] = muscleWeights[static_cast<std::size_t>(muscle++)];
                lower.push_back(i), lowerVal.push_back(muscleLower);
                if (muscleUpper > 0.0)
                    upper.push_back(i), upperVal.push_back(muscleUpper);
            } else if (kind == DArid::kReactionNonNegative) {
                lower.push_back(i), lowerVal.push_back(0.0);
            } else if (kind == DArid::kReactionNonPositive) {
                upper.push_back(i), upperVal.push_back(0.0);
            }
        }
        v.lowerValues = Doubles(lowerVal), v.lowerIndices = Ints(lower);
        v.upperValues = Doubles(upperVal), v.upperIndices = Ints(upper);
        return v;
    }
    static RUzod::LinAlg::MatrixFC<double> Doubles(const std::vector<double>& values) {
        RUzod::LinAlg::MatrixFC<double> m(static_cast<int>(values.size()), 1);
        std::copy(values.begin(), values.end(), m.data);
        return m;
    }
    static RUzod::LinAlg::MatrixFC<int> Ints(const std::vector<int>& values) {
        RUzod::LinAlg::MatrixFC<int> m(static_cast<int>(values.size()), 1);
        std::copy(values.begin(), values.end(), m.data);
        return m;
    }
};

} // namespace kiv_test
