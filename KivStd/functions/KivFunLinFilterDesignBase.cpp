/*
 * Checks the design members of a linear filter and brings its cutoff into one normalised form. The
 * constructor creates the members as optional, because which of them a model must give depends on
 * the combination, and that is decided in PrepareFilter. PrepareFilter runs the base preparation,
 * then settles how the cutoff was given, checks the order, fills W from Fc and Fs where needed,
 * and finally checks the cutoff values and initial conditions. Later checks rely on earlier ones,
 * so their order matters. A failed check goes through Fatal, which reports and throws, so nothing
 * after it runs.
 */
#include "KivStd/functions/KivFunLinFilterDesignBase.h"

#include "KivStd/functions/KivFilterType.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AEnumData.h"

#include <utility>

namespace {

// The end marker stands first, so the list holds no sizes.
constexpr std::int32_t kScalar[] = {ADimensions::EndMarker};

// The source unit that the design checks name, as those of every linear filter.
constexpr const char* kSourceUnit = "KivStd/KivFunLinFilter";

// The same message object is reported first and then thrown, so the report is made before the
// stack unwinds. The line argument is the __LINE__ of the failing check, so moving checks changes
// the reported number.
[[noreturn]] void Fatal(const KivObject* on, const char* text, int line) {
    const KivErrorInObject_IncompleteCodedError message(on, text, AUsrIO::FatalError);
    message.Report(kSourceUnit, line);
    throw message;
}

// Whether element 0 of the type is the global constant of the name.
bool TypeIs(const KivFilterType& type, const char* name) {
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    // Without a global root or a type element the answer is false, which makes IsBand false and
    // leads PrepareFilter to ask for a single cutoff.
    if (global == nullptr || type.Data().GetCount() == 0)
        return false;
    // States are compared by address, not by name. The null test comes first, because a failed
    // lookup also gives null and would otherwise match an empty element.
    const KivEnumState* state = type.Data()[0];
    return state != nullptr && global->FindMemberByName(ACollectedStr::Collect(name)) == state;
}

} // namespace

KivFunLinFilterDesignBase::KivFunLinFilterDesignBase(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivFunLinFilterBase(owner, name, std::move(spec)),
      m_n(CreateMember<KivIntVar>(this, "N", InitDemand::Optional, EvalMoment::DesignVar)),
      m_w(KivVector::CreateMember(
          {this, "W", InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal, false})),
      m_fs(CreateMember<KivVar>(this, "Fs", InitDemand::Optional, EvalMoment::DesignVar)),
      m_fc(KivVector::CreateMember(
          {this, "Fc", InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal, false})),
      m_type(new KivFilterType(this, ACollectedStr::Collect("Type"),
                               MemberSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal),
                               kScalar)) {
    m_type->SetRuntimeClass(KivFilterType::GetRuntimeClass());
    // The order starts at 2, which passes the range check when a model leaves N out.
    m_n->Data()[0] = 2;
    // A braced list in a range loop needs one common element type, hence the casts to KivObject.
    for (KivObject* member :
         {static_cast<KivObject*>(m_n), static_cast<KivObject*>(m_w), static_cast<KivObject*>(m_fs),
          static_cast<KivObject*>(m_fc), static_cast<KivObject*>(m_type)})
        AddExtraDependency(member);
}

// Every type other than these two counts as a single-cutoff filter, so there is no separate test
// for lowpass or highpass.
bool KivFunLinFilterDesignBase::IsBand() const {
    return TypeIs(*m_type, "BandPass") || TypeIs(*m_type, "BandStop");
}

