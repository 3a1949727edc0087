/*
 * Two kinematic models give residuals and their derivatives in closed form at the time,
 * coordinates and rates last set, so the setters have to run before an evaluation. In the
 * polynomial model the equation values and derivatives pass through two shared private helpers,
 * which differentiate the terms by the power rule. The rigid body model writes each rotation entry
 * as a quadratic form in the Euler parameters, so one constant table yields its soft residuals,
 * gradients and Hessians. Both models count calls by name and can be told to answer an error.
 */
#pragma once
// Small analytic kinematic models for the tests of the over-determinate kinematic solvers: a
// model whose soft and hard equations are polynomials in the coordinates with time factors (all
// derivatives exact), and a rigid body whose markers are pulled towards target points.

#include "RUzod/kinsolve/CKinematicModel.h"
#include "RUzod/sparse/CSparseTensor.h"
#include "core/t_ErrVal.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv_test {

// One term coef · τ(t) · Π z_j^p_j of an equation; τ is 1, t, t², sin t or cos t. The variables z
// are the coordinates followed by the model's parameters.
struct PolyTerm {
    enum Time { One, T, T2, Sin, Cos };
    double coef;
    // One exponent per variable, coordinates first. A shorter list is padded with zeros on use, so
    // {2} in a model with three coordinates means the square of the first one.
    std::vector<int> powers;
    Time time = One;
};
using PolyEquation = std::vector<PolyTerm>;

// The k-th time derivative of a term's time factor.
inline double TimeFactor(PolyTerm::Time kind, int k, double t) {
    // k = 0 means the factor itself. The polynomial kinds run out: T2 gives t², 2t, 2 and then 0
    // for each higher k.
    switch (kind) {
    case PolyTerm::One:
        return k == 0 ? 1.0 : 0.0;
    case PolyTerm::T:
        return k == 0 ? t : (k == 1 ? 1.0 : 0.0);
    case PolyTerm::T2:
        return k == 0 ? t * t : (k == 1 ? 2.0 * t : (k == 2 ? 2.0 : 0.0));
    case PolyTerm::Sin: {
        // The derivatives of the sine repeat after four steps, so k = 5 picks entry 1, cos t. k
        // must not be negative.
        const double v[4] = {std::sin(t), std::cos(t), -std::sin(t), -std::cos(t)};
        return v[k % 4];
    }
    case PolyTerm::Cos: {
        const double v[4] = {std::cos(t), -std::sin(t), -std::cos(t), std::sin(t)};
        return v[k % 4];
    }
    }
    // Reached only by a kind outside the enumerators; it gives the function a return value on that
    // path too.
    return 0.0;
}

// Model with nq = nv coordinates, soft and hard polynomial equations and constant weights. Counts
// how often each evaluation is asked for. Optional parameters (their number set by
// SetNumParameters) enter the equations as the variables after the coordinates; equations on the
// parameters alone (paramEqs) give the parameter constraints. SetPositions passes the values
// through normalise when one is set.
class PolyModel : public AMech::CKinematicModel {
public:
    // nq fixes the lengths of q, v and a, and the setters later take from these lengths how many
    // values to copy. Weights that are passed in must number one per soft equation.
    PolyModel(std::size_t nq, std::vector<PolyEquation> soft, std::vector<PolyEquation> hard,
              std::vector<double> weights = {})
        : q(nq, 0.0), v(nq, 0.0), a(nq, 0.0), softEqs(std::move(soft)), hardEqs(std::move(hard)),
          w(std::move(weights)) {
        // The count comes from the member softEqs, because the parameter soft has already been
        // moved from.
        if (w.empty())
            w.assign(softEqs.size(), 1.0);
    }

    std::uint64_t GetNumCoordinates() const override { return q.size(); }
    std::uint64_t GetNumVelocityCoordinates() const override { return q.size(); }
    std::uint64_t GetNumParameters() const override { return p.size(); }
    std::uint64_t GetNumParameterConstraints() const override { return paramEqs.size(); }
    std::int64_t GetExtraResidualFrame() const override { return -1; }
    std::uint64_t GetNumConstraintRows() const override { return softEqs.size() + hardEqs.size(); }
    std::uint64_t GetNumVelocityConstraintRows() const override { return softEqs.size() + hardEqs.size(); }
    std::uint64_t GetNumSoftConstraints() const override { return softEqs.size(); }
    std::uint64_t GetNumVelocitySoftConstraints() const override { return softEqs.size(); }
    std::uint64_t GetNumHardConstraints() const override { return hardEqs.size(); }
    std::uint64_t GetNumVelocityHardConstraints() const override { return hardEqs.size(); }

