#include "KivStd/functions/BuiltinFunctions.h"

#include "KivStd/ALibInitKivStd.h"
#include "KivStd/functions/KivFunComparison.h"
#include "KivStd/functions/KivFunLogical.h"
#include "Kivlang/KivTreeRoots.h"

MemberSpec BuiltinOverloadSpec() {
    return MemberSpec(InitDemand::Denied, EvalMoment::NotDefined, AccessLevel::Normal);
}

void MakeStartupBuiltinFunctions() {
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
