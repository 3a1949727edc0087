#pragma once
// KivFunLinFilterDesignBase: a linear filter whose coefficients are designed from a filter type,
// an order and one or two cut-off frequencies, given either normalised ("W", a fraction of half
// the sample frequency) or as frequencies with the sample frequency ("Fc" and "Fs"):
//
//   KivFunButterworthFilter LowPass10Hz = { N = 2; Fc = {10}; Fs = 100; };   // W = {0.2}
//
// It holds the design members and their checks; the concrete designs build the filter.

#include "KivStd/functions/KivFunLinFilter.h"

class KivFilterType;
class KivIntVar;
class KivVar;

class KivFunLinFilterDesignBase : public KivFunLinFilterBase {
    KIV_RUNTIME_CLASS(KivFunLinFilterDesignBase)
    KivFunLinFilterDesignBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivIntVar& GetN() const { return *m_n; }
    KivVector& GetW() const { return *m_w; }
    KivVar& GetFs() const { return *m_fs; }
    KivVector& GetFc() const { return *m_fc; }
    KivFilterType& GetType() const { return *m_type; }

    // The checks of the design members, in order; each failure is a fatal error. A "W" not given
    // is computed from "Fc" and "Fs" (and stays undefined in the model).
    void PrepareFilter() override;

protected:
    // Whether "Type" holds BandPass or BandStop.
    bool IsBand() const;

private:
    KivIntVar* m_n;
    KivVector* m_w;
    KivVar* m_fs;
    KivVector* m_fc;
    KivFilterType* m_type;
};
