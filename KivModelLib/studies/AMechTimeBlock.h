#pragma once
// AMechTimeBlock: how a study stores the time of a step into the mechanical objects it steps.
// Every object keeps the time in its member "t"; most do nothing else with it
// (KivMechObject::SetTimeOnlyStores), yet storing it object by object reaches into each object's
// own memory (the object, its "t" member) at every step. The block lays the "t" elements of those
// objects side by side in room of one lent block (ALentElements.h), so that storing the time there
// writes a few cache lines for the whole model; the objects whose SetTime does more are called as
// before, after the others have the time. Should any of the elements have left their place (the
// member resized, or another study laid them out in its own block), the next Set notices it and
// lays them out again.

#include <cstddef>
#include <cstdint>
#include <vector>

class AFloatData;
class ALentElementBlock;
class KivMechObject;

class AMechTimeBlock {
public:
    AMechTimeBlock() = default;
    ~AMechTimeBlock();
    AMechTimeBlock(const AMechTimeBlock&) = delete;
    AMechTimeBlock& operator=(const AMechTimeBlock&) = delete;

    // Forgets the objects; the next Set lays them out again.
    void Reset();
    // Stores t into "t" of every object of each list: the objects whose SetTime only stores first
    // (all at once), then SetTime of the others in their order.
    void Set(const std::vector<KivMechObject*>& first, const std::vector<KivMechObject*>& second, double t);

    // How many objects have their time stored by the block (not called), for the tests.
    std::size_t GetStoredCount() const { return m_slots.size(); }
    // Whether the time of `object` lies in the block's room.
    bool Stores(const KivMechObject& object) const;

private:
    void Layout(const std::vector<KivMechObject*>& first, const std::vector<KivMechObject*>& second);
    // Whether every stored element is still at its place in the room.
    bool InPlace() const;

    ALentElementBlock* m_block = nullptr;
    // The room of the stored elements, one after the other.
    double* m_room = nullptr;
    // The data of each stored element, in the room's order.
    std::vector<AFloatData*> m_slots;
    // The objects whose SetTime is called.
    std::vector<KivMechObject*> m_called;
    // The storage moves counted when the room was last known to hold every element.
    std::uint64_t m_moves = 0;
    bool m_laidOut = false;
};
