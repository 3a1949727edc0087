#pragma once
// KivFunButterworthFilter: a digital Butterworth filter (low-pass, high-pass, band-pass or
// band-stop) designed from its order and cut-off frequencies. Unlike a general linear filter it
// filters forward and backward (zero phase) from the automatic start unless the model switches
// either off.

#include "KivStd/functions/KivFunLinFilterDesignBase.h"

class KivFunButterworthFilter : public KivFunLinFilterDesignBase {
    KIV_RUNTIME_CLASS(KivFunButterworthFilter)
    KivFunButterworthFilter(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The checks, then the design of the type; a design that fails is a fatal error, and
    // coefficients very small or very large are reported as important warnings.
    void PrepareFilter() override;
};
