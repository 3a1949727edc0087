#include "RUzod/interp/CFilterDesignHighPassButterWorth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace RUzod::DataIO {

CFilterDesignHighPassButterWorth::CFilterDesignHighPassButterWorth(int n, double Wn, const double* z0,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(DesignedByDerivedClass{}, false, forwardBackward) {
    std::vector<double> b;
    std::vector<double> a;
    DesignHighPass(n, Wn, b, a);
    StoreDesign(b, a, z0, {std::numbers::pi});
}

CFilterDesignHighPassButterWorth::CFilterDesignHighPassButterWorth(int n, double Wn,
                                                                   bool automaticInitialConditions,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(DesignedByDerivedClass{}, automaticInitialConditions, forwardBackward) {
    std::vector<double> b;
    std::vector<double> a;
    DesignHighPass(n, Wn, b, a);
    StoreDesign(b, a, nullptr, {std::numbers::pi});
}

// s → Wa/s: a prototype pole p on the unit circle moves to Wa/p = Wa·p̄ (the same pair), and the n
// zeros at infinity move to s = 0. The prototype's gain at infinity is 1.
void CFilterDesignHighPassButterWorth::DesignHighPass(int n, double Wn, std::vector<double>& b,
                                                      std::vector<double>& a) {
    n = std::max(n, 0);
    const double Wa = std::tan(std::numbers::pi * Wn / 2.0);
    Roots poles = PrototypePoles(n);
    for (Complex& p : poles.pairs) {
        p = Wa / p;
    }
    for (double& p : poles.reals) {
        p = Wa / p;
    }
    Roots zeros;
    zeros.reals.assign(static_cast<std::size_t>(n), 0.0);
    BilinearExpand(zeros, poles, 1.0, b, a);
}

} // namespace RUzod::DataIO
