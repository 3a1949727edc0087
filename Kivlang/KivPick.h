#pragma once
// KivPick: a member picker, the cached, typed view of one folder's members. It holds the members
// whose class is T or derives from T, in member order, each reference replaced by the object it
// refers to. The system folders find their system subfolders through one, functions their
// overloads, and model classes their segments, forces, muscles and surfaces.
//
//   auto* segments = KivPick<KivSeg>::Create(folder);      // the folder owns the picker
//   for (int i = 0; i < segments->GetSize(); ++i) use(segments->GetAt(i));
//
// The view follows the folder's member list lazily: every read first compares the member-list
// version the picker saw with the folder's, and brings the view up to date when they differ.
// When only appends happened since the last read (as while a model's tree is being built), only
// the new members are looked at, so reading a picker after every append costs one look per new
// member instead of a pass over all members. Any other change (a removal, a replaced member
// position, a reference that now stands for another object) rebuilds the view from the start.
//
// The pick-once policy picks an object once even when the folder reaches it several times (by
// itself and through a reference, or through two references), at the place where it is met
// first.

#include "Kivlang/KivFolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// The interface of every picker.
class KivPickI : public KivMemberPicker {
public:
    // Picked object number `index`; std::out_of_range outside 0 to size - 1.
    virtual KivObject* GetAt(int index) = 0;
    // Rebuilds the view from the start. Readers never call it: every read brings the view up to
    // date by itself.
    virtual void Update() = 0;
};

// The version stamp of the last update.
class KivPickBase : public KivPickI {
public:
    // The member-list version of the watched folder at the last update.
    std::uint32_t GetStamp() const { return m_stamp; }
    // Forgets the view: the next read rebuilds it whatever the version.
    void Rescan() override { m_valid = false; }

protected:
    // `count` as an int; boost::numeric::positive_overflow past the largest int.
    static int ToCount(std::size_t count) {
        return count <= static_cast<std::size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(count)
                                                                                  : CountOverflow();
    }
    // Throws boost::numeric::positive_overflow (out of line, which keeps Boost's conversion headers
    // out of this header that nearly every file reads).
    [[noreturn]] static int CountOverflow();

    std::uint32_t m_stamp = 0;
    // False after the folder's version wrapped around: the stamp says nothing then.
    bool m_valid = true;
};

// The picked list; the objects belong to the tree.
template <typename T> class KivTreeArray {
protected:
    std::vector<T*> m_picked;
};

// Picks every member of the class, as often as the folder reaches it.
template <typename T> class KivPick_PickPolicy : public KivTreeArray<T>, public KivPickBase {
protected:
    static constexpr bool PickOnce = false;
};

// Picks every object of the class once.
template <typename T> class KivPickOnce_PickPolicy : public KivTreeArray<T>, public KivPickBase {
protected:
    static constexpr bool PickOnce = true;
};

