/*
 * Presents the force-dependent equations to the solver as unknowns, residual and Jacobian. The
 * supplied calls do the analyses, and the class moves numbers between its work vectors and the
 * base class's storage. EvalJacobianAnalytic differences against the residual already stored, so
 * EvalResidual has to run first at the same coordinates.
 */
#include "KivModelLib/studies/CNonLinEqFDK.h"

#include "RUzod/linalg/MatrixFC.h"

#include <algorithm>
#include <utility>

CNonLinEqFDK::CNonLinEqFDK(FDKEquationCalls calls, std::size_t n, std::int64_t positionCount,
                           double perturbation)
    : RUzod::Opt::CNonLinEqWithJac(n, n, false), m_calls(std::move(calls)), m_perturbation(perturbation),
      m_positionCount(positionCount),
      m_jacobian(std::make_unique<RUzod::LinAlg::MatrixFC<double>>(n, n, 0.0)), m_f(n), m_q(n), m_jac(n * n) {
    // The base class's pointer only borrows the matrix that m_jacobian owns; the destructor clears
    // it before the matrix is freed.
    jacDense = m_jacobian.get();
}

CNonLinEqFDK::~CNonLinEqFDK() {
    jacDense = nullptr;
}

void CNonLinEqFDK::SetUnknowns(const double* values) {
    RUzod::Opt::CNonLinEqWithJac::SetUnknowns(values);
    m_calls.setOffsets(x.data());
}

bool CNonLinEqFDK::EvalResidual() {
    // The optimiser sets its variables one at a time, which reaches the unknowns only: the study
    // gets them here, so that every evaluation is one at the unknowns.
    m_calls.setOffsets(x.data());
    const bool ok = m_calls.evaluateResidual(m_f, m_step, smallStepHint);
    // Copied after a failure too, so that the 1e16 values reach the solver.
    std::copy(m_f.begin(), m_f.end(), residual.data);
    return ok;
}

bool CNonLinEqFDK::EvalJacobianAnalytic() {
    if (!m_calls.getPositions(m_q.data()))
        return false;
    std::copy(residual.data, residual.data + m_f.size(), m_f.begin());
    if (!m_calls.computeJacobian(m_f, m_q, m_jac, m_step))
        return false;
    const int n = static_cast<int>(m_f.size());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            (*m_jacobian)(j, i) =
                m_jac[static_cast<std::size_t>(j) * m_f.size() + static_cast<std::size_t>(i)];
    return m_calls.analyseAtCoordinates(m_step, true);
}

void CNonLinEqFDK::SavePositions() {
    m_calls.savePositions();
}
