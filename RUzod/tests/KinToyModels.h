#pragma once
// Small analytic kinematic models for the kinematic solver tests: a planar pendulum in the
// segment coordinates of a mechanical study (position r and four Euler parameters), and a model
// of given scalar equations. Both record what the solvers ask of them.

#include "RUzod/ErrorValues.h"
#include "RUzod/kinsolve/CKinematicModel.h"

#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kiv_test {

// A rod of length L hinged at the global origin about the global z axis, its far end at r. The
// body's point (−L, 0, 0) is the hinge. Coordinates q = (r, e0..e3), velocity coordinates
// (ṙ, ω in the body's axes). Position rows: 3 hinge point rows, 2 hinge axis rows (the body's z
// axis keeps no global x or y component), one driver row e0·sin(θ/2) − e3·cos(θ/2) with the
// driven angle θ(t) = θ0 + ω0·t + ½·α·t² (optional), the Euler-parameter normalisation row last.
// Optional extra rows: a copy of the first axis row (consistent redundancy), or that copy with
// an offset (inconsistent). Velocity-level rows are the first rows without the normalisation.
class PendulumModel : public AMech::CKinematicModel {
public:
    enum class Extra { None, Redundant, Inconsistent };

    explicit PendulumModel(bool driven = true, Extra extra = Extra::None, double length = 0.7)
        : driven(driven), extra(extra), L(length) {}

    double theta0 = 0.3;
    double omega0 = 1.1;
    double alpha = -0.8;

    double Theta(double t) const { return theta0 + omega0 * t + 0.5 * alpha * t * t; }
    double ThetaDot(double t) const { return omega0 + alpha * t; }
    double ThetaDDot() const { return alpha; }

    // The exact solution at time t.
    std::array<double, 7> ExactPositions(double t) const {
        const double th = Theta(t);
        return {L * std::cos(th), L * std::sin(th), 0.0, std::cos(th / 2), 0.0, 0.0, std::sin(th / 2)};
    }
    std::array<double, 6> ExactVelocities(double t) const {
        const double th = Theta(t), w = ThetaDot(t);
        return {-L * w * std::sin(th), L * w * std::cos(th), 0.0, 0.0, 0.0, w};
    }
    std::array<double, 6> ExactAccelerations(double t) const {
        const double th = Theta(t), w = ThetaDot(t), dw = ThetaDDot();
        return {-L * dw * std::sin(th) - L * w * w * std::cos(th),
                L * dw * std::cos(th) - L * w * w * std::sin(th),
                0.0,
                0.0,
                0.0,
                dw};
    }

    std::size_t NumConstraintRows() const { return (driven ? 7 : 6) + (extra == Extra::None ? 0 : 1); }

    std::uint64_t GetNumCoordinates() const override { return 7; }
    std::size_t GetNumVelocityCoordinates() const override { return 6; }
    std::size_t GetNumParameters() const override { return 0; }
    std::size_t GetNumConstraintRows() const override { return NumConstraintRows(); }
    std::size_t GetNumVelocityConstraintRows() const override { return NumConstraintRows() - 1; }