template <typename T, typename Policy = KivPick_PickPolicy<T>> class KivPick final : public Policy {
public:
    // A new picker of the members of `folder`, registered with it; the folder owns it.
    static KivPick* Create(KivFolder* folder) {
        auto* picker = new KivPick(folder);
        folder->AddPicker(picker);
        return picker;
    }

    KivFolder* GetFolder() const { return m_folder; }

    int GetSize() {
        Refresh();
        return this->ToCount(this->m_picked.size());
    }
    T* GetAt(int index) override {
        Refresh();
        if (index < 0 || static_cast<std::size_t>(index) >= this->m_picked.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return this->m_picked[static_cast<std::size_t>(index)];
    }
    // The position of the first picked object whose name is `name`, byte for byte; -1 when none.
    int IndexOf(std::string_view name) {
        Refresh();
        for (std::size_t i = 0; i < this->m_picked.size(); ++i) {
            if (this->m_picked[i]->GetName().GetView() == name)
                return this->ToCount(i);
        }
        return -1;
    }

    void Update() override {
        this->m_picked.clear();
        m_pickedSet.reset();
        m_references.clear();
        m_scanned = 0;
        // Marks are checked against the stamp of the previous update, the pass now ending.
        Scan(Members().size(), true);
        this->m_valid = true;
    }

private:
    // A folder that already has members may have wrapped its version back to 0, which would
    // match the stamp of a new picker.
    explicit KivPick(KivFolder* folder) : m_folder(folder) { this->m_valid = Members().empty(); }

    // The members a picker sees: a member that the folder put off in place (a constraint's
    // reaction) is of no class that pickers of its folder pick, and is left unmade; members put
    // off by the class are made.
    const KivMemberList& Members() const {
        return m_folder->HasMembersPutOff() ? m_folder->GetMembers() : m_folder->GetMembersMade();
    }

    // Brings the view up to date with the folder's member list.
    void Refresh() {
        if (this->m_valid && this->m_stamp == m_folder->GetMemberListVersion())
            return;
        if (OnlyAppendedSinceLastScan())
            Scan(Members().size(), false);
        else
            Update();
    }

    bool OnlyAppendedSinceLastScan() const {
        if (!this->m_valid || m_folder->GetReorderVersion() > this->m_stamp ||
            m_folder->GetMemberListVersion() < this->m_stamp || m_scanned > Members().size())
            return false;
        for (const auto& [reference, target] : m_references) {
            if (reference->GetLinkedTarget() != target)
                return false;
        }
        return true;
    }

    // Keeps each picked object at its first place only. Repeats are rare (a reference beside its
    // target, or two references to one object): a sorted copy finds whether there are any before
    // the list is filtered in order.
    void DropRepeats() {
        std::vector<T*>& list = this->m_picked;
        if (list.size() < 2)
            return;
        std::vector<T*> sorted(list);
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
            return;
        std::unordered_set<const T*> seen;
        seen.reserve(list.size());
        list.erase(
            std::remove_if(list.begin(), list.end(), [&seen](T* item) { return !seen.insert(item).second; }),
            list.end());
    }

    // Looks at the members from the first one not yet scanned up to `end`; a full scan
    // (`markPass`) drops the repeats at its end, a scan of appended members looks each up in the
    // set of the objects picked so far.
    void Scan(std::size_t end, bool markPass) {
        const KivRuntimeClass* picked = T::GetRuntimeClass();
        if (Policy::PickOnce && !markPass && m_pickedSet == nullptr)
            m_pickedSet =
                std::make_unique<std::unordered_set<const T*>>(this->m_picked.begin(), this->m_picked.end());
        const KivMemberList& members = Members();
        for (std::size_t i = m_scanned; i < end; ++i) {
            KivObject* object = members.at(i);
            if (object->IsReference()) {
                KivObject* target = object->GetLinkedTarget();
                m_references.emplace_back(object, target);
                if (target == nullptr)
                    continue; // not linked yet: it stands for nothing
                object = target;
            }
            const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
            if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(picked))
                continue;
            T* typed = static_cast<T*>(object);
            if constexpr (Policy::PickOnce) {
                if (!markPass && !m_pickedSet->insert(typed).second)
                    continue;
            }
            this->m_picked.push_back(typed);
        }
        if constexpr (Policy::PickOnce) {
            if (markPass)
                DropRepeats();
        }
        m_scanned = end;
        this->m_stamp = m_folder->GetMemberListVersion();
    }

    KivFolder* m_folder;
    // The number of leading members the view has seen.
    std::size_t m_scanned = 0;
    // Every reference member seen, with the object it stood for then.
    std::vector<std::pair<const KivObject*, const KivObject*>> m_references;
    // The picked objects as a set, for appending under the pick-once policy; made when first
    // needed after an update (a model has a picker in most of its folders, and most pickers
    // never append under that policy).
    std::unique_ptr<std::unordered_set<const T*>> m_pickedSet;
};
