#pragma once
// KivMembersBlock: the pointers to a folder's own members, kept in a block made together with the
// members. A folder whose members are put off (KivFolder::HasMembersPutOff) then holds no more
// than one pointer for them, and most drawings of a model keep their members put off.
//
//   struct Members { KivVar* scale = nullptr; KivRGB* rgb = nullptr; };
//   KivMembersBlock<Members> m_members;
//   Members& members = m_members.Make();             // where the folder makes its members
//   const Members& made = m_members.Made(*this);     // the members, made first if put off
//   m_members->scale                                 // once they are known to be made

#include "Kivlang/KivFolder.h"

#include <memory>

template <typename Members> class KivMembersBlock {
public:
    // A new block of null pointers, in place of any earlier one, for the members about to be made.
    Members& Make() {
        m_block = std::make_unique<Members>();
        return *m_block;
    }
    // The block of `owner`'s members, which `owner` makes first when it had put them off.
    const Members& Made(const KivFolder& owner) const {
        owner.MakeMembersPutOffByClass();
        return *m_block;
    }
    Members* operator->() const { return m_block.get(); }

private:
    std::unique_ptr<Members> m_block;
};
