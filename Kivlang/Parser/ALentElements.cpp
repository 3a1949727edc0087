#include "Kivlang/Parser/ALentElements.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace {

// Huge pages are this large and this aligned; a block starts at such a boundary.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Ordinary pages (mmap maps whole ones at such boundaries).
constexpr std::size_t kPage = 4096;

// The blocks that exist; arrays on worker threads and the lender may leave at the same time.
struct Registry {
    std::mutex lock;
    std::vector<ALentElementBlock*> blocks;
    // The room after the one RoomBytesFrom found last, looked at first: arrays sized in the order
    // of their rooms find theirs there.
    const ALentElementBlock* nextBlock = nullptr;
    std::size_t nextRoom = 0;
};

// Never destroyed: an array may leave its room while the program ends.
Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

} // namespace

ALentElementBlock* ALentElementBlock::Open(std::size_t bytes, bool hugePages) {
    // A block of less than half a huge page stays on ordinary pages: a huge page would hold
    // mostly nothing, yet count in full once touched.
    const bool huge = hugePages && bytes >= kHugePage / 2;
    const std::size_t unit = huge ? kHugePage : kPage;
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + unit - 1) / unit * unit;
    const std::size_t mappingBytes = huge ? rounded + kHugePage : rounded;
    void* mapping = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto* block = new ALentElementBlock();
    block->m_mapping = static_cast<char*>(mapping);
    block->m_mappingBytes = mappingBytes;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    block->m_begin =
        huge ? block->m_mapping + ((kHugePage - start % kHugePage) % kHugePage) : block->m_mapping;
    block->m_end = block->m_begin + rounded;
    block->m_next = block->m_begin;
    // Where the system keeps huge pages for those who ask, a large block asks; without them it
    // works on ordinary pages.
    if (huge)
        madvise(block->m_begin, rounded, MADV_HUGEPAGE);
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    registry.blocks.push_back(block);
    return block;
}

void* ALentElementBlock::Take(std::size_t bytes, std::size_t alignment) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    const auto next = reinterpret_cast<std::uintptr_t>(m_next);
    char* room = m_next + ((alignment - next % alignment) % alignment);
    if (m_closed || room > m_end || static_cast<std::size_t>(m_end - room) < bytes)
        return nullptr;
    m_next = room + bytes;
    m_roomEnds.push_back(m_next);
    ++m_users;
    return room;
}

void ALentElementBlock::Close() {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    m_closed = true;
    if (m_users == 0)
        Free();
}

void ALentElementBlock::Leave(const void* elements) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    const char* address = static_cast<const char*>(elements);
    for (ALentElementBlock* block : registry.blocks) {
        if (address < block->m_begin || address >= block->m_end)
            continue;
        if (--block->m_users == 0 && block->m_closed)
            block->Free();
        return;
    }
}

bool ALentElementBlock::IsLent(const void* address) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    const char* at = static_cast<const char*>(address);
    return std::any_of(registry.blocks.begin(), registry.blocks.end(), [at](const ALentElementBlock* block) {
        return at >= block->m_begin && at < block->m_end;
    });
}

std::size_t ALentElementBlock::RoomBytesFrom(const void* elements) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    char* at = const_cast<char*>(static_cast<const char*>(elements));
    for (const ALentElementBlock* block : registry.blocks) {
        if (at < block->m_begin || at >= block->m_end)
            continue;
        // The room that holds `at` is the first one that ends after it.
        const std::vector<char*>& ends = block->m_roomEnds;
        std::size_t room = registry.nextRoom;
        if (registry.nextBlock != block || room >= ends.size() || ends[room] <= at ||
            (room > 0 && ends[room - 1] > at))
            room = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
        if (room == ends.size())
            return 0;
        registry.nextBlock = block;
        registry.nextRoom = room + 1;
        return static_cast<std::size_t>(ends[room] - at);
    }
    return 0;
}

std::size_t ALentElementBlock::CountBlocks() {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    return registry.blocks.size();
}

void ALentElementBlock::Free() {
    std::vector<ALentElementBlock*>& blocks = TheRegistry().blocks;
    blocks.erase(std::remove(blocks.begin(), blocks.end(), this), blocks.end());
    munmap(m_mapping, m_mappingBytes);
    delete this;
}
