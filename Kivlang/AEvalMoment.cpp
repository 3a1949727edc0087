/*
 * Builds full names by recursion up the parent pointers and prints them with their moment numbers;
 * parents and members are plain pointers that must outlive the objects holding them.
 */
#include "Kivlang/AEvalMoment.h"

#include <ostream>

AEvalMoment::AEvalMoment(std::string name, std::vector<int> moments, const AEvalMoment* parent)
    : m_name(std::move(name)), m_moments(std::move(moments)), m_parent(parent) {}

std::string AEvalMoment::FullName() const {
    const std::string parent = m_parent != nullptr ? m_parent->FullName() : std::string();
    return parent.empty() ? m_name : parent + "." + m_name;
}

void AEvalMoment::Print(std::ostream& out) const {
    out << FullName() << '[';
    for (size_t i = 0; i < m_moments.size(); ++i) {
        if (i > 0)
            out << '.';
        out << m_moments[i];
    }
    out << "]\n";
}

void AEvalMomentGroup::Print(std::ostream& out) const {
    AEvalMoment::Print(out);
    // The call is virtual, so a member that is itself a group prints its own members too.
    for (const AEvalMoment* member : m_members)
        member->Print(out);
}
