/*
 * Adds up the pass sizes of the distinct measures, allocates one block for them and hands each
 * measure a consecutive slice of it. Place fills the shared room and then stores it in m_room;
 * Release, the queries and the destructor work from that pointer, and a null one means nothing is
 * lent. Release walks the room's measure list, so it has to run before the pointer is dropped.
 */
#include "KivModelLib/studies/KivKinJacobianArena.h"

#include "KivModelLib/mechanics/KivKinMeasure.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace {

constexpr std::size_t kLineBytes = 64;

} // namespace

KivKinJacobianArena::~KivKinJacobianArena() {
    Release();
}

void KivKinJacobianArena::Place(const std::vector<KivKinMeasureBase*>& measures) {
    Release();
    std::vector<KivKinMeasureBase*> placed;
    placed.reserve(measures.size());
    std::unordered_set<const KivKinMeasureBase*> seen;
    std::size_t bytes = 0;
    for (KivKinMeasureBase* measure : measures) {
        // A repeated measure would be counted twice and given two slots.
        if (measure == nullptr || !seen.insert(measure).second)
            continue;
        const std::size_t size = measure->GetSegmentPassBytes();
        if (size == 0)
            continue;
        placed.push_back(measure);
        bytes += size;
    }
    if (placed.empty())
        return;
    auto room = std::make_shared<KivKinSegmentPassRoom>();
    // One line more, so that the first pass starts on a line's boundary.
    room->bytes = std::make_unique<std::byte[]>(bytes + kLineBytes);
    const auto address = reinterpret_cast<std::uintptr_t>(room->bytes.get());
    // An address with remainder 16 skips 48 bytes; with remainder 0 the outer modulo turns 64 into
    // 0.
    room->start = room->bytes.get() + (kLineBytes - address % kLineBytes) % kLineBytes;
    room->size = bytes;
    room->measures.assign(placed.size(), nullptr);
    std::byte* at = room->start;
    for (std::size_t slot = 0; slot < placed.size(); ++slot) {
        // Must equal the size summed above, or the slices would overrun the room.
        const std::size_t size = placed[slot]->GetSegmentPassBytes();
        placed[slot]->PlaceSegmentPass(room, slot, at);
        at += size;
    }
    m_room = std::move(room);
}

void KivKinJacobianArena::Release() {
    if (m_room == nullptr)
        return;
    // A measure that left has nulled its entry; the others still read their numbers here.
    for (KivKinMeasureBase* measure : m_room->measures)
        if (measure != nullptr)
            measure->LeaveSegmentPassRoom();
    // Drops only the arena's share of the room.
    m_room.reset();
}

std::size_t KivKinJacobianArena::GetBytes() const {
    return m_room != nullptr ? m_room->size : 0;
}

std::size_t KivKinJacobianArena::GetPlacedCount() const {
    if (m_room == nullptr)
        return 0;
    return static_cast<std::size_t>(std::count_if(m_room->measures.begin(), m_room->measures.end(),
                                                  [](auto* m) { return m != nullptr; }));
}

bool KivKinJacobianArena::Holds(const void* address) const {
    if (m_room == nullptr)
        return false;
    const auto* p = static_cast<const std::byte*>(address);
    // Half-open range: the alignment padding on either side does not count.
    return p >= m_room->start && p < m_room->start + m_room->size;
}