    // Call this before SetParameters, which copies as many values as p holds. The new parameters
    // start at zero, and parameter m is variable q.size() + m of the equations.
    void SetNumParameters(std::size_t np) { p.assign(np, 0.0); }

    void SetTime(double t) override {
        ++calls["time"];
        timesSet.push_back(t);
        // The base class keeps the time that D reads back through GetTime, so this call must stay.
        CKinematicModel::SetTime(t);
    }
    void SetPositions(const double* values) override {
        // The number of values read is the present length of q. The source must not lie inside q
        // itself, since assign does not accept a range of its own vector.
        q.assign(values, values + q.size());
        // The function changes the stored vector in place, so GetPositions and later evaluations
        // see its result and not the values the caller passed.
        if (normalise)
            normalise(q);
    }
    void SetVelocities(const double* values) override { v.assign(values, values + v.size()); }
    void SetAccelerations(const double* values) override { a.assign(values, values + a.size()); }
    void SetParameters(const double* values) override {
        ++calls["p"];
        p.assign(values, values + p.size());
    }
    void Refresh() override {}
    void GetPositions(double* out) const override { std::copy(q.begin(), q.end(), out); }
    // The velocity coordinates are the plain time derivatives of the coordinates here, so v
    // answers this as well as GetVelocities.
    void GetPositionsDot(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetVelocities(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetAccelerations(double* out) const override { std::copy(a.begin(), a.end(), out); }

    // d^k/dt^k of the derivative of equation eq by the variables listed in by (coordinates, then
    // parameters).
    double D(const PolyEquation& eq, const std::vector<int>& by, int k) const {
        const std::size_t nz = q.size() + p.size();
        double sum = 0.0;
        for (const PolyTerm& term : eq) {
            // A copy, because the differentiation below uses up the exponents, padded so that each
            // coordinate and parameter has one.
            std::vector<int> pw = term.powers;
            pw.resize(nz, 0);
            // Only the explicit time factor is differentiated by time. The coordinates count as
            // fixed, so their velocities do not enter and a caller that needs the total rate has
            // to add those terms.
            double value = term.coef * TimeFactor(term.time, k, GetTime());
            // Power rule, once per listed variable, with the exponent lowered in between so that
            // repeats work: 4·z0³ by {0, 0} gives 4·3·2 = 24 and leaves exponent 1, that is 24·z0.
            for (int j : by) {
                value *= pw[j];
                --pw[j];
            }
            // This skip is needed for correct values: differentiating by an absent variable leaves
            // exponent −1, and at a zero coordinate pow would give infinity and the product 0·∞ a
            // NaN.
            if (value == 0.0)
                continue;
            // pow(0, 0) is 1, so variables that do not occur in the term leave the product alone
            // even when they are zero.
            for (std::size_t j = 0; j < nz; ++j)
                value *= std::pow(j < q.size() ? q[j] : p[j - q.size()], pw[j]);
            sum += value;
        }
        return sum;
    }

    // The string passed here and in the evaluations below is both the key in calls and the name
    // compared with failing, so tests depend on its exact spelling.
    t_ErrVal EvalSoftConstraints(double* out) override { return Values(softEqs, 0, "r", out); }
    t_ErrVal EvalHardConstraints(double* out) override { return Values(hardEqs, 0, "c", out); }
    t_ErrVal EvalSoftConstraintTimeDerivative(double* out) override {
        return Values(softEqs, 1, "rDot", out);
    }
    t_ErrVal EvalSoftConstraintSecondTimeDerivative(double* out) override {
        return Values(softEqs, 2, "rDDot", out);
    }
    t_ErrVal EvalHardConstraintTimeDerivative(double* out) override {
        return Values(hardEqs, 1, "cDot", out);
    }
    t_ErrVal EvalHardConstraintSecondTimeDerivative(double* out) override {
        return Values(hardEqs, 2, "cDDot", out);
    }
    // jacobianFactor enters here alone. With a factor of 2 the reported Jacobian is twice the true
    // one, while the residuals, Hessians and time derivatives stay exact.
    t_ErrVal EvalSoftConstraintJacobian(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(softEqs, 0, "J", t, jacobianFactor);
    }
    t_ErrVal EvalHardConstraintJacobian(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(hardEqs, 0, "A", t);
    }
    // Both orders of a mixed derivative are visited, so the tensor holds the full symmetric
    // Hessian of each equation and not one triangle.
    t_ErrVal EvalSoftConstraintHessians(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(softEqs, 0, "R", t);
    }
    t_ErrVal EvalHardConstraintHessians(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(hardEqs, 0, "B", t);
    }
    t_ErrVal EvalSoftConstraintThirdDerivatives(AMech::CSparseTensor<4, double>& t) override {
        return Derivatives<4>(softEqs, 0, "RThird", t);
    }
    t_ErrVal EvalHardConstraintThirdDerivatives(AMech::CSparseTensor<4, double>& t) override {
        return Derivatives<4>(hardEqs, 0, "BThird", t);
    }
    // For a term t²·z0² the entry is 2t·2·z0 = 4·t·z0: the derivative by the coordinate first,
    // then the partial derivative by time.
    t_ErrVal EvalSoftConstraintJacobianTimeDerivative(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(softEqs, 1, "JDot", t);
    }
    t_ErrVal EvalSoftConstraintJacobianSecondTimeDerivative(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(softEqs, 2, "JDDot", t);
    }
    t_ErrVal EvalHardConstraintJacobianTimeDerivative(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(hardEqs, 1, "ADot", t);
    }
    t_ErrVal EvalHardConstraintJacobianSecondTimeDerivative(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(hardEqs, 2, "ADDot", t);
    }
    t_ErrVal EvalSoftConstraintHessiansTimeDerivative(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(softEqs, 1, "RDot", t);
    }
    t_ErrVal EvalHardConstraintHessiansTimeDerivative(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(hardEqs, 1, "BDot", t);
    }
    // The flag selects the parameters for the column index, which starts at 0 for the first
    // parameter.
    t_ErrVal EvalSoftConstraintParameterJacobian(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(softEqs, 0, "D", t, 1.0, {true});
    }
    t_ErrVal EvalHardConstraintParameterJacobian(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(hardEqs, 0, "Bp", t, 1.0, {true});
    }
    t_ErrVal EvalSoftConstraintParameterHessians(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(softEqs, 0, "Rpp", t, 1.0, {true, true});
    }
    t_ErrVal EvalHardConstraintParameterHessians(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(hardEqs, 0, "Bpp", t, 1.0, {true, true});
    }
    // The second index runs over the coordinates and the third over the parameters; swapping the
    // flags would transpose each equation's block.
    t_ErrVal EvalSoftConstraintMixedHessians(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(softEqs, 0, "Rqp", t, 1.0, {false, true});
    }
    t_ErrVal EvalHardConstraintMixedHessians(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(hardEqs, 0, "Bqp", t, 1.0, {false, true});
    }
    // These equations use the same variable numbering as the others, so the coordinate exponents
    // still come first: with two coordinates, the first parameter alone is {0, 0, 1}.
    t_ErrVal EvalParameterConstraints(double* out) override { return Values(paramEqs, 0, "g", out); }
    t_ErrVal EvalParameterConstraintJacobian(AMech::CSparseTensor<2, double>& t) override {
        return Derivatives<2>(paramEqs, 0, "G", t, 1.0, {true});
    }
    t_ErrVal EvalParameterConstraintHessians(AMech::CSparseTensor<3, double>& t) override {
        return Derivatives<3>(paramEqs, 0, "Gpp", t, 1.0, {true, true});
    }
    t_ErrVal EvalSoftConstraintWeights(double* out) override {
        ++calls["w"];
        std::copy(w.begin(), w.end(), out);
        return {};
    }
    // The weights do not depend on time, so this rate and the second one below are zero, one entry
    // per weight.
    t_ErrVal EvalSoftConstraintWeightsTimeDerivative(double* out) override {
        std::fill(out, out + w.size(), 0.0);
        return {};
    }
    t_ErrVal EvalSoftConstraintWeightsSecondTimeDerivative(double* out) override {
        std::fill(out, out + w.size(), 0.0);
        return {};
    }

    std::vector<double> q, v, a, p;
    std::vector<PolyEquation> softEqs, hardEqs, paramEqs;
    std::vector<double> w;
    // Every time set, in order.
    std::vector<double> timesSet;
    // Empty by default, which SetPositions tests before the call. The function must keep the
    // length of the vector, since q.size() is the model's number of coordinates.
    std::function<void(std::vector<double>&)> normalise;
    // Calls per evaluation, by the name of what it gives.
    std::map<std::string, int> calls;
    // An evaluation of this name fails with this error.
    std::string failing;
    t_ErrVal failure{"toy model failure"};
    // Scales the soft equations' Jacobian as reported (a model with wrong derivatives).
    double jacobianFactor = 1.0;

private:
    t_ErrVal Values(const std::vector<PolyEquation>& eqs, int k, const std::string& name, double* out) {
        // Counted before the failure test, so a failing call shows up in calls too; out is then
        // left unwritten.
        ++calls[name];
        if (failing == name)
            return failure;
        for (std::size_t i = 0; i < eqs.size(); ++i)
            out[i] = D(eqs[i], {}, k);
        return {};
    }

    // Derivatives by N - 1 variables; byParameter[d] picks the parameters instead of the
    // coordinates for index d + 1.
    template <int N, class Tensor>
    t_ErrVal Derivatives(const std::vector<PolyEquation>& eqs, int k, const std::string& name, Tensor& t,
                         double factor = 1.0, std::array<bool, N - 1> byParameter = {}) {
        ++calls[name];
        if (failing == name)
            return failure;
        const int nq = static_cast<int>(q.size());
        std::array<int, N - 1> first{}, count{};
        for (int d = 0; d < N - 1; ++d) {
            // first is where the chosen kind begins among the variables, and count is how many it
            // has: with three coordinates and two parameters, a parameter index covers variables 3
            // and 4.
            first[d] = byParameter[d] ? nq : 0;
            count[d] = byParameter[d] ? static_cast<int>(p.size()) : nq;
            // Without variables of this kind the tensor gets no entries. Leaving here also keeps
            // the loop below from starting on a variable that does not exist, as it evaluates
            // before it checks the range.
            if (count[d] == 0)
                return {};
        }
        std::array<int, N> idx{};
        for (std::size_t i = 0; i < eqs.size(); ++i) {
            idx[0] = static_cast<int>(i);
            // Every combination of N - 1 variables of the chosen kinds.
            std::vector<int> by(first.begin(), first.end());
            // Counts like an odometer with the last index fastest. For two coordinates and N = 3,
            // by runs through (0,0), (0,1), (1,0), (1,1).
            for (;;) {
                const double value = D(eqs[i], by, k);
                // Zero derivatives are not stored, so the set of entries can change with the
                // coordinates and time: the derivative 2·z0 of z0² has no entry at z0 = 0.
                if (value != 0.0) {
                    // by holds variable numbers, while the tensor counts from 0 within each kind:
                    // with three coordinates, parameter variable 4 becomes index 1.
                    for (int d = 0; d < N - 1; ++d)
                        idx[d + 1] = by[d] - first[d];
                    t.SetValue(idx, factor * value);
                }
                int d = N - 2;
                // An index that reaches its end goes back to its start and carries into the one
                // before it; d falls below 0 once the first index has overflowed, which ends the
                // equation.
                while (d >= 0 && ++by[d] == first[d] + count[d]) {
                    by[d] = first[d];
                    --d;
                }
                if (d < 0)
                    break;
            }
        }
        return {};
    }
};

// A rigid body (position r, Euler parameters e) with markers at s_k in its own axes, each pulled by
// three soft rows r + R(e)·s_k − p_k(t) towards a target that turns about the global z axis at
// the rate omega, p_k(t) = Rz(omega·t)·p_k; one hard row keeps e of unit length. Velocities are
// the time derivatives of the seven coordinates (nv = nq).
class RigidBodyModel : public AMech::CKinematicModel {
public:
    using Vec3 = std::array<double, 3>;

    // Markers and targets are paired by position, so there must be at least as many targets as
    // markers. The start coordinates are the identity orientation at the origin, which already
    // satisfies the unit length row.
    RigidBodyModel(std::vector<Vec3> markersIn, std::vector<Vec3> targetsIn, double omegaIn = 0.0)
        : markers(std::move(markersIn)), targets(std::move(targetsIn)),
          omega(omegaIn), q{0, 0, 0, 1, 0, 0, 0}, v(7, 0.0), a(7, 0.0) {
        // R_ab(e) = eᵀ M_ab e.
        auto set = [&](int ra, int rb, int i, int j, double value) {
            // An off-diagonal value goes to both (i, j) and (j, i), so the quadratic form counts
            // it twice: set(0, 1, 0, 3, -1) contributes −2·e0·e3 to R_01. The matrices stay
            // symmetric, which the gradient formula in Quadratic needs.
            M[ra][rb][i][j] += value;
            if (i != j)
                M[ra][rb][j][i] += value;
        };
        // Signs of the squares in the diagonal entries of the rotation; the second row reads e0² −
        // e1² + e2² − e3².
        const double diag[3][4] = {{1, 1, -1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}};
        for (int ra = 0; ra < 3; ++ra)
            for (int i = 0; i < 4; ++i)
                M[ra][ra][i][i] = diag[ra][i];
        set(0, 1, 1, 2, 1), set(0, 1, 0, 3, -1);
        set(0, 2, 1, 3, 1), set(0, 2, 0, 2, 1);
        set(1, 0, 1, 2, 1), set(1, 0, 0, 3, 1);
        set(1, 2, 2, 3, 1), set(1, 2, 0, 1, -1);
        set(2, 0, 1, 3, 1), set(2, 0, 0, 2, -1);
        set(2, 1, 2, 3, 1), set(2, 1, 0, 1, 1);
    }

    // Row 3·k + ra belongs to marker k and axis ra, the numbering shared by all soft evaluations
    // below.
    std::size_t NumSoft() const { return 3 * markers.size(); }
    std::uint64_t GetNumCoordinates() const override { return 7; }
    std::uint64_t GetNumVelocityCoordinates() const override { return 7; }
    std::uint64_t GetNumParameters() const override { return 0; }
    std::uint64_t GetNumConstraintRows() const override { return NumSoft() + 1; }
    std::uint64_t GetNumVelocityConstraintRows() const override { return NumSoft() + 1; }
    std::uint64_t GetNumSoftConstraints() const override { return NumSoft(); }
    std::uint64_t GetNumVelocitySoftConstraints() const override { return NumSoft(); }
    std::uint64_t GetNumHardConstraints() const override { return 1; }
    std::uint64_t GetNumVelocityHardConstraints() const override { return 1; }

    // The Euler parameters are stored as given, without normalising. A length other than one
    // appears in the hard row and scales the rotation by its square: e = (2, 0, 0, 0) turns a
    // marker s into 4·s.
    void SetPositions(const double* values) override { std::copy(values, values + 7, q.begin()); }
    void SetVelocities(const double* values) override { std::copy(values, values + 7, v.begin()); }
    void SetAccelerations(const double* values) override { std::copy(values, values + 7, a.begin()); }
    void SetParameters(const double*) override {}
    void Refresh() override {}
    void GetPositions(double* out) const override { std::copy(q.begin(), q.end(), out); }
    void GetPositionsDot(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetVelocities(double* out) const override { std::copy(v.begin(), v.end(), out); }
    void GetAccelerations(double* out) const override { std::copy(a.begin(), a.end(), out); }

    // The target k at time t, and its first and second time derivatives.
    Vec3 Target(std::size_t k, int derivative) const {
        const double t = GetTime(), c = std::cos(omega * t), s = std::sin(omega * t);
        const Vec3& p = targets[k];
        const Vec3 turned{c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]};
        if (derivative == 0)
            return turned;
        // For p = (1, 0, 0), omega = 2 and t = 0 the first derivative is (0, 2, 0) and the second
        // (−4, 0, 0).
        if (derivative == 1)
            return {-omega * turned[1], omega * turned[0], 0.0};
        // Any derivative argument other than 0 or 1 ends up here.
        return {-omega * omega * turned[0], -omega * omega * turned[1], 0.0};
    }
    // e ᵀ N e with N = Σ_b s_b M_ab for soft row (k, a), and its gradient 2·N·e.
    double Quadratic(std::size_t k, int ra, const double* e, double* gradient = nullptr) const {
        // n gathers the marker's components into one symmetric 4 × 4 matrix, so the value and the
        // gradient come from the same product n·e.
        double n[4][4] = {};
        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    n[i][j] += markers[k][b] * M[ra][b][i][j];
        double value = 0.0;
        for (int i = 0; i < 4; ++i) {
            double row = 0.0;
            for (int j = 0; j < 4; ++j)
                row += n[i][j] * e[j];
            value += e[i] * row;
            // The caller provides room for four values; a null pointer asks for the value alone.
            if (gradient)
                gradient[i] = 2.0 * row;
        }
        return value;
    }
    // Entry (i, j) of the second derivative, 2·N. It does not depend on the coordinates: for
    // marker (1, 0, 0), axis 0 and i = j = 0 it is 2.
    double HessianEntry(std::size_t k, int ra, int i, int j) const {
        double sum = 0.0;
        for (int b = 0; b < 3; ++b)
            sum += 2.0 * markers[k][b] * M[ra][b][i][j];
        return sum;
    }

    t_ErrVal EvalSoftConstraints(double* out) override {
        ++calls["r"];
        // The comparison is strict, so an evaluation at exactly failAfter still succeeds. The call
        // has been counted by then, and out stays unwritten.
        if (GetTime() > failAfter)
            return failure;
        for (std::size_t k = 0; k < markers.size(); ++k) {
            const Vec3 p = Target(k, 0);
            for (int ra = 0; ra < 3; ++ra)
                out[3 * k + ra] = q[ra] + Quadratic(k, ra, &q[3]) - p[ra];
        }
        return {};
    }
    t_ErrVal EvalHardConstraints(double* out) override {
        out[0] = q[3] * q[3] + q[4] * q[4] + q[5] * q[5] + q[6] * q[6] - 1.0;
        return {};
    }
    // The soft rows' Jacobian, row by row (3·markers × 7).
    void SoftJacobianDense(double* out) const {
        for (std::size_t k = 0; k < markers.size(); ++k)
            for (int ra = 0; ra < 3; ++ra) {
                double* row = out + (3 * k + ra) * 7;
                std::fill(row, row + 7, 0.0);
                // The position enters the row linearly with factor 1, and the target does not
                // depend on the coordinates, so it adds nothing.
                row[ra] = 1.0;
                // Called for its gradient, which lands in columns 3 to 6, the Euler parameters;
                // the returned value is not needed.
                Quadratic(k, ra, &q[3], row + 3);
            }
    }
    t_ErrVal EvalSoftConstraintJacobian(AMech::CSparseTensor<2, double>& t) override {
        ++calls["J"];
        std::vector<double> dense(NumSoft() * 7);
        SoftJacobianDense(dense.data());
        // The sparse form is taken from the dense one, so the two cannot drift apart; entries that
        // are zero at the present coordinates are left out.
        for (std::size_t i = 0; i < NumSoft(); ++i)
            for (int j = 0; j < 7; ++j)
                if (dense[i * 7 + j] != 0.0)
                    t.SetValue({static_cast<int>(i), j}, dense[i * 7 + j]);
        return {};
    }
    t_ErrVal EvalHardConstraintJacobian(AMech::CSparseTensor<2, double>& t) override {
        // All four entries are written even when they are zero, unlike in the soft Jacobian, so
        // this row keeps the same pattern at every orientation.
        for (int j = 0; j < 4; ++j)
            t.SetValue({0, 3 + j}, 2.0 * q[3 + j]);
        return {};
    }
    t_ErrVal EvalSoftConstraintHessians(AMech::CSparseTensor<3, double>& t) override {
        for (std::size_t k = 0; k < markers.size(); ++k)
            for (int ra = 0; ra < 3; ++ra)
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        const double h = HessianEntry(k, ra, i, j);
                        // Indices are shifted by 3 because only the Euler parameters enter
                        // quadratically; the position has no second derivatives.
                        if (h != 0.0)
                            t.SetValue({static_cast<int>(3 * k + ra), 3 + i, 3 + j}, h);
                    }
        return {};
    }
    t_ErrVal EvalHardConstraintHessians(AMech::CSparseTensor<3, double>& t) override {
        for (int i = 0; i < 4; ++i)
            t.SetValue({0, 3 + i, 3 + i}, 2.0);
        return {};
    }
    t_ErrVal EvalSoftConstraintWeights(double* out) override {
        std::fill(out, out + NumSoft(), 1.0);
        return {};
    }

    // Velocity level: the rows' rates at the velocities last set.
    t_ErrVal EvalSoftVelocityConstraints(double* out) override {
        std::vector<double> jac(NumSoft() * 7);
        SoftJacobianDense(jac.data());
        for (std::size_t k = 0; k < markers.size(); ++k) {
            const Vec3 pDot = Target(k, 1);
            for (int ra = 0; ra < 3; ++ra) {
                const std::size_t i = 3 * k + ra;
                // The rate of r + R(e)·s − p(t) is the Jacobian times v, minus the target's own
                // velocity.
                double sum = -pDot[ra];
                for (int j = 0; j < 7; ++j)
                    sum += jac[i * 7 + j] * v[j];
                out[i] = sum;
            }
        }
        return {};
    }
    t_ErrVal EvalHardVelocityConstraints(double* out) override {
        out[0] = 2.0 * (q[3] * v[3] + q[4] * v[4] + q[5] * v[5] + q[6] * v[6]);
        return {};
    }
    // The position Jacobian serves unchanged, because v is the time derivative of q in this model.
    // Separate angular velocities would need another matrix.
    t_ErrVal EvalSoftVelocityJacobianDense(double* out) override {
        SoftJacobianDense(out);
        return {};
    }
    t_ErrVal EvalHardVelocityJacobianDense(double* out) override {
        std::fill(out, out + 7, 0.0);
        for (int j = 0; j < 4; ++j)
            out[3 + j] = 2.0 * q[3 + j];
        return {};
    }
    // Acceleration level: minus the rows' second rates at the velocities and accelerations last
    // set.
    t_ErrVal EvalSoftAccelerationRHS(double* out) override {
        std::vector<double> jac(NumSoft() * 7);
        SoftJacobianDense(jac.data());
        for (std::size_t k = 0; k < markers.size(); ++k) {
            const Vec3 pDDot = Target(k, 2);
            for (int ra = 0; ra < 3; ++ra) {
                const std::size_t i = 3 * k + ra;
                double sum = -pDDot[ra];
                for (int j = 0; j < 7; ++j)
                    sum += jac[i * 7 + j] * a[j];
                // The part of the second rate that is quadratic in the velocities, vᵀ·H·v, over
                // the Euler parameters only as the other second derivatives vanish.
                for (int ii = 0; ii < 4; ++ii)
                    for (int jj = 0; jj < 4; ++jj)
                        sum += v[3 + ii] * HessianEntry(k, ra, ii, jj) * v[3 + jj];
                // The sign is turned so that, with the accelerations set to zero, the result is
                // the right-hand side b of J·a = b.
                out[i] = -sum;
            }
        }
        return {};
    }
    t_ErrVal EvalHardAccelerationRHS(double* out) override {
        double sum = 0.0;
        // Second derivative of the squared length. With e = (1, 0, 0, 0), a rate of 2 in the last
        // parameter and zero accelerations the sum is 8, so the row gives −8.
        for (int j = 3; j < 7; ++j)
            sum += 2.0 * q[j] * a[j] + 2.0 * v[j] * v[j];
        out[0] = -sum;
        return {};
    }

    std::vector<Vec3> markers, targets;
    // Turning rate of the targets about the z axis; zero keeps them where they are, and both
    // target derivatives then vanish.
    double omega;
    std::vector<double> q, v, a;
    // M[ra][b] is the symmetric matrix of rotation entry (ra, b). The zero initialiser matters,
    // because the constructor adds its off-diagonal values onto it.
    double M[3][3][4][4] = {};
    // Only the soft residual, under r, and the sparse soft Jacobian, under J, are counted.
    std::map<std::string, int> calls;
    // Evaluations of the soft rows fail after this time.
    double failAfter = 1e300;
    t_ErrVal failure{"toy model failure"};
};

} // namespace kiv_test
