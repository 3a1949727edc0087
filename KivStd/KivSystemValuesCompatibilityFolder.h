#pragma once
// System.Compatibility: settings of features that changed between versions. The defaults of
// ShortestPathSolverVersion (4) and ShortestPathMaxAngle (pi) can be given by the environment
// variables of those names, read once when the folder is built: the version must be 2, 3 or 4
// (otherwise a warning and 4), the angle a whole number (otherwise pi, silently).

#include "Kivlang/KivSystemFolder.h"

#include <optional>
#include <string_view>

class KivSystemValuesCompatibilityFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesCompatibilityFolder)
    KivSystemValuesCompatibilityFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // A decimal integer: an optional sign and digits only, the whole text, within 32 bits.
    static std::optional<int> ParseDecimal(std::string_view text);
};
