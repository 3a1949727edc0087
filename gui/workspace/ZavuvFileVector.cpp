/*
 * Keeps include branches in three parallel lists, where one position across the lists makes up one
 * branch. Adding and removing touch all three lists together, because a change to one alone would
 * pair names with the wrong lines.
 */
#include "gui/workspace/ZavuvFileVector.h"

#include "Kivlang/CreateMember.h"
#include "gui/workspace/ZavuvIntVector.h"
#include "gui/workspace/ZavuvStringVector.h"

#include <cstring>
#include <stdexcept>
#include <string>

ZavuvFileVector::ZavuvFileVector(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_ownerNames(CreateMember<ZavuvStringVector>(this, "BranchOwnerNames", InitDemand::Obligatory,
                                                   EvalMoment::Const)),
      m_memberNames(CreateMember<ZavuvStringVector>(this, "BranchMemberNames", InitDemand::Obligatory,
                                                    EvalMoment::Const)),
      m_lineNumbers(
          CreateMember<ZavuvIntVector>(this, "IncludeLineNums", InitDemand::Obligatory, EvalMoment::Const)) {}

int ZavuvFileVector::AddBranch(const char* owner, const char* member, int line) {
    m_ownerNames->AddItem(owner != nullptr ? owner : "");
    m_memberNames->AddItem(member != nullptr ? member : "");
    // The integer list's AddItem returns the new element's index, while the string lists return
    // their new length, so the result has to come from this call.
    return m_lineNumbers->AddItem(line);
}

int ZavuvFileVector::MatchBranch(int index, const char* owner, const char* member, int line) const {
    // A negative index wraps to a huge position, -1 to 4294967295, and so fails the range test
    // below.
    const auto at = static_cast<std::size_t>(static_cast<unsigned int>(index));
    if (at >= m_ownerNames->GetCount() || at >= m_memberNames->GetCount() || at >= m_lineNumbers->GetCount())
        return 0;
    const std::string& storedOwner = m_ownerNames->GetItems()[at];
    // An empty owner on either side acts as a wildcard; only two non-empty owners can differ.
    if (owner != nullptr && *owner != '\0' && !storedOwner.empty() && storedOwner != owner)
        return 0;
    if (m_memberNames->GetItems()[at] != (member != nullptr ? member : ""))
        return 0;
    return m_lineNumbers->GetItems()[at] == line ? 1 : 0;
}

int ZavuvFileVector::RemoveBranch(int index) {
    const auto at = static_cast<std::size_t>(static_cast<unsigned int>(index));
    // Checked before the first removal, so a bad index leaves the three lists untouched.
    if (index < 0 || at >= m_lineNumbers->GetCount())
        throw std::out_of_range("ZavuvFileVector: no branch " + std::to_string(index) + " among " +
                                std::to_string(m_lineNumbers->GetCount()));
    m_ownerNames->RemoveAt(at);
    m_memberNames->RemoveAt(at);
    m_lineNumbers->RemoveAt(at);
    return static_cast<int>(m_lineNumbers->GetCount());
}
