/*
 * Creates the numerical-library settings and the named branch constants, and passes the thread
 * count on. Of the settings only NumThreads is kept in a field, because ApplySettings reads it
 * each time it runs; the constructor itself leaves the library's thread count alone. A model's new
 * value therefore takes effect at the next ApplySettings.
 */
#include "KivStd/KivSystemValuesMKLFolder.h"

#include "KivStd/values/NumericalLibrarySettings.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/ObjectMessages.h"

#include <string>

namespace {

KivIntVar* Setting(KivFolder* owner, const char* name, int value) {
    KivIntVar* setting = CreateMember<KivIntVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    setting->Data()[0] = value;
    return setting;
}

} // namespace

KivSystemValuesMKLFolder::KivSystemValuesMKLFolder(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    Setting(this, "CBWR", kAutomaticBranch);
    m_threads = Setting(this, "NumThreads", 1);
    Setting(this, "DynamicsOnOff", 0);
    Setting(this, "PARDISO_OnOff", 1);
    struct Branch {
        const char* name;
        int value;
    };
    // The branch numbers of conditional numerical reproducibility; 11 is not one of them.
    constexpr Branch kBranches[] = {{"CBWR_BRANCH_OFF", 1}, {"CBWR_AUTO", 2},   {"CBWR_COMPATIBLE", 3},
                                    {"CBWR_SSE2", 4},       {"CBWR_SSE3", 5},   {"CBWR_SSSE3", 6},
                                    {"CBWR_SSE4_1", 7},     {"CBWR_SSE4_2", 8}, {"CBWR_AVX", 9},
                                    {"CBWR_AVX2", 10},      {"CBWR_AVX512", 12}};
    // Denied and SysConst set these names apart from the Optional settings above: they are there
    // for a model to refer to, such as CBWR_AVX for 9, not to change.
    for (const Branch& branch : kBranches)
        CreateMember<KivIntVar>(this, branch.name, InitDemand::Denied, EvalMoment::SysConst)->Data()[0] =
            branch.value;
}

void KivSystemValuesMKLFolder::ApplySettings() {
    const int threads = m_threads->Data()[0];
    // With 0 or -2 the current count is read back for the message, and the return skips
    // SetBlasThreadCount.
    if (threads < 1) {
        KivErrorInObject_IncompleteCodedError(
            m_threads,
            ("NumThreads must be at least 1; the numerical libraries keep " +
             std::to_string(GetBlasThreadCount()) + " thread(s).")
                .c_str(),
            AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
        return;
    }
    SetBlasThreadCount(threads);
}
