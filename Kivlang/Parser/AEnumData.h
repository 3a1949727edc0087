#pragma once
// AEnumData: the data of an enumeration value. Each element is one of the named states that the
// value's type allows (a chart style, an interpolation type, a solver choice, Off or On); the
// data keeps the list of those states, its state table, usually the static list of the type. An
// element holds no state until something sets it (after the data grew, for example).

#include "Kivlang/Parser/AData.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class KivEnumState;

// The states an enumeration type allows, in their order; the first is the default.
using KivEnumStateTable = std::vector<KivEnumState*>;

namespace kiv_detail {
template <> struct ADataTraits<KivEnumState*> {
    static KivEnumState* Zero() { return nullptr; }
    static bool Equal(const KivEnumState* a, const KivEnumState* b) { return a == b; }
};
} // namespace kiv_detail

class AEnumData : public ADataTemplate<KivEnumState*, ADataEnum> {
public:
    // The table without states, which new data starts with.
    static const KivEnumStateTable& EmptyTable();

    AEnumData() = default;
    ~AEnumData() override {
        if (ElementCount() != 0)
            CountStorageMove();
    }

    // How many times, since the program started, the elements of some enumeration data array have
    // moved, changed their number or been freed. A reader that noted where the elements of several
    // arrays lie and how many they are may read the elements where it noted them, without looking
    // at the arrays, while this count is what it was when it noted them.
    static std::uint64_t GetStorageMoveCount() { return s_storageMoves.load(std::memory_order_relaxed); }

    void Resize(int oldCount, int newCount) override {
        KivEnumState* const* const before = ElementData();
        ADataTemplate::Resize(oldCount, newCount);
        if (ElementData() != before || std::max(oldCount, 0) != std::max(newCount, 0))
            CountStorageMove();
    }

    KivEnumState** EnumElements() override { return ElementCount() == 0 ? nullptr : ElementData(); }
    // The state's name, without quotes; the empty text for an element without state.
    void ElementToText(std::string& text, int i, const ANumberFormat* style, bool quote) const override;
    // The state of the table whose name is exactly the text (letter case matters): 1. A text
    // that names no state of the table: 0, and the element is unchanged.
    int ElementFromText(std::string_view text, int i) override;
    // Elements keep their states: a state is never "zero".
    void ZeroRange(int from, int to) override {}
    const KivEnumStateTable* GetEnumStates() const override { return m_table; }
    // A new, empty enumeration data with the same state table.
    std::unique_ptr<AData> NewEmpty() const override;
    const char* GetTypeName() const override { return "KivEnum"; }

    const KivEnumStateTable* GetStateTable() const { return m_table; }
    // Binds the data to a table (not owned; it must outlive the data); null binds the empty one.
    void SetStateTable(const KivEnumStateTable* table) { m_table = table != nullptr ? table : &EmptyTable(); }
    // Entry i of the state table; null outside the table.
    KivEnumState* GetStateAt(int i) const;
    // Empties the list, then appends the names of the table's states in table order.
    void GetStateNames(std::vector<std::string>& names) const;

private:
    static void CountStorageMove() { s_storageMoves.fetch_add(1, std::memory_order_relaxed); }

    const KivEnumStateTable* m_table = &EmptyTable();
    static inline std::atomic<std::uint64_t> s_storageMoves{0};
};
