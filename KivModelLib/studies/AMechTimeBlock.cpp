#include "KivModelLib/studies/AMechTimeBlock.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/Parser/ALentElements.h"

#include <emmintrin.h>

#include <algorithm>
#include <unordered_set>

AMechTimeBlock::~AMechTimeBlock() {
    Reset();
}

void AMechTimeBlock::Reset() {
    // The elements keep their room until they leave it; the block ends with the last of them.
    if (m_block != nullptr)
        m_block->Close();
    m_block = nullptr;
    m_room = nullptr;
    m_slots.clear();
    m_called.clear();
    m_laidOut = false;
}

bool AMechTimeBlock::Stores(const KivMechObject& object) const {
    const AFloatData* data = &object.GetTimeMember().Data();
    return std::find(m_slots.begin(), m_slots.end(), data) != m_slots.end() && InPlace();
}

bool AMechTimeBlock::InPlace() const {
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const AFloatData& data = *m_slots[i];
        if (data.ElementVector().size() != 1 || data.ElementVector().data() != m_room + i)
            return false;
    }
    return true;
}

void AMechTimeBlock::Layout(const std::vector<KivMechObject*>& first,
                            const std::vector<KivMechObject*>& second) {
    Reset();
    m_laidOut = true;
    std::unordered_set<const KivMechObject*> seen;
    std::vector<AFloatData*> stored;
    for (const std::vector<KivMechObject*>* list : {&first, &second}) {
        for (KivMechObject* object : *list) {
            if (!seen.insert(object).second)
                continue;
            AFloatData& data = object->GetTimeMember().Data();
            if (object->SetTimeOnlyStores() && data.ElementVector().size() == 1)
                stored.push_back(&data);
            else
                m_called.push_back(object);
        }
    }
    if (!stored.empty())
        m_block = ALentElementBlock::Open(stored.size() * sizeof(double));
    // Room is taken element after element, each right after the one before; should the block give
    // less (or none), the objects left over are called.
    for (AFloatData* data : stored) {
        void* room = m_block != nullptr ? m_block->Take(sizeof(double), alignof(double)) : nullptr;
        if (room == nullptr || (m_room != nullptr && room != m_room + m_slots.size())) {
            // Taken room counts a user until an element leaves it: an element moves in even when
            // it breaks the row, and the row ends before it.
            if (room != nullptr)
                data->MoveElementsInto(static_cast<double*>(room), 1);
            break;
        }
        if (m_room == nullptr)
            m_room = static_cast<double*>(room);
        data->MoveElementsInto(static_cast<double*>(room), 1);
        m_slots.push_back(data);
    }
    // The objects whose element found no place in the row are called, in the lists' order.
    if (m_slots.size() < stored.size()) {
        std::unordered_set<const AFloatData*> placed(m_slots.begin(), m_slots.end());
        m_called.clear();
        seen.clear();
        for (const std::vector<KivMechObject*>* list : {&first, &second}) {
            for (KivMechObject* object : *list) {
                if (!seen.insert(object).second)
                    continue;
                if (placed.count(&object->GetTimeMember().Data()) == 0)
                    m_called.push_back(object);
            }
        }
    }
    m_moves = AFloatData::GetStorageMoveCount();
}

void AMechTimeBlock::Set(const std::vector<KivMechObject*>& first, const std::vector<KivMechObject*>& second,
                         double t) {
    if (!m_laidOut) {
        Layout(first, second);
    } else if (AFloatData::GetStorageMoveCount() != m_moves) {
        // Some element somewhere has moved since: when it is one of these, they are laid out anew.
        if (!InPlace())
            Layout(first, second);
        m_moves = AFloatData::GetStorageMoveCount();
    }
    // Eight elements at a time, two in each store, then the pairs and the last one left.
    const __m128d pair = _mm_set1_pd(t);
    const std::size_t count = m_slots.size();
    std::size_t i = 0;
    for (; i + 7 < count; i += 8) {
        _mm_storeu_pd(m_room + i, pair);
        _mm_storeu_pd(m_room + i + 2, pair);
        _mm_storeu_pd(m_room + i + 4, pair);
        _mm_storeu_pd(m_room + i + 6, pair);
    }
    for (; i + 1 < count; i += 2)
        _mm_storeu_pd(m_room + i, pair);
    if (i < count)
        m_room[i] = t;
    for (KivMechObject* object : m_called)
        object->SetTime(t);
}
