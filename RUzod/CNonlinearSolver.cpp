#include "RUzod/CNonlinearSolver.h"

#include "RUzod/DenseLinAlg.h"
#include "core/LogStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>

namespace RUzod::Opt {

using LinAlg::MatrixCCS;
using LinAlg::MatrixFC;

namespace {

double Dot(const MatrixFC<double>& a, const MatrixFC<double>& b) {
    return a.n == 0 ? 0.0 : LinAlg::Dot(a, b);
}

double Norm(const MatrixFC<double>& a) {
    return a.n == 0 ? 0.0 : LinAlg::Nrm2(a);
}

double MaxAbs(const MatrixFC<double>& a) {
    double largest = 0.0;
    for (int k = 0; k < a.n; ++k)
        largest = std::max(largest, std::fabs(a.data[k]));
    return largest;
}

// a := b + alpha·c.
void SetSum(MatrixFC<double>& a, const MatrixFC<double>& b, double alpha, const MatrixFC<double>& c) {
    for (int k = 0; k < a.n; ++k)
        a.data[k] = b.data[k] + alpha * c.data[k];
}

// The largest step up to alpha that keeps s + step·ds and z + step·dz non-negative.
double StepToBoundary(const MatrixFC<double>& s, const MatrixFC<double>& ds, const MatrixFC<double>& z,
                      const MatrixFC<double>& dz, double alpha) {
    for (int i = 0; i < s.n; ++i) {
        if (ds.data[i] < 0.0)
            alpha = std::min(alpha, -s.data[i] / ds.data[i]);
        if (dz.data[i] < 0.0)
            alpha = std::min(alpha, -z.data[i] / dz.data[i]);
    }
    return alpha;
}

// The stopping test, with every tolerance multiplied by scale.
bool StoppingTest(double primal, double dual, double gap, double pcost, double dcost, double feasTol,
                  double dualTol, double absTol, double relTol, double scale) {
    return primal < scale * feasTol && dual < scale * dualTol &&
           (gap < scale * absTol || (pcost < 0.0 && -gap / pcost < scale * relTol) ||
            (dcost > 0.0 && gap / dcost < scale * relTol));
}

void PrintIteration(std::ostream* out, int k, double pcost, double dcost, double gap, double pres,
                    double dres) {
    if (out == nullptr)
        return;
    char line[96];
    std::snprintf(line, sizeof line, "%2d:%11.3e%11.3e%9.1e%9.1e%9.1e\n", k, pcost, dcost, gap, pres, dres);
    *out << line;
}

bool OutsideDomain(double value) {
    return std::isnan(value) || value == std::numeric_limits<double>::infinity();
}

} // namespace

template <class U, class V> struct CNonlinearSolver<U, V>::Work {
    Work(int n, int p, int m)
        : rx(n, 1), ry(p, 1), rz(m, 1), dxa(n, 1), dya(p, 1), dza(m, 1), dsa(m, 1), dx(n, 1), dy(p, 1),
          dz(m, 1), ds(m, 1) {}
    V rx, ry, rz;
    V dxa, dya, dza, dsa;
    V dx, dy, dz, ds;
    double resx0 = 1.0;
    double resy0 = 1.0;
    double resz0 = 1.0;
    double c1 = 0.0;
    double c2 = 0.0;
};

template <class U, class V>
CNonlinearSolver<U, V>::CNonlinearSolver(const U& G, const V& h, const V& A, const V& b)
    : CCvxSolver<U, V>(G, h, A, b), xPrev(G.nCol, 1, 0.0), yPrev(A.nRow, 1, 0.0), zPrev(G.nRow, 1, 0.0),
      sPrev(G.nRow, 1, 0.0) {}

template <class U, class V> CNonlinearSolver<U, V>::~CNonlinearSolver() = default;

template <class U, class V> void CNonlinearSolver<U, V>::reset(bool /*doIt*/) {
    CCvxSolver<U, V>::reset(true);
    xPrev.SetSize(n, 1, 0.0);
    yPrev.SetSize(p, 1, 0.0);
    zPrev.SetSize(m, 1, 0.0);
    sPrev.SetSize(m, 1, 0.0);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::solve() {
    return solve(0);
}

template <class U, class V> void CNonlinearSolver<U, V>::residuals(V& rx, V& ry, V& rz) {
    rx.Fill(0.0);
    this->gradient(rx);
    this->multiplyG(z, rx, 'T', 1.0, 1.0);
    this->multiplyA(y, rx, 'T', 1.0, 1.0);
    ry.CopyValues(this->b);
    this->multiplyA(x, ry, 'N', 1.0, -1.0);
    rz.CopyValues(s);
    rz.SubtractElements(this->h);
    this->multiplyG(x, rz, 'N', 1.0, 1.0);
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::solve(int criterion) {
    std::optional<LogStream> record;
    if (this->GetLogTargets().Debug.IsEnabled())
        record.emplace(this->GetLogTargets().Debug);
    return Iterate(criterion, record ? &*record : nullptr);
}

template <class U, class V> bool CNonlinearSolver<U, V>::BacktrackIntoDomain(const V& dx, double& alpha) {
    xPrev.CopyValues(x);
    for (int trial = 0; trial < lineSearchMax; ++trial) {
        SetSum(x, xPrev, alpha, dx);
        if (!OutsideDomain(objective())) {
            x.CopyValues(xPrev);
            return true;
        }
        alpha *= 0.5;
    }
    return false;
}

template <class U, class V>
bool CNonlinearSolver<U, V>::MeritSearch(Work& w, const V& dx, const V& dy, const V& dz, const V& ds,
                                         double& alpha, double phi0, double sigma) {
    xPrev.CopyValues(x);
    yPrev.CopyValues(y);
    zPrev.CopyValues(z);
    sPrev.CopyValues(s);
    for (int trial = 0; trial < lineSearchMax; ++trial) {
        SetSum(x, xPrev, alpha, dx);
        SetSum(y, yPrev, alpha, dy);
        SetSum(z, zPrev, alpha, dz);
        SetSum(s, sPrev, alpha, ds);
        residuals(w.rx, w.ry, w.rz);
        const double phi = w.c1 * Norm(w.rx) + w.c2 * Dot(s, z);
        if ((1.0 - 0.01 * (1.0 - sigma) * alpha) * phi0 > phi) {
            x.CopyValues(xPrev);
            y.CopyValues(yPrev);
            z.CopyValues(zPrev);
            s.CopyValues(sPrev);
            residuals(w.rx, w.ry, w.rz);
            return true;
        }
        alpha *= 0.5;
    }
    return false;
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::Iterate(int criterion, std::ostream* out) {
    if (n == 0)
        return this->Finish(t_ErrVal());
    Work w(n, p, m);
    if (out != nullptr)
        *out << "CNonlinearSolver<U,V>::solve(..)\n"
             << "     pcost      dcost      gap      pres     dres\n";
    residuals(w.rx, w.ry, w.rz);
    w.resx0 = std::max(1.0, Norm(w.rx));
    w.resy0 = std::max(1.0, Norm(w.ry));
    w.resz0 = std::max(1.0, Norm(w.rz));
    w.c1 = 0.5 / w.resx0;
    // Without inequality rows there is no gap to weigh.
    const double startGap = Dot(s, z);
    w.c2 = startGap > 0.0 ? 0.5 / startGap : 0.0;
    if (maxIter < 1)
        return this->Finish(ERR_MAX_ITERATIONS);

    for (int k = 0;;) {
        iter = k;
        residuals(w.rx, w.ry, w.rz);
        const double nrx = Norm(w.rx);
        const double gap = Dot(s, z);
        const double pcost = objective();
        const double dcost = pcost + Dot(y, w.ry) + Dot(z, w.rz) - gap;
        const double pres = std::max(Norm(w.rz) / w.resz0, Norm(w.ry) / w.resy0);
        const double dres = nrx / w.resx0;
        PrintIteration(out, k, pcost, dcost, gap, pres, dres);

        double primal = pres;
        double dual = dres;
        if (criterion == 1) {
            primal = std::max(Norm(w.rz), Norm(w.ry));
            dual = nrx;
        } else if (criterion == 2) {
            primal = std::max(MaxAbs(w.ry), MaxAbs(w.rz));
            dual = std::max(dres, MaxAbs(w.rx));
        }
        if (StoppingTest(primal, dual, gap, pcost, dcost, feasTol, dualTol, absTol, relTol, 1.0))
            return this->Finish(t_ErrVal());

        for (int i = 0; i < m; ++i) {
            const double ratio = s.data[i] / z.data[i];
            if (ratio < 0.0)
                return this->Finish(ERR_UNSPECIFIED);
            d.data[i] = std::sqrt(ratio);
        }
        if (this->factorKKT() != 0) {
            const bool nearly =
                StoppingTest(primal, dual, gap, pcost, dcost, feasTol, dualTol, absTol, relTol, 1000.0);
            return this->Finish(nearly ? ERR_NEARLY_OPTIMAL : ERR_SINGULAR_KKT);
        }

        // Predictor.
        w.dxa.CopyValues(w.rx);
        w.dya.CopyValues(w.ry);
        w.dza.CopyValues(w.rz);
        w.dza.SubtractElements(s);
        this->solveKKTRefined(w.dxa, w.dya, w.dza);
        for (int i = 0; i < m; ++i) {
            w.dsa.data[i] = -(s.data[i] + d.data[i] * w.dza.data[i]);
            w.dza.data[i] /= d.data[i];
        }
        double alpha = StepToBoundary(s, w.dsa, z, w.dza, 1.0);
        if (!BacktrackIntoDomain(w.dxa, alpha))
            return this->Finish(Errors::ERR_BACKTRACK);
        const double phi0 = w.c1 * nrx + w.c2 * gap;
        if (meritSearch && !MeritSearch(w, w.dxa, w.dya, w.dza, w.dsa, alpha, phi0, 0.0))
            return this->Finish(Errors::ERR_LINESEARCH);

        // Centering.
        double predicted = 0.0;
        for (int i = 0; i < m; ++i)
            predicted += (s.data[i] + alpha * w.dsa.data[i]) * (z.data[i] + alpha * w.dza.data[i]);
        const double ratio = m > 0 ? predicted / gap : 0.0;
        double sigma = ratio * ratio * ratio;
        if (meritSearch)
            sigma = std::min(sigma, 0.5 * ratio);

        // Corrector.
        const double damping = meritSearch ? 1.0 - sigma : 1.0;
        w.dx.CopyValues(w.rx);
        w.dy.CopyValues(w.ry);
        w.dx.Scale(damping);
        w.dy.Scale(damping);
        for (int i = 0; i < m; ++i) {
            const double target = (gap / z.data[i]) * (sigma / m);
            const double secondOrder = meritSearch ? 0.0 : (w.dza.data[i] / z.data[i]) * w.dsa.data[i];
            w.dz.data[i] = target + damping * w.rz.data[i] - s.data[i] - secondOrder;
        }
        this->solveKKTRefined(w.dx, w.dy, w.dz);
        for (int i = 0; i < m; ++i) {
            const double target = (gap / z.data[i]) * (sigma / m);
            const double secondOrder = meritSearch ? 0.0 : (w.dza.data[i] / z.data[i]) * w.dsa.data[i];
            w.ds.data[i] = target - (w.dz.data[i] * d.data[i] + s.data[i]) - secondOrder;
            w.dz.data[i] /= d.data[i];
        }
        alpha = 0.99 * StepToBoundary(s, w.ds, z, w.dz, 1.0);
        if (!BacktrackIntoDomain(w.dx, alpha))
            return this->Finish(Errors::ERR_BACKTRACK);
        if (meritSearch && !MeritSearch(w, w.dx, w.dy, w.dz, w.ds, alpha, phi0, sigma))
            return this->Finish(Errors::ERR_LINESEARCH);

        LinAlg::Axpy(w.dx, x, alpha);
        if (p > 0)
            LinAlg::Axpy(w.dy, y, alpha);
        if (m > 0) {
            LinAlg::Axpy(w.dz, z, alpha);
            LinAlg::Axpy(w.ds, s, alpha);
        }
        ++k;
        if (k >= maxIter)
            return this->Finish(ERR_MAX_ITERATIONS);
    }
}

template <class U, class V> t_ErrVal CNonlinearSolver<U, V>::toleranceStudy(int criterion) {
    const t_ErrVal first = solve(criterion);
    if (first.IsError())
        return first;
    const V x0(x);
    for (const double factor : {0.1, 10.0}) {
        double cumulative = 1.0;
        for (int pass = 0; pass < 3; ++pass) {
            reset(true);
            absTol *= factor;
            dualTol *= factor;
            feasTol *= factor;
            relTol *= factor;
            cumulative *= factor;
            const t_ErrVal outcome = solve(criterion);
            std::ostringstream line;
            if (outcome.IsError()) {
                line << "1\n";
            } else {
                double norm = 0.0;
                double largest = 0.0;
                for (int i = 0; i < n; ++i) {
                    const double e = x0.data[i] - x.data[i];
                    norm += e * e;
                    largest = std::max(largest, std::fabs(e));
                }
                line << "for tol change ";
                for (int k = 0; k < 4; ++k)
                    line << cumulative << ";";
                line << "( " << absTol << ", " << dualTol << ", " << feasTol << ", " << relTol << ") "
                     << ": 2-err=" << std::sqrt(norm) << ", maxerr=" << largest << ", iter: " << iter << "\n";
            }
            this->PrintMessage("%s", line.str().c_str());
        }
        for (int pass = 0; pass < 3; ++pass) {
            absTol /= factor;
            dualTol /= factor;
            feasTol /= factor;
            relTol /= factor;
        }
    }
    this->PrintMessage("solve done\n");
    x.CopyValues(x0);
    return first;
}

template class CNonlinearSolver<MatrixCCS<double>, MatrixFC<double>>;
template class CNonlinearSolver<MatrixFC<double>, MatrixFC<double>>;

} // namespace RUzod::Opt
