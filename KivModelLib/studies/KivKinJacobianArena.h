#pragma once
// The room a mechanical study lends to the segment passes of its constraints, forces and
// reactions (KivKinMeasureBase::PlaceSegmentPass): sized once when the study is configured, laid
// out measure by measure in the order the study's update engines visit them, so that the Jacobian
// refreshes and assemblies of a time step stream through one block of memory instead of jumping
// between a few heap blocks per measure of a large model.
//
// Each measure keeps the meaning of its numbers; the arena only owns the bytes. The room ends
// with the study's configuration: Release (run when the study is configured again or destroyed)
// moves the numbers of every measure still placed back into storage of its own. A measure that is
// configured again, placed by another study or destroyed leaves the room by itself, and the room
// lives while a measure views it, so no measure ever reads freed room.

#include <cstddef>
#include <memory>
#include <vector>

class KivKinMeasureBase;
struct KivKinSegmentPassRoom;

class KivKinJacobianArena {
public:
    KivKinJacobianArena() = default;
    KivKinJacobianArena(const KivKinJacobianArena&) = delete;
    KivKinJacobianArena& operator=(const KivKinJacobianArena&) = delete;
    ~KivKinJacobianArena();

    // Releases the room held, then lends new room to the segment passes of `measures` in their
    // order (each measure once, its first place; null entries and measures without segments left
    // out), their numbers moved there.
    void Place(const std::vector<KivKinMeasureBase*>& measures);
    // Moves the passes of the measures still placed back into storage of their own, numbers
    // kept, and lets the room go.
    void Release();

    // The bytes lent, and how many measures hold a place (those that left are not counted).
    std::size_t GetBytes() const;
    std::size_t GetPlacedCount() const;
    // Whether `address` lies in the room lent.
    bool Holds(const void* address) const;

private:
    std::shared_ptr<KivKinSegmentPassRoom> m_room;
};