    void SetTime(double t) override {
        CKinematicModel::SetTime(t);
        ++timeSets;
    }
    void SetPositions(const double* values) override {
        std::copy(values, values + 7, q.begin());
        positionHistory.emplace_back(q.begin(), q.end());
    }
    void SetVelocities(const double* values) override { std::copy(values, values + 6, v.begin()); }
    void SetAccelerations(const double* values) override { std::copy(values, values + 6, a.begin()); }
    void SetParameters(const double*) override {}
    void GetPositions(double* out) const override { std::copy(q.begin(), q.end(), out); }
    void GetPositionsDot(double* out) const override {
        // ṙ, then ė = ½·Gᵀ·ω.
        const auto g = G();
        for (int k = 0; k < 3; ++k)
            out[k] = v[k];
        for (int j = 0; j < 4; ++j)
            out[3 + j] = 0.5 * (g[0][j] * v[3] + g[1][j] * v[4] + g[2][j] * v[5]);
    }
    void GetVelocities(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetAccelerations(double* out) const override { std::copy(a.begin(), a.end(), out); }
    void Refresh() override {}

    t_ErrVal EvalConstraints(double* out) override {
        ++constraintEvaluations;
        if (failConstraints.IsError())
            return failConstraints;
        const double e0 = q[3], e1 = q[4], e2 = q[5], e3 = q[6];
        const double a00 = e0 * e0 + e1 * e1 - e2 * e2 - e3 * e3;
        const double a10 = 2 * (e1 * e2 + e0 * e3);
        const double a20 = 2 * (e1 * e3 - e0 * e2);
        out[0] = q[0] - L * a00;
        out[1] = q[1] - L * a10;
        out[2] = q[2] - L * a20;
        out[3] = 2 * (e1 * e3 + e0 * e2);
        out[4] = 2 * (e2 * e3 - e0 * e1);
        std::size_t row = 5;
        if (driven) {
            const double th = Theta(time);
            out[row++] = e0 * std::sin(th / 2) - e3 * std::cos(th / 2);
        }
        if (extra != Extra::None)
            out[row++] = out[3] + (extra == Extra::Inconsistent ? 0.1 : 0.0);
        out[row] = e0 * e0 + e1 * e1 + e2 * e2 + e3 * e3 - 1;
        return {};
    }

    t_ErrVal EvalConstraintJacobianDense(double* out) override {
        ++jacobianEvaluations;
        const std::size_t rows = NumConstraintRows();
        std::fill(out, out + rows * 7, 0.0);
        const double e0 = q[3], e1 = q[4], e2 = q[5], e3 = q[6];
        auto set = [out](std::size_t row, std::array<double, 7> values) {
            std::copy(values.begin(), values.end(), out + row * 7);
        };
        set(0, {1, 0, 0, -2 * L * e0, -2 * L * e1, 2 * L * e2, 2 * L * e3});
        set(1, {0, 1, 0, -2 * L * e3, -2 * L * e2, -2 * L * e1, -2 * L * e0});
        set(2, {0, 0, 1, 2 * L * e2, -2 * L * e3, 2 * L * e0, -2 * L * e1});
        set(3, {0, 0, 0, 2 * e2, 2 * e3, 2 * e0, 2 * e1});
        set(4, {0, 0, 0, -2 * e1, -2 * e0, 2 * e3, 2 * e2});
        std::size_t row = 5;
        if (driven) {
            const double th = Theta(time);
            set(row++, {0, 0, 0, std::sin(th / 2), 0, 0, -std::cos(th / 2)});
        }
        if (extra != Extra::None)
            set(row++, {0, 0, 0, 2 * e2, 2 * e3, 2 * e0, 2 * e1});
        set(row, {0, 0, 0, 2 * e0, 2 * e1, 2 * e2, 2 * e3});
        return {};
    }

    // Velocity level: Jv·v plus the rows' explicit time derivatives.
    t_ErrVal EvalVelocityConstraints(double* out) override {
        const std::size_t rows = NumConstraintRows() - 1;
        std::vector<double> jv(rows * 6);
        VelocityJacobian(jv.data());
        for (std::size_t i = 0; i < rows; ++i) {
            out[i] = 0;
            for (int j = 0; j < 6; ++j)
                out[i] += jv[i * 6 + j] * v[j];
        }
        if (driven)
            out[5] -= ThetaDot(time);
        return {};
    }

    t_ErrVal EvalVelocityConstraintJacobianDense(double* out) override {
        VelocityJacobian(out);
        return {};
    }

    // Minus the acceleration-level values: Jv·a + the terms quadratic in ω + explicit terms.
    t_ErrVal EvalAccelerationRHS(double* out) override {
        const std::size_t rows = NumConstraintRows() - 1;
        std::vector<double> jv(rows * 6);
        VelocityJacobian(jv.data());
        const auto A = Rotation();
        const std::array<double, 3> w{v[3], v[4], v[5]};
        const std::array<double, 3> p{-L, 0, 0};
        const std::array<double, 3> z{0, 0, 1};
        const auto wwp = Cross(w, Cross(w, p));
        const auto wwz = Cross(w, Cross(w, z));
        std::array<double, 3> hinge{}, axis{};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                hinge[i] += A[i][k] * wwp[k];
                axis[i] += A[i][k] * wwz[k];
            }
        std::vector<double> values(rows, 0.0);
        for (std::size_t i = 0; i < rows; ++i)
            for (int j = 0; j < 6; ++j)
                values[i] += jv[i * 6 + j] * a[j];
        values[0] += hinge[0];
        values[1] += hinge[1];
        values[2] += hinge[2];
        values[3] += axis[0];
        values[4] += axis[1];
        std::size_t row = 5;
        if (driven)
            values[row++] -= ThetaDDot();
        if (extra != Extra::None)
            values[row] += axis[0];
        for (std::size_t i = 0; i < rows; ++i)
            out[i] = -values[i];
        return {};
    }

    // What the solvers did.
    int constraintEvaluations = 0;
    int jacobianEvaluations = 0;
    int timeSets = 0;
    std::vector<std::vector<double>> positionHistory;
    // When set, EvalConstraints answers this error.
    t_ErrVal failConstraints;

    std::array<double, 7> q{0, 0, 0, 1, 0, 0, 0};
    std::array<double, 6> v{};
    std::array<double, 6> a{};

private:
    using Mat3 = std::array<std::array<double, 3>, 3>;

