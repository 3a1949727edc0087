#pragma once
// The declaration types with a fixed shape (a scalar, a vector or matrix of any size, a 3-vector,
// a 4-vector, a 3×3 matrix) are their base value class built with a constant size list; this
// template passes the list. Each such class still has its own name and descriptor.

#include "Kivlang/MemberSpec.h"
#include "Kivlang/Parser/ADimensions.h"

#include <cstdint>
#include <utility>

class ACollectedStr;
class KivFolder;

namespace KivValueShapes {
inline constexpr std::int32_t Scalar[] = {ADimensions::EndMarker};
inline constexpr std::int32_t Vector[] = {ADimensions::OpenSize, ADimensions::EndMarker};
inline constexpr std::int32_t Matrix[] = {ADimensions::OpenSize, ADimensions::OpenSize,
                                          ADimensions::EndMarker};
inline constexpr std::int32_t Vec3[] = {3, ADimensions::EndMarker};
inline constexpr std::int32_t Vec4[] = {4, ADimensions::EndMarker};
inline constexpr std::int32_t Mat33[] = {3, 3, ADimensions::EndMarker};
} // namespace KivValueShapes

template <typename Base, const std::int32_t* Sizes> class KivFixedShapeValue : public Base {
public:
    KivFixedShapeValue(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : Base(owner, name, std::move(spec), Sizes) {}
};
