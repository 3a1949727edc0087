#pragma once
// ALentElementBlock: one block of memory that lends room to the elements of many data arrays at
// once, such as the recorded rows of a study's outputs. Writing one row of every output then
// touches a few pages of one mapping (on huge pages where the system offers them) instead of a
// page of each output's own block. The lender opens the block, takes room for each array (see
// ASmallElements::MoveInto) and closes it when it lets go; the block is freed once it is closed
// and the last array has left it (grown out of it, or ended), so arrays and lender may end in
// any order.

#include <cstddef>
#include <vector>

class ALentElementBlock {
public:
    // A block of at least `bytes` bytes, open; null when the system has no memory for it. With
    // `hugePages` false it stays on ordinary pages however large: for arrays of which a few
    // scattered elements are ever written, whose untouched pages then take no memory.
    static ALentElementBlock* Open(std::size_t bytes, bool hugePages = true);

    // Room for `bytes` bytes at a multiple of `alignment` (a power of two) inside the block, for
    // one array that moves its elements there; null when the block is full. Each room taken
    // counts one array until it leaves.
    void* Take(std::size_t bytes, std::size_t alignment);
    // The lender lets go: no more room is taken, and the block ends when no array holds room.
    void Close();

    // The array whose elements start at `elements`, inside room taken from a block, leaves it.
    static void Leave(const void* elements);
    // Whether `address` lies in an open or still used block.
    static bool IsLent(const void* address);
    // How many blocks exist (open, or closed but still used).
    static std::size_t CountBlocks();
    // The bytes from `elements`, where room taken from a block starts, to the end of that room;
    // 0 when `elements` lies in no block.
    static std::size_t RoomBytesFrom(const void* elements);

private:
    ALentElementBlock() = default;
    // Unmaps the block and forgets it; the registry's lock is held.
    void Free();

    char* m_mapping = nullptr;
    std::size_t m_mappingBytes = 0;
    char* m_begin = nullptr;
    char* m_end = nullptr;
    char* m_next = nullptr;
    // Where each room taken ends, in the order taken (which is the order of the rooms).
    std::vector<char*> m_roomEnds;
    std::size_t m_users = 0;
    bool m_closed = false;
};
