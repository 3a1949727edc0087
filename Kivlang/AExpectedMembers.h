#pragma once
// AExpectedMembers: the classes of members that a folder's class expects, each with a minimum
// and a maximum count and a search depth. A drawing object, for instance, expects one or more
// reference frames to attach its drawing to. Members that are references count with their
// targets. Every KivFolder carries one, empty by default; an unmet expectation is a fatal
// error of the model.

#include "Kivlang/AObjectSpecs.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class KivFolder;

class AExpectedMembers : public AObjectSpecs {
public:
    using AObjectSpecs::AObjectSpecs;

    // Reports the first unmet expectation (a fatal error, which throws); answers the number of
    // unmet expectations, 0 when all are met.
    int Validate() override;
    // Appends to `collected` every object of `runtimeClass` (or derived) that the expectation of
    // that class finds, and answers how many; 0 when the class is not expected.
    virtual std::uint64_t CollectMembers(const KivRuntimeClass* runtimeClass,
                                         std::vector<KivObject*>& collected);
    // Expects between `minimum` and `maximum` (0: no maximum) members of `runtimeClass` or a
    // derived class, searched `searchLevels` levels below the folder (0: direct members only;
    // negative: the whole subtree). Expecting a listed class again keeps the larger minimum
    // and the tighter maximum, and takes the new search levels.
    virtual void Expect(const KivRuntimeClass* runtimeClass, std::uint64_t minimum, std::uint64_t maximum,
                        std::int32_t searchLevels);
    virtual void Remove(const KivRuntimeClass* runtimeClass);
    // Takes the expectations of `other` whole (classes, counts and search depths, in their order):
    // what a constructor that declares the same rules as every object of its class takes from one
    // object made once, without the steps of Expect.
    void TakeExpectations(const AExpectedMembers& other) {
        CopyClasses(other);
        m_limits = other.m_limits;
    }

    std::uint64_t GetMinimum(std::size_t index) const { return m_limits.at(index).minimum; }
    std::uint64_t GetMaximum(std::size_t index) const { return m_limits.at(index).maximum; }
    std::int32_t GetSearchLevels(std::size_t index) const { return m_limits.at(index).searchLevels; }
    // The allowed count of entry `index`: "2", "1..Inf", "0..3".
    std::string RangeText(std::size_t index) const;
    // How many objects the expectation `index` finds now.
    std::uint64_t CountMatches(std::size_t index) const;

private:
    using SearchMemo = std::unordered_map<const KivObject*, std::vector<KivObject*>>;
    static const std::vector<KivObject*>& Search(const KivFolder& folder, const KivRuntimeClass* runtimeClass,
                                                 std::int32_t levels, SearchMemo& memo);
    std::vector<KivObject*> Matches(std::size_t index) const;

    // The counts and search depth of each expected class, in the order of the classes: one list
    // (a folder of most classes expects one class, and drawings are many), shared as the classes.
    struct Limits {
        std::uint64_t minimum;
        std::uint64_t maximum;
        std::int32_t searchLevels;
        auto operator<=>(const Limits&) const = default;
    };
    ASharedList<Limits> m_limits;
};
