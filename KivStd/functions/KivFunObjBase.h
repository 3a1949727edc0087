#pragma once
// The object functions of the modelling language work on the model's own tree: "Obj2Num" and
// "Obj2Str" turn object pointers into numbers and texts, "ObjSearch", "ObjSearchRecursive" and
// "ObjSelect" find objects, "ObjSort" reorders arrays. KivFunObjBase is the base of their function
// classes; each is creatable, so a model may declare a function object of its own.
//
// KivMonoFunObjBase<T> is the base of their overloads: it owns the result member "Return" of
// class T (no fixed shape, evaluated at Const), which every call rewrites.

#include "Kivlang/KivFunction.h"
#include "Kivlang/KivMonoFunction.h"

class KivFunObjBase : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunObjBase)
    using KivFunction::KivFunction;
};

template <typename T> class KivMonoFunObjBase : public KivMonoFunction {
public:
    KivMonoFunObjBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)), m_return(CreateReturnObject<T>(EvalMoment::Const)) {}

    KivValue* GetReturnObject() override { return m_return; }

protected:
    T* m_return;
};
