/*
 * Runs a recursive digital filter in transposed direct form II, either once or forward and then
 * backward. Setting coefficients pads a and b to one length, fixes the order n, stores the initial
 * state zinit and scales everything so that a[0] is 1. Filter loads the working state z afresh on
 * each call with data, so nothing carries over from one call to the next unless the caller passes
 * a state. ComputeSteadyStateState supplies the state that suppresses the starting transient.
 * Errors found while setting up go to status; the filtering methods return theirs.
 */
#include "RUzod/CFilterDirectFormIITransposed.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/LUFullPivot.h"

#include <algorithm>
#include <vector>

namespace RUzod::DataIO {

CFilterDirectFormIITransposed::CFilterDirectFormIITransposed(int na, const double* a, int nb, const double* b,
                                                             const double* z0, bool forwardBackward) {
    this->forwardBackward = forwardBackward;
    SetCoefficients(na, a, nb, b, z0);
}

CFilterDirectFormIITransposed::CFilterDirectFormIITransposed(int na, const double* a, int nb, const double* b,
                                                             bool automaticInitialConditions,
                                                             bool forwardBackward) {
    this->automaticInitialConditions = automaticInitialConditions;
    this->forwardBackward = forwardBackward;
    SetCoefficientsZeroState(na, a, nb, b);
    // The solver reads the normalised coefficients, so this must follow SetCoefficientsZeroState.
    if (automaticInitialConditions) {
        UseSteadyStateAsInitialState();
    }
}

void CFilterDirectFormIITransposed::StoreCoefficients(int na, const double* a, int nb, const double* b) {
    this->na = std::max(na, 0);
    this->nb = std::max(nb, 0);
    // Without any coefficient the filter is the zero gain of order 0, and its a[0] = 0 is reported.
    n = std::max({this->na, this->nb, 1}) - 1;
    // Padding with zeros lets the filter loop use one order for both arrays: na = 1 and nb = 4
    // give n = 3 and a = {a0, 0, 0, 0}.
    this->a.assign(static_cast<std::size_t>(n) + 1, 0.0);
    this->b.assign(static_cast<std::size_t>(n) + 1, 0.0);
    std::copy_n(a, this->na, this->a.begin());
    std::copy_n(b, this->nb, this->b.begin());
}

void CFilterDirectFormIITransposed::Normalise() {
    // The coefficients stay unscaled in this case, and status carries the error.
    if (a[0] == 0.0) {
        status = ERR_FILTER_A0_ZERO;
        return;
    }
    if (a[0] == 1.0) {
        return;
    }
    const double a0 = a[0];
    for (double& coefficient : b) {
        coefficient /= a0;
    }
    // Entries from na on are zero padding and need no scaling. For example, a = {2, 1} and b = {4}
    // become {1, 0.5} and {2, 0}.
    for (int i = 1; i < na; ++i) {
        a[i] /= a0;
    }
    a[0] = 1.0;
}

void CFilterDirectFormIITransposed::SetCoefficients(int na, const double* a, int nb, const double* b,
                                                    const double* z0) {
    StoreCoefficients(na, a, nb, b);
    if (z0 != nullptr) {
        // StoreCoefficients has just set n, and exactly n values are read from z0. They are not
        // divided by a[0], so they must be the state of the normalised filter.
        zinit.assign(z0, z0 + n);
    } else {
        zinit.assign(static_cast<std::size_t>(n), 0.0);
    }
    z = zinit;
    Normalise();
}

void CFilterDirectFormIITransposed::SetCoefficientsZeroState(int na, const double* a, int nb,
                                                             const double* b) {
    StoreCoefficients(na, a, nb, b);
    zinit.assign(static_cast<std::size_t>(n), 0.0);
    z = zinit;
    Normalise();
}

void CFilterDirectFormIITransposed::UseSteadyStateAsInitialState() {
    std::vector<double> steady(static_cast<std::size_t>(n));
    const t_ErrVal result = ComputeSteadyStateState(steady.data());
    // On failure zinit keeps its previous value, and the reason is left in status.
    if (result.IsError()) {
        status = result;
        return;
    }
    zinit = steady;
}

t_ErrVal CFilterDirectFormIITransposed::Filter(int count, const double* in, double* out, const double* z0,
                                               int stride) {
    if (count <= 0) {
        return {};
    }
    if (z0 != nullptr) {
        z.assign(z0, z0 + n);
    } else if (automaticInitialConditions) {
        // zinit is the steady state for a constant input of 1, so scaling it by the first sample
        // makes the output start as if that sample had always been applied. A state passed in z0
        // is used unscaled.
        for (int j = 0; j < n; ++j) {
            z[j] = zinit[j] * in[0];
        }
    } else {
        z = zinit;
    }
    // Each sample is read before its output is written, so in and out may be one array.
    const long step = stride;
    for (long i = 0; i < count; ++i) {
        const double x = in[i * step];
        if (n == 0) {
            out[i * step] = b[0] * x;
            continue;
        }
        const double y = b[0] * x + z[0];
        out[i * step] = y;
        // The index must ascend: z[j] needs the value z[j + 1] had before this sample. With b =
        // {0.5, 0.5}, a = {1, 0} and zero state, inputs 1, 1 give 0.5, then 1.
        for (int j = 0; j + 1 < n; ++j) {
            z[j] = b[j + 1] * x + z[j + 1] - a[j + 1] * y;
        }
        z[n - 1] = b[n] * x - a[n] * y;
    }
    return {};
}

t_ErrVal CFilterDirectFormIITransposed::FilterForwardBackward(int count, const double* in, double* out,
                                                              const double* z0, int stride) {
    // The padding at each end is three times the recursive order, so a filter with na = 1 gets
    // none. The signal must be longer than the padding because the reflections read up to
    // in[nfact] and down to in[length − 1 − nfact]; an empty signal is therefore an error here,
    // unlike in Filter.
    const long nfact = 3L * std::max(na - 1, 0);
    const long length = count;
    if (length <= nfact) {
        return ERR_FILTER_DATA_TOO_SHORT;
    }
    const long step = stride;
    const long total = length + 2 * nfact;
    std::vector<double> e(static_cast<std::size_t>(total));
    std::vector<double> w(static_cast<std::size_t>(total));
    // Each end is extended by a point reflection about its outermost sample, which keeps level and
    // slope continuous. With nfact = 3 and input 10, 12, 15, 11 the left padding is 9, 5, 8 and
    // the right one 7, 10, 12.
    for (long i = 0; i < nfact; ++i) {
        e[i] = 2.0 * in[0] - in[(nfact - i) * step];
    }
    for (long j = 0; j < length; ++j) {
        e[nfact + j] = in[j * step];
    }
    for (long t = 0; t < nfact; ++t) {
        e[nfact + length + t] = 2.0 * in[(length - 1) * step] - in[(length - 2 - t) * step];
    }
    Filter(static_cast<int>(total), e.data(), w.data(), z0, 1);
    // Filtering the reversed output cancels the phase shift of the first pass and applies the
    // magnitude response twice. The second reversal restores time order.
    std::reverse_copy(w.begin(), w.end(), e.begin());
    Filter(static_cast<int>(total), e.data(), w.data(), z0, 1);
    std::reverse_copy(w.begin(), w.end(), e.begin());
    // Only now is out written, so it may be the same array as in.
    for (long k = 0; k < length; ++k) {
        out[k * step] = e[nfact + k];
    }
    return {};
}

t_ErrVal CFilterDirectFormIITransposed::ComputeSteadyStateState(double* out) const {
    if (n == 0) {
        return {};
    }
    // M·zi = r with M = I + first column a[1..n] − superdiagonal, row-major.
    std::vector<double> M(static_cast<std::size_t>(n) * n, 0.0);
    std::vector<double> r(static_cast<std::size_t>(n));
    // For a constant input of 1 the state stops changing when z[i] − z[i+1] + a[i+1]·z[0] = b[i+1]
    // − a[i+1]·b[0]; each row states this for one i. Row 0 has its diagonal in the first column,
    // hence the addition. With b = {0.5, 0.5} and a = {1, 0} the solution is 0.5.
    for (int i = 0; i < n; ++i) {
        M[static_cast<std::size_t>(i) * n + i] = 1.0;
        M[static_cast<std::size_t>(i) * n] += a[i + 1];
        if (i + 1 < n) {
            M[static_cast<std::size_t>(i) * n + i + 1] -= 1.0;
        }
        r[i] = b[i + 1] - a[i + 1] * b[0];
    }
    const int rank = LinAlg::LUFactorFullPivot(M.data(), n, n, nullptr, nullptr, 1.05, 1e-16);
    // The determinant of M is the sum of all a, so a filter with a pole at z = 1, such as a = {1,
    // −1}, has no steady state. In that case out is left untouched.
    if (rank != n || LinAlg::LUSolveFullPivot(M.data(), n, n, r.data(), 1, nullptr, nullptr, n, 1e-16) > 0) {
        return ERR_FILTER_STEADY_STATE;
    }
    std::copy(r.begin(), r.end(), out);
    return {};
}

} // namespace RUzod::DataIO
