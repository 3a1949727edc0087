/*
 * Detects changed dependencies by comparing their current data with a stored copy. Refresh takes
 * the copy and IsUpToDate only compares, so a caller refreshes after its work is done. Entry i of
 * the counts and of the bytes belongs to dependency i; the objects themselves are not remembered,
 * so another dependency with equal data counts as unchanged.
 */
#include "Kivlang/AValueDependencyCache.h"

#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

#include <algorithm>
#include <cstring>

namespace {

// The data of a dependency; null for an object that is not a value, or has no data.
const AData* DataOf(const KivObject* dependency) {
    const KivValue* value = KivValue::DynamicCast(dependency);
    return value != nullptr ? value->GetData() : nullptr;
}

std::int64_t CountOf(const AData* data) {
    return data != nullptr ? data->GetCount() : 0;
}

// The element bytes of the data: count times element size.
std::size_t ByteCountOf(const AData* data) {
    // Six elements of 8 bytes give 48. Data without an element buffer gives 0, so its null pointer
    // is never read.
    return data != nullptr && data->Elements() != nullptr
               ? static_cast<std::size_t>(data->GetCount()) * static_cast<std::size_t>(data->GetElementSize())
               : 0;
}

const unsigned char* BytesOf(const AData* data) {
    return data != nullptr ? static_cast<const unsigned char*>(data->Elements()) : nullptr;
}

} // namespace

bool AValueDependencyCache::IsUpToDate() const {
    const KivDependencyList& dependencies = m_value->GetDependencies();
    if (dependencies.size() != m_counts.size())
        return false;
    for (std::size_t i = 0; i < dependencies.size(); ++i) {
        const AData* data = DataOf(dependencies[i]);
        if (CountOf(data) != m_counts[i])
            return false;
        const std::size_t n = ByteCountOf(data);
        // Equal sizes are established before memcmp, which therefore stays inside both buffers.
        if (n != m_bytes[i].size() || (n > 0 && std::memcmp(BytesOf(data), m_bytes[i].data(), n) != 0))
            return false;
    }
    return true;
}

void AValueDependencyCache::Refresh() {
    const KivDependencyList& dependencies = m_value->GetDependencies();
    bool sameCounts = dependencies.size() == m_counts.size();
    // The loop stops at once when the list lengths differ, before m_counts could be indexed past
    // its end.
    for (std::size_t i = 0; sameCounts && i < dependencies.size(); ++i)
        sameCounts = CountOf(DataOf(dependencies[i])) == m_counts[i] &&
                     ByteCountOf(DataOf(dependencies[i])) == m_bytes[i].size();
    if (!sameCounts) {
        m_counts.assign(dependencies.size(), 0);
        m_bytes.assign(dependencies.size(), {});
    }
    for (std::size_t i = 0; i < dependencies.size(); ++i) {
        const AData* data = DataOf(dependencies[i]);
        m_counts[i] = CountOf(data);
        const std::size_t n = ByteCountOf(data);
        // The buffer must have its new size before the copy; an unchanged size keeps the memory
        // already there.
        m_bytes[i].resize(n);
        if (n > 0)
            std::memcpy(m_bytes[i].data(), BytesOf(data), n);
    }
}
