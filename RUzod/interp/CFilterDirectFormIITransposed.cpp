/*
 * Runs a linear difference equation over a strided signal, with the coefficients scaled so that
 * a[0] = 1. The constructors store and normalise the coefficients and prepare a template state
 * zinit; Filter loads the working state z from its argument or from that template, then hands the
 * samples to one of two loops that compute the same recursion. FilterForwardBackward calls Filter
 * twice over a padded copy of the signal. Filtering overwrites z and the workspaces, so one object
 * must not filter on two threads at once.
 */
#include "RUzod/interp/CFilterDirectFormIITransposed.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/LUFullPivot.h"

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
    // The coefficients have to be stored and normalised first: the steady state is computed from
    // them with a[0] taken as 1.
    SetCoefficientsZeroState(na, a, nb, b);
    if (automaticInitialConditions) {
        UseSteadyStateAsInitialState();
    }
}

void CFilterDirectFormIITransposed::StoreCoefficients(int na, const double* a, int nb, const double* b) {
    this->na = std::max(na, 0);
    this->nb = std::max(nb, 0);
    // Without any coefficient the filter is the zero gain of order 0, and its a[0] = 0 is reported.
    n = std::max({this->na, this->nb, 1}) - 1;
    // Both arrays get n + 1 entries, the shorter one filled up with zeros, so the recursion can
    // index either up to n: na = 3 and nb = 1 give n = 2 and b = {b0, 0, 0}.
    this->a.assign(static_cast<std::size_t>(n) + 1, 0.0);
    this->b.assign(static_cast<std::size_t>(n) + 1, 0.0);
    std::copy_n(a, this->na, this->a.begin());
    std::copy_n(b, this->nb, this->b.begin());
}

void CFilterDirectFormIITransposed::Normalise() {
    if (a[0] == 0.0) {
        status = ERR_FILTER_A0_ZERO;
        return;
    }
    if (a[0] == 1.0) {
        return;
    }
    // Dividing a and b alike leaves the output unchanged and spares the recursion a division per
    // sample: b = {1, 1}, a = {2, −1} becomes b = {0.5, 0.5}, a = {1, −0.5}.
    const double a0 = a[0];
    for (double& coefficient : b) {
        coefficient /= a0;
    }
    for (int i = 1; i < na; ++i) {
        a[i] /= a0;
    }
    a[0] = 1.0;
}

