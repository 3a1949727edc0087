/*
 * Keeps colour values within range by checking and correcting them in place ahead of the normal
 * update.
 */
#include "KivStd/values/KivRGBs.h"

#include "KivStd/StyleMessages.h"

#include <array>
#include <vector>

KivRGBs::KivRGBs(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFloat(owner, name, std::move(spec)) {}

void KivRGBs::Update() {
    // The check goes first so that the base update already works on the corrected numbers.
    CheckColours();
    KivFloat::Update();
}

void KivRGBs::CheckColours() {
    AFloatData& data = Data();
    const int count = data.GetCount();
    const int rank = data.GetRank();
    // Testing the rank first keeps a scalar, of rank 0, from asking for the size of dimension -1.
    if (count != 0 && (rank < 1 || data.GetSize(rank - 1) != 3))
        AErrorInStyle_RGBsIllegalDimensions(this).Report(__FILE__, __LINE__);
    double* numbers = data.DoubleElements();
    for (int colour = 0; colour < count / 3; ++colour) {
        double* rgb = numbers + 3 * colour;
        std::array<double, 3> before{};
        bool changed = false;
        for (int component = 0; component < 3; ++component) {
            const double number = rgb[component];
            if (number >= 0.0 && number <= 1.0)
                continue;
            // Copied once, before the first correction, so the report shows the whole original
            // colour: (1.2, 0.5, -0.1) is reported as that and as (1, 0.5, 0).
            if (!changed)
                before = {rgb[0], rgb[1], rgb[2]};
            changed = true;
            // A NaN is not below 0 and becomes 1.
            rgb[component] = number < 0.0 ? 0.0 : 1.0;
        }
        if (changed) {
            const std::array<double, 3> after{rgb[0], rgb[1], rgb[2]};
            AErrorInStyle_RGBValueOutOfRange(this, before.data(), after.data()).Report(__FILE__, __LINE__);
        }
    }
}

KivRGB::KivRGB(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivRGBs(owner, name, std::move(spec)) {
    // Size 3 in the last dimension passes CheckColours from the start.
    Data().SetDimensions(std::vector<std::int32_t>{3});
}
