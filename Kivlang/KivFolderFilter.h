#pragma once
// The direct members of one language class in a folder, in member order: a chart asks for its
// series, an output folder for its outputs.
//
//   for (KivObject* serie : KivFolder::FilterMembers<KivChartSerie>(folder)) ...
//   std::vector<KivOutputFloat*> outputs = KivFolder::GetMembersOfClass<KivOutputFloat>(abscissa);
//
// A member is of class T when its class descriptor is T's or derives from it. FilterMembers
// tests each member only when the iteration reaches it and looks at the member itself, so a
// reference never passes (its class is KivRefObject). GetMembersOfClass and CountMembersOfClass
// test the target of a linked reference instead, and skip a linked reference without target and
// a reference not linked yet. An object that is no folder has no members of any class. None of
// them changes the tree; the results hold while the folder's member list does not change.

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRuntimeClass.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

class KivMemberRange {
public:
    using Position = KivMemberList::const_iterator;
    using Test = std::function<bool(KivObject*)>;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = KivObject*;
        using difference_type = std::ptrdiff_t;
        using pointer = KivObject* const*;
        using reference = KivObject* const&;

        Iterator() = default;
        // Placed on the first member from `at` on that passes the test (or at the end).
        Iterator(Test test, Position at, Position end) : m_test(std::move(test)), m_at(at), m_end(end) {
            SkipFailing();
        }
        reference operator*() const { return *m_at; }
        Iterator& operator++() {
            ++m_at;
            SkipFailing();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

    private:
        void SkipFailing() {
            while (m_at != m_end && !m_test(*m_at))
                ++m_at;
        }
        Test m_test;
        Position m_at{};
        Position m_end{};
    };

    KivMemberRange(Test test, Position begin, Position end)
        : m_test(std::move(test)), m_begin(begin), m_end(end) {}
    Iterator begin() const { return Iterator(m_test, m_begin, m_end); }
    Iterator end() const { return Iterator(m_test, m_end, m_end); }

    // The sequence of an object that is no folder.
    static const KivMemberList& NoMembers() {
        static const KivMemberList none;
        return none;
    }

private:
    Test m_test;
    Position m_begin;
    Position m_end;
};

namespace kiv_detail {
// Whether the object's class is `wanted` or derives from it.
inline bool IsOfClass(const KivObject* object, const KivRuntimeClass* wanted) {
    const KivRuntimeClass* objectClass = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
    return objectClass != nullptr && objectClass->IsDerivedFrom(wanted);
}
// The members of the object when it is a folder; the empty sequence otherwise.
inline const KivMemberList& MembersOf(const KivObject* object) {
    if (object == nullptr || !object->IsKindOfFolder())
        return KivMemberRange::NoMembers();
    return static_cast<const KivFolder*>(object)->GetMembers();
}
} // namespace kiv_detail

// The folder's filters, defined beside the folder class so that it stays light to include.
template <typename T> KivMemberRange KivFolder::FilterMembers(const KivObject* object) {
    const KivMemberList& members = kiv_detail::MembersOf(object);
    const KivRuntimeClass* wanted = T::GetRuntimeClass();
    return KivMemberRange([wanted](KivObject* member) { return kiv_detail::IsOfClass(member, wanted); },
                          members.begin(), members.end());
}

template <typename T> std::vector<T*> KivFolder::GetMembersOfClass(const KivObject* object) {
    const KivMemberList& members = kiv_detail::MembersOf(object);
    const KivRuntimeClass* wanted = T::GetRuntimeClass();
    std::vector<T*> found;
    found.reserve(members.size());
    for (KivObject* member : members) {
        KivObject* tested = member->IsReferenceFlagSet() ? member->GetLinkedTarget() : member;
        if (kiv_detail::IsOfClass(tested, wanted))
            found.push_back(static_cast<T*>(tested));
    }
    return found;
}

template <typename T> std::size_t KivFolder::CountMembersOfClass(const KivObject* object) {
    return GetMembersOfClass<T>(object).size();
}
