/*
 * Turns enumeration elements, which are pointers to states, into state names and back through the
 * table that m_table points to. That pointer is never null, since EmptyTable stands in for a
 * missing table, so the loops read it unchecked.
 */
#include "Kivlang/Parser/AEnumData.h"

#include "Kivlang/KivEnum.h"

const KivEnumStateTable& AEnumData::EmptyTable() {
    static const KivEnumStateTable empty;
    return empty;
}

void AEnumData::ElementToText(std::string& text, int i, const ANumberFormat*, bool) const {
    const KivEnumState* state = InRange(i) ? ElementData()[i] : nullptr;
    text = state != nullptr ? std::string(state->GetName().GetView()) : std::string();
}

int AEnumData::ElementFromText(std::string_view text, int i) {
    if (!InRange(i))
        return 0;
    // The first match in table order wins.
    for (KivEnumState* state : *m_table) {
        if (state != nullptr && state->GetName().GetView() == text) {
            ElementData()[i] = state;
            return 1;
        }
    }
    return 0;
}

std::unique_ptr<AData> AEnumData::NewEmpty() const {
    auto data = std::make_unique<AEnumData>();
    data->SetStateTable(m_table);
    return data;
}

KivEnumState* AEnumData::GetStateAt(int i) const {
    return i >= 0 && i < static_cast<int>(m_table->size()) ? (*m_table)[static_cast<std::size_t>(i)]
                                                           : nullptr;
}

// Null entries are left out, so positions can differ from those of GetStateAt: for {A, null, B}
// the names are A and B, yet B is GetStateAt(2).
void AEnumData::GetStateNames(std::vector<std::string>& names) const {
    names.clear();
    for (const KivEnumState* state : *m_table)
        if (state != nullptr)
            names.emplace_back(state->GetName().GetView());
}
