#pragma once
// The evaluation of every value of a subtree for one evaluation moment, as a model load runs it
// moment by moment on the model root and the global root.

#include "Kivlang/MemberSpec.h"

class KivObject;

// Evaluates every value of the subtree of `root` (the root itself when it is a value) for
// `moment`: a folder before its members, members first to last, references not followed. With
// `once` a value that reached its moment is not computed again. When an evaluation raises a
// user message, an error in the expression is logged at the value's defining token (when it has
// one) and the message is raised on: the values after it are not evaluated.
void EvaluateTreeAtMoment(KivObject* root, EvalMoment moment, bool once);
