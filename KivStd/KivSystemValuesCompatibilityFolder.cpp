/*
 * Fills the compatibility folder once, in its constructor, and takes two of the defaults from
 * environment variables. Environment fetches the text, ParseDecimal turns it into an int or
 * nothing, and the constructor decides what a refused text means: a warning for the solver
 * version, silence for the angle. The notes on the deprecated members are attached at the end,
 * once those members exist.
 */
#include "KivStd/KivSystemValuesCompatibilityFolder.h"

#include "KivStd/KivSystemValuesFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace {

constexpr int kDefaultSolverVersion = 4;
constexpr double kPi = 3.141592653589793;

// The environment variable's text; none when it is not set.
std::optional<std::string_view> Environment(const char* name) {
    // A variable set to an empty text differs from an unset one: it yields an empty view, which
    // ParseDecimal refuses, so an empty ShortestPathSolverVersion brings the warning.
    const char* text = std::getenv(name);
    if (text == nullptr)
        return std::nullopt;
    return std::string_view(text);
}

KivIntVar* IntSetting(KivFolder* owner, const char* name, int value, AccessLevel access) {
    KivIntVar* setting =
        CreateMember<KivIntVar>(owner, name, InitDemand::Optional, EvalMoment::Const, access);
    setting->Data()[0] = value;
    return setting;
}

void Deprecate(KivObject* member, const char* note) {
    member->GetMemberSpec().SetAccess(AccessLevel::Deprecated, note);
}

} // namespace

std::optional<int> KivSystemValuesCompatibilityFolder::ParseDecimal(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Tested before from_chars because that accepts a minus sign of its own: without this test
    // "+-5" would lose its plus above and parse as -5. A lone sign or an empty text ends here too.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // A number too large for long long ends here, before the int range test.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // The sign goes on before the range test so that both limits are exact: -2147483648 passes,
    // while 2147483648 is refused. The negation cannot overflow, as the magnitude is never
    // negative.
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

KivSystemValuesCompatibilityFolder::KivSystemValuesCompatibilityFolder(KivFolder* owner,
                                                                       const ACollectedStr& name,
                                                                       MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    KivIntVar* mode = IntSetting(this, "CompatibilityMode_Kivano5_3", 0, AccessLevel::Deprecated);
    KivIntVar* newWrapping = IntSetting(this, "NewWrappingInSPLineOnOff", 1, AccessLevel::Deprecated);

    int version = kDefaultSolverVersion;
    if (const auto text = Environment("ShortestPathSolverVersion")) {
        const std::optional<int> parsed = ParseDecimal(*text);
        // 3 is taken as it stands; 7 and abc both warn and leave the default 4 in place.
        if (parsed && *parsed >= 2 && *parsed <= 4)
            version = *parsed;
        else
            KivErrorInObject_IncompleteCodedError(
                this,
                "ShortestPathSolverVersion outside the valid range from to 2 to 4 "
                "has been selected. Default version 4 is selected",
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
    }
    IntSetting(this, "ShortestPathSolverVersion", version, AccessLevel::Normal);

    double maxAngle = kPi;
    if (const auto text = Environment("ShortestPathMaxAngle")) {
        // Text such as 2 gives 2.0, but 3.14 contains a point, is refused and leaves pi.
        if (const std::optional<int> parsed = ParseDecimal(*text))
            maxAngle = *parsed;
    }
    CreateMember<KivFloatVar>(this, "ShortestPathMaxAngle", InitDemand::Optional, EvalMoment::Const)
        ->Data()[0] = maxAngle;

    KivSwitchVar* experimental = CreateSystemSwitch(this, "Kivano73_ExperimentalShortestPathSolver");
    Deprecate(
        newWrapping,
        "This was used to switch between the 1st and 2nd version of the string-wrapping in KivKinSPLine (and "
        "thereby in KivMuscleShortestPath). The switch is no longer functional and version 1 of "
        "string-wrapping is no longer supported.");
    Deprecate(mode,
              "This member is a global compatibility mode option providing some level of backwards "
              "compatibility useful when comparing with older version. Please use with care and only when "
              "strictly needed. This option is deprecated and may be removed in future versions.");
    Deprecate(
        experimental,
        "This option is deprecated and has no longer any function. The experimental solver is now default "
        "in class KivKinSPLine in which you can select specific solver versions. If needed, you can also set "
        "older solvers as default choice for all KivKinSPLine by the global setting "
        "System.Compatibility.ShortestPathSolverVersion.");
}
