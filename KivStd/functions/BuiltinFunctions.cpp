/*
 * Fills a root folder with function objects by matching a table of class names against a list of
 * runtime classes. MakeStartupBuiltinFunctions supplies both lists and the global root, and
 * MakeBuiltInFunctions creates what is not there yet, so a repeated call does not duplicate them.
 */
#include "KivStd/functions/BuiltinFunctions.h"

#include "KivStd/functions/KivFunComparison.h"
#include "KivStd/functions/KivFunLogical.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivTreeRoots.h"

MemberSpec BuiltinOverloadSpec() {
    return MemberSpec(InitDemand::Denied, EvalMoment::NotDefined, AccessLevel::Normal);
}

void MakeBuiltInFunctions(std::span<const KivRuntimeClass* const> classes,
                          std::span<const KivBuiltInFunction> table, KivFolder* root) {
    if (root == nullptr)
        return;
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    // The class list sets the order of creation; table order matters only among several names of
    // one class.
    for (const KivRuntimeClass* runtimeClass : classes) {
        for (const KivBuiltInFunction& function : table) {
            if (function.className != runtimeClass->GetClassName())
                continue;
            const ACollectedStr& name = ACollectedStr::Collect(function.name);
            const KivObject* existing = root->FindMemberByName(name);
            // Name and class must both match: a member with this name but another class does not
            // prevent the creation.
            if (existing != nullptr && existing->GetDynamicRuntimeClass() == runtimeClass)
                continue;
            runtimeClass->CreateInstance(root, name, spec);
        }
    }
}

void MakeStartupBuiltinFunctions() {
    // A row takes effect only if its class is also in the array below, so a new function needs an
    // entry in both.
    static constexpr KivBuiltInFunction functions[] = {
        {"KivFunEq", "eqfun"},           {"KivFunNotEq", "neqfun"},      {"KivFunLessThan", "ltfun"},
        {"KivFunLessThanEq", "lteqfun"}, {"KivFunGreaterThan", "gtfun"}, {"KivFunGreaterThanEq", "gteqfun"},
        {"KivFunAnd", "andfun"},         {"KivFunOr", "orfun"},
    };
    const KivRuntimeClass* const classes[] = {
        KivFunEq::GetRuntimeClass(),          KivFunNotEq::GetRuntimeClass(),
        KivFunLessThan::GetRuntimeClass(),    KivFunLessThanEq::GetRuntimeClass(),
        KivFunGreaterThan::GetRuntimeClass(), KivFunGreaterThanEq::GetRuntimeClass(),
        KivFunAnd::GetRuntimeClass(),         KivFunOr::GetRuntimeClass(),
    };
    MakeBuiltInFunctions(classes, functions, KivTreeRoots::GetGlobalRoot());
}
