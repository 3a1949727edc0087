#pragma once
// KivFunctionBase: the common base of the function objects of Kivano's modelling language: a
// function (KivFunction), each of its overloads (KivMonoFunction) and an overload's argument
// list (KivFunctionArgList). It adds nothing to a folder.

#include "Kivlang/KivFolder.h"

class KivFunctionBase : public KivFolder {
    KIV_RUNTIME_CLASS(KivFunctionBase)
    using KivFolder::KivFolder;
};