void CFilterDirectFormIITransposed::SetCoefficients(int na, const double* a, int nb, const double* b,
                                                    const double* z0) {
    // Storing comes first because it sets n, the number of values read from z0.
    StoreCoefficients(na, a, nb, b);
    if (z0 != nullptr) {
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
    // A given z0 wins over the template. The automatic state belongs to a unit input and the
    // filter is linear, so it is scaled by the first sample: a signal starting at 5 gets five
    // times the state. In each case the state left by an earlier call is replaced.
    if (z0 != nullptr) {
        z.assign(z0, z0 + n);
    } else if (automaticInitialConditions) {
        for (int j = 0; j < n; ++j) {
            z[j] = zinit[j] * in[0];
        }
    } else {
        z = zinit;
    }
    const long step = stride;
    // The template argument must equal n, since the fixed loop reads n + 1 coefficients and n
    // state values. Orders 0, 5, 7 and above 8 take the general loop.
    switch (n) {
    case 1:
        RunFixedOrder<1>(b.data(), a.data(), z.data(), count, in, out, step);
        break;
    case 2:
        RunFixedOrder<2>(b.data(), a.data(), z.data(), count, in, out, step);
        break;
    case 3:
        RunFixedOrder<3>(b.data(), a.data(), z.data(), count, in, out, step);
        break;
    case 4:
        RunFixedOrder<4>(b.data(), a.data(), z.data(), count, in, out, step);
        break;
    case 6:
        RunFixedOrder<6>(b.data(), a.data(), z.data(), count, in, out, step);
        break;
    case 8:
        RunFixedOrder<8>(b.data(), a.data(), z.data(), count, in, out, step);
        break;
    default:
        RunAnyOrder(count, in, out, step);
        break;
    }
    return {};
}

// Each sample is read before its output is written, so in and out may be one array.
void CFilterDirectFormIITransposed::RunAnyOrder(long count, const double* in, double* out, long step) {
    for (long i = 0; i < count; ++i) {
        const double x = in[i * step];
        // At order 0 the state is empty, so z[0] and z[n - 1] must not be touched.
        if (n == 0) {
            out[i * step] = b[0] * x;
            continue;
        }
        const double y = b[0] * x + z[0];
        out[i * step] = y;
        // The ascending order matters: z[j] needs z[j + 1] as the previous sample left it.
        for (int j = 0; j + 1 < n; ++j) {
            z[j] = b[j + 1] * x + z[j + 1] - a[j + 1] * y;
        }
        z[n - 1] = b[n] * x - a[n] * y;
    }
}

// The same recursion with the state and the coefficients in locals of a fixed count, which the
// compiler keeps in registers: the common orders run several times faster.
template <int N>
void CFilterDirectFormIITransposed::RunFixedOrder(const double* bIn, const double* aIn, double* zInOut,
                                                  long count, const double* in, double* out, long step) {
    double bl[N + 1];
    double al[N + 1];
    double zl[N];
    for (int j = 0; j <= N; ++j) {
        bl[j] = bIn[j];
        al[j] = aIn[j];
    }
    for (int j = 0; j < N; ++j) {
        zl[j] = zInOut[j];
    }
    for (long i = 0; i < count; ++i) {
        const double x = in[i * step];
        const double y = bl[0] * x + zl[0];
        out[i * step] = y;
#pragma GCC unroll 8
        for (int j = 0; j + 1 < N; ++j) {
            zl[j] = bl[j + 1] * x + zl[j + 1] - al[j + 1] * y;
        }
        zl[N - 1] = bl[N] * x - al[N] * y;
    }
    for (int j = 0; j < N; ++j) {
        zInOut[j] = zl[j];
    }
}

t_ErrVal CFilterDirectFormIITransposed::FilterForwardBackward(int count, const double* in, double* out,
                                                              const double* z0, int stride) {
    const long nfact = 3L * std::max(na - 1, 0);
    const long length = count;
    // The reflections read up to in[nfact] and back to in[length - 1 - nfact], which a shorter
    // signal does not have.
    if (length <= nfact) {
        return ERR_FILTER_DATA_TOO_SHORT;
    }
    const long step = stride;
    const long total = length + 2 * nfact;
    // The object's workspaces grow to the longest signal filtered and are reused: every element is
    // written before it is read.
    if (static_cast<long>(padded.size()) < total) {
        padded.resize(static_cast<std::size_t>(total));
        forward.resize(static_cast<std::size_t>(total));
    }
    double* e = padded.data();
    double* w = forward.data();
    // Each end is reflected through its end sample, which continues value and slope: with na = 2
    // the signal 1, 2, 3, 4, 5 gets −2, −1, 0 in front and 6, 7, 8 behind.
    for (long i = 0; i < nfact; ++i) {
        e[i] = 2.0 * in[0] - in[(nfact - i) * step];
    }
    for (long j = 0; j < length; ++j) {
        e[nfact + j] = in[j * step];
    }
    for (long t = 0; t < nfact; ++t) {
        e[nfact + length + t] = 2.0 * in[(length - 1) * step] - in[(length - 2 - t) * step];
    }
    Filter(static_cast<int>(total), e, w, z0, 1);
    // The backward pass reads the forward output from its end and writes in place of the padded
    // signal, so that no reversed copy is made.
    Filter(static_cast<int>(total), w + total - 1, e + total - 1, z0, -1);
    // The backward pass also wrote from the end, so e is in time order and only the padding is
    // skipped. out is first written here, after the last read of in, so both may be one array.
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
    // With x = 1 and y = b[0] + z[0], a state that its own update leaves unchanged obeys z[i] −
    // z[i+1] + a[i+1]·z[0] = b[i+1] − a[i+1]·b[0]. For b = {0.2, 0.2}, a = {1, −0.6} this is 0.4·z
    // = 0.32, so z = 0.8 and y = 1.
    for (int i = 0; i < n; ++i) {
        M[static_cast<std::size_t>(i) * n + i] = 1.0;
        M[static_cast<std::size_t>(i) * n] += a[i + 1];
        if (i + 1 < n) {
            M[static_cast<std::size_t>(i) * n + i + 1] -= 1.0;
        }
        r[i] = b[i + 1] - a[i + 1] * b[0];
    }
    // M is singular when the coefficients of a sum to zero: a = {1, −1} gives M = 0, an
    // integrator, which never settles under a constant input.
    const int rank = LinAlg::LUFactorFullPivot(M.data(), n, n, nullptr, nullptr, 1.05, 1e-16);
    if (rank != n || LinAlg::LUSolveFullPivot(M.data(), n, n, r.data(), 1, nullptr, nullptr, n, 1e-16) > 0) {
        return ERR_FILTER_STEADY_STATE;
    }
    std::copy(r.begin(), r.end(), out);
    return {};
}

} // namespace RUzod::DataIO
