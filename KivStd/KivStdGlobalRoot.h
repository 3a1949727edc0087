#pragma once
// KivStdGlobalRoot: the global root "Global" of the standard application, against which every
// model is evaluated. It holds the predefined constants of the modelling language (None, pi,
// On, Off, x, y, z and the other named states that the language's classes use as enumeration
// values), the System values folder, and what other parts of Kivano append to it: the built-in
// function objects and the enumeration constants. A model names these without a prefix.
//
// Members are only appended, never reordered. The root remembers where each name first became
// a member, so that looking a name up in the root costs one indexed access and one comparison;
// a name that never became a global member is answered at once, without a search.

#include "Kivlang/KivGlobalBase.h"

#include <cstdint>
#include <unordered_map>

class KivSystemValuesFolder;

class KivStdGlobalRoot : public KivGlobalBase {
    KIV_RUNTIME_CLASS(KivStdGlobalRoot)

    // "Global" with its constants and its System values.
    KivStdGlobalRoot();
    // The same root whatever the arguments.
    KivStdGlobalRoot(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivSystemValuesFolder* GetSystemValues() const { return m_systemValues; }

    // The member position at which the name first became a member of the root; -1 for a name
    // that never did.
    std::int32_t GetGlobalIndex(const ACollectedStr& name) const;

    // The folder's append, then the position of the member's name unless the name has one.
    void AppendMember(KivObject* member) override;
    // The first member of the name, found from its remembered position (falling back to a
    // search when that position holds another member now); none at once for a name that never
    // became a member.
    KivObject* FindMemberByName(const ACollectedStr& name) override;

private:
    std::unordered_map<const ACollectedStr*, std::int32_t> m_globalIndex;
    KivSystemValuesFolder* m_systemValues; // owned as a member
};
