#pragma once
// The folder classes whose moment passes do nothing of their own while a folder of the class puts
// off its members and has none made: its moment reset, moment hook and member updates are then
// those of a folder without members, which note the moment for the members to come and check
// the folder's member expectations at ConfigVar (see KivFolder::EvaluateMembersAtMoment). Such a
// folder made late (the default drawing of a model object) catches up on the moments that went
// by its owner through those of KivFolder alone, without a visit of its class's passes at each
// (see KivFolder::CatchUpMadeMembers). A library declares its classes at its start-up.

#include "Kivlang/KivFolder.h"

#include <cstdint>
#include <type_traits>
#include <typeinfo>

// Notes `type` as a quiet class; a class noted before stays noted once. Only this very class
// counts, not the classes derived from it.
void AddClassQuietWhilePutOff(const std::type_info& type);
// True when `type` was noted by AddClassQuietWhilePutOff.
bool IsClassQuietWhilePutOff(const std::type_info& type);

// Declares the folder class T quiet. `Reviewed` are the classes between KivFolder and T (T itself
// among them) whose own ResetForMoment, MomentHook or EvaluateMembersAtMoment the declaration
// vouches for: each does nothing beyond its base's while the folder's members are put off. The
// compiler holds T to it: a pass that any other class overrides does not compile.
template <typename T, typename... Reviewed> void DeclareClassQuietWhilePutOff() {
    static_assert(std::is_base_of_v<KivFolder, T>, "only folder classes put members off");
    static_assert(std::is_same_v<decltype(&T::ResetForMoment), void (KivFolder::*)(EvalMoment)> ||
                      (std::is_same_v<decltype(&T::ResetForMoment), void (Reviewed::*)(EvalMoment)> || ...),
                  "the class resets for a moment in a way nobody vouched for");
    static_assert(std::is_same_v<decltype(&T::MomentHook), bool (KivFolder::*)(EvalMoment)> ||
                      (std::is_same_v<decltype(&T::MomentHook), bool (Reviewed::*)(EvalMoment)> || ...),
                  "the class has a moment hook nobody vouched for");
    static_assert(
        std::is_same_v<decltype(&T::EvaluateMembersAtMoment), std::uint32_t (KivFolder::*)(EvalMoment)> ||
            (std::is_same_v<decltype(&T::EvaluateMembersAtMoment), std::uint32_t (Reviewed::*)(EvalMoment)> || ...),
        "the class updates members at a moment in a way nobody vouched for");
    AddClassQuietWhilePutOff(typeid(T));
}