    static std::array<double, 3> Cross(const std::array<double, 3>& x, const std::array<double, 3>& y) {
        return {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    }

    // The orientation of the normalised Euler parameters.
    Mat3 Rotation() const {
        const double n = std::sqrt(q[3] * q[3] + q[4] * q[4] + q[5] * q[5] + q[6] * q[6]);
        const double e0 = q[3] / n, e1 = q[4] / n, e2 = q[5] / n, e3 = q[6] / n;
        return Mat3{
            {{e0 * e0 + e1 * e1 - e2 * e2 - e3 * e3, 2 * (e1 * e2 - e0 * e3), 2 * (e1 * e3 + e0 * e2)},
             {2 * (e1 * e2 + e0 * e3), e0 * e0 - e1 * e1 + e2 * e2 - e3 * e3, 2 * (e2 * e3 - e0 * e1)},
             {2 * (e1 * e3 - e0 * e2), 2 * (e2 * e3 + e0 * e1), e0 * e0 - e1 * e1 - e2 * e2 + e3 * e3}}};
    }

    std::array<std::array<double, 4>, 3> G() const {
        const double e0 = q[3], e1 = q[4], e2 = q[5], e3 = q[6];
        return {{{-e1, e0, e3, -e2}, {-e2, -e3, e0, e1}, {-e3, e2, -e1, e0}}};
    }

    // Rows in (ṙ, ω): hinge point ṙ − A·p̃·ω, axis rows −bᵀ·A·z̃·ω, driver zᵀ·A·ω.
    void VelocityJacobian(double* out) const {
        const std::size_t rows = NumConstraintRows() - 1;
        std::fill(out, out + rows * 6, 0.0);
        const auto A = Rotation();
        // p̃ for p = (−L, 0, 0) and z̃ for z = (0, 0, 1).
        const Mat3 pt{{{0, 0, 0}, {0, 0, L}, {0, -L, 0}}};
        const Mat3 zt{{{0, -1, 0}, {1, 0, 0}, {0, 0, 0}}};
        for (int i = 0; i < 3; ++i) {
            out[i * 6 + i] = 1;
            for (int j = 0; j < 3; ++j) {
                double apt = 0;
                for (int k = 0; k < 3; ++k)
                    apt += A[i][k] * pt[k][j];
                out[i * 6 + 3 + j] = -apt;
            }
        }
        auto axisRow = [&](int b, double* row) {
            for (int j = 0; j < 3; ++j) {
                double azt = 0;
                for (int k = 0; k < 3; ++k)
                    azt += A[b][k] * zt[k][j];
                row[3 + j] = -azt;
            }
        };
        axisRow(0, out + 3 * 6);
        axisRow(1, out + 4 * 6);
        std::size_t row = 5;
        if (driven) {
            for (int j = 0; j < 3; ++j)
                out[row * 6 + 3 + j] = A[2][j];
            ++row;
        }
        if (extra != Extra::None)
            axisRow(0, out + row * 6);
    }

    bool driven;
    Extra extra;
    double L;
};

// n coordinates and n equations given as functions; the Jacobian is the model's own (which a
// test may give wrong on purpose).
class FunctionModel : public AMech::CKinematicModel {
public:
    using Values = std::function<void(const double* q, double* out)>;

    FunctionModel(std::size_t n, Values residual, Values jacobian)
        : n(n), residualFn(std::move(residual)), jacobianFn(std::move(jacobian)), q(n, 0.0) {}

    std::uint64_t GetNumCoordinates() const override { return n; }
    std::size_t GetNumParameters() const override { return 0; }
    void SetPositions(const double* values) override {
        std::copy(values, values + n, q.begin());
        positionHistory.push_back(q);
    }
    void SetVelocities(const double*) override {}
    void SetAccelerations(const double*) override {}
    void SetParameters(const double*) override {}
    void GetPositions(double* out) const override { std::copy(q.begin(), q.end(), out); }
    void GetPositionsDot(double*) const override {}
    void GetVelocities(double*) const override {}
    void GetAccelerations(double*) const override {}
    void Refresh() override {}
    t_ErrVal EvalConstraints(double* out) override {
        ++constraintEvaluations;
        residualFn(q.data(), out);
        return {};
    }
    t_ErrVal EvalConstraintJacobianDense(double* out) override {
        ++jacobianEvaluations;
        jacobianFn(q.data(), out);
        return {};
    }

    int constraintEvaluations = 0;
    int jacobianEvaluations = 0;
    std::vector<std::vector<double>> positionHistory;

private:
    std::size_t n;
    Values residualFn;
    Values jacobianFn;
    std::vector<double> q;
};

} // namespace kiv_test