void KivFunLinFilterDesignBase::PrepareFilter() {
    KivFunLinFilterBase::PrepareFilter();
    // Whether W was given is read from the model definition, not from its element count. W is
    // filled below when it was not given, so a count would mistake computed values for given ones
    // on a later call.
    const bool hasW = m_w->IsDefinedInModel();
    const bool hasFc = m_fc->IsDefinedInModel();
    const bool hasFs = m_fs->IsDefinedInModel();
    // Of the eight combinations of W, Fc and Fs, these three tests let two through: W alone, or Fc
    // together with Fs. Fc alone, for example, passes the first two tests and fails the third.
    if (!hasW && !hasFc && !hasFs)
        Fatal(this, "The cutoff frequency(ies) must be specified using either Fc and Fs or W", __LINE__);
    if (hasW && (hasFc || hasFs))
        Fatal(
            this,
            "The cut-off frequency should only be defined using Fc and Fs or W. A combination is not allowed",
            __LINE__);
    if (!hasW && (!hasFc || !hasFs))
        Fatal(this, "The cut-off frequency should only be defined using both Fc and Fs or W.", __LINE__);
    const int n = m_n->Data()[0];
    // Orders 1 to 150 are accepted, both ends included.
    if (n < 1)
        Fatal(m_n, "The filter order must be greater than zero", __LINE__);
    if (n > 150)
        Fatal(m_n, "The filter order is too high", __LINE__);
    const bool band = IsBand();
    // An empty Fc passes both tests here. It then yields an empty W, which the element count
    // checks further down reject.
    if (hasFc) {
        const int count = m_fc->Data().GetCount();
        if (!band && count > 1)
            Fatal(m_fc, "For a lowpass or highpass filter, only one cutoff frequency should be specified",
                  __LINE__);
        if (band && (count == 1 || count > 2))
            Fatal(m_fc, "For a bandpass or bandstop, two cutoff frequencies should be specified", __LINE__);
    }
    // Half the sample frequency maps to 1. With Fs = 100 and Fc = {5, 20}, half is 50 and W
    // becomes {0.1, 0.4}.
    if (!hasW) {
        const double half = 0.5 * m_fs->Data()[0];
        const int count = band ? 2 : 1;
        const int given = m_fc->Data().GetCount();
        // Taking the smaller count keeps the loop from reading past the end of Fc; a W that comes
        // out too short is reported below.
        m_w->Data().SetVectorSize(std::min(count, given));
        for (int i = 0; i < count && i < given; ++i)
            m_w->Data()[i] = m_fc->Data()[i] / half;
    }
    const int c = m_w->Data().GetCount();
    // Errors are attached to the member the model wrote, so a bad computed W is mostly reported on
    // Fc.
    const KivObject* on = hasW ? static_cast<KivObject*>(m_w) : static_cast<KivObject*>(m_fc);
    const auto& w = m_w->Data();
    if (!band) {
        if (c != 1)
            Fatal(
                on,
                "When designing a lowpass or highpass filter, exactly one cutoff frequency must be specified",
                __LINE__);
        // Both limits are excluded, so a cutoff of exactly half the sample frequency, W = 1, is
        // rejected.
        if (w[0] <= 0.0 || w[0] >= 1.0)
            Fatal(m_w, "The normalized cutoff frequency must be between 0.0 and 1.0", __LINE__);
    } else {
        if (c != 2)
            Fatal(on,
                  hasW ? "When designing a bandpass or bandstop filter, W must contain two frequencies"
                       : "When designing a bandpass or bandstop filter, Fc must contain two frequencies",
                  __LINE__);
        if (w[0] <= 0.0 || w[0] >= 1.0 || w[1] <= 0.0 || w[1] >= 1.0)
            Fatal(on,
                  hasW ? "The normalized cutoff frequencies must be between 0 and 1"
                       : "The cutoff frequencies must be between 0 and 0.5Fs",
                  __LINE__);
        // Equal frequencies are rejected as well, since they would leave a band without width.
        if (w[0] >= w[1])
            Fatal(on,
                  hasW ? "The first cutoff frequency, W[0], must be lower than the last, W[1]"
                       : "The first cutoff frequency, Fc[0], must be lower than the last, Fc[1]",
                  __LINE__);
    }
    if (c > 2)
        Fatal(on, "The cutoff frequency vector must at most hold two elements", __LINE__);
    // Initial conditions are checked only when the model defines them. With N = 3, a lowpass needs
    // 3 elements and a bandpass 6.
    KivVector& z0 = GetZ0();
    if (z0.IsDefinedInModel()) {
        const int elements = z0.Data().GetCount();
        if (!band && elements != n)
            Fatal(&z0,
                  "For a lowpass or highpass filter, the initial condition vector must contain N elements",
                  __LINE__);
        if (band && elements != 2 * n)
            Fatal(&z0,
                  "For a bandpass or bandstop filter, the initial condition vector must contain 2N elements",
                  __LINE__);
    }
}
