/*
 * Feeds the standard library's classes, messages and built-in functions into the lists held by the
 * library-initialisation object. RegisterClasses first appends the classes and then hands just
 * those new entries, together with a constant table of function names, to the code that makes the
 * function objects in the global root. The same table is given out by GetBuiltInFunctions, so both
 * uses see one list in one order.
 */
#include "KivStd/ALibInitKivStd.h"

#include "KivStd/KivStdClassTable.h"
#include "KivStd/KivStdMessageCatalogue.h"
#include "Kivlang/KivTreeRoots.h"

namespace {

// Each entry pairs a function class with the name a model calls it by. A class may occur more than
// once: KivFunFilePathNameOf is listed for both FilePathNameOf and FileNameOf, so the class name
// alone does not identify an entry.
constexpr KivBuiltInFunction kBuiltInFunctions[] = {
    {"KivFunNumElemOf", "NumElemOf"},
    {"KivFunDimOf", "DimOf"},
    {"KivFunSizesOf", "SizesOf"},
    {"KivFunNameOf", "NameOf"},
    {"KivFunCompleteNameOf", "CompleteNameOf"},
    {"KivFunClassNameOf", "ClassNameOf"},
    {"KivFunKivanoLinkOf", "KivanoLinkOf"},
    {"KivFunKivlangLinkOf", "KivlangLinkOf"},
    {"KivFunStringLink", "strlink"},
    {"KivFunStringValueOf", "strval"},
    {"KivFunStringFormat", "strformat"},
    {"KivFunStringQuote", "strquote"},
    {"KivFunFilePathNameOf", "FilePathNameOf"},
    {"KivFunFilePathNameOf", "FileNameOf"},
    {"KivFunFilePathRelativeOf", "FilePathRelativeOf"},
    {"KivFunFilePathCompleteOf", "FilePathCompleteOf"},
    {"KivFunFilePathReferenceOf", "FilePathReferenceOf"},
    {"KivFunIntArray", "iarr"},
    {"KivFunVector", "farr"},
    {"KivFunZeros", "zeros"},
    {"KivFunOnes", "ones"},
    {"KivFunEye", "eye"},
    {"KivFunLinspace", "linspace"},
    {"KivFunSmootherstep", "smootherstep"},
    {"KivFunSmoothramp", "smoothramp"},
    {"KivFunRepMat", "repmat"},
    {"KivFunArrayCat", "arrcat"},
    {"KivFunArrayFlatten", "flatten"},
    {"KivFunArrayReshape", "reshape"},
    {"KivFunDesignVar", "DesignVar"},
    {"KivFunSetUnion", "set_union"},
    {"KivFunSetIntersection", "set_intersection"},
    {"KivFunSetDifference", "set_difference"},
    {"KivFunIf", "iffun"},
    {"KivFunBool", "bool"},
    {"KivFunNot", "not"},
    {"KivFunVecSum", "sum"},
    {"KivFunVecSecInt", "secint"},
    {"KivFunVecMean", "mean"},
    {"KivFunVecProd", "prod"},
    {"KivFunVecMax", "max"},
    {"KivFunVecMin", "min"},
    {"KivFunVecArgMax", "argmax"},
    {"KivFunVecArgMin", "argmin"},
    {"KivFunVecVNorm", "vnorm"},
    {"KivFunVecArgFind", "argfind"},
    {"KivFunAssert", "assert"},
    {"KivFunExpect", "expect"},
    {"KivFunWarn", "warn"},
    {"KivFunNotice", "notice"},
    {"KivFunCeil", "ceil"},
    {"KivFunFloor", "floor"},
    {"KivFunRound", "round"},
    {"KivFunPow", "pow"},
    {"KivFunMult", "mult"},
    {"KivFunDiv", "div"},
    {"KivFunATan2", "atan2"},
    {"KivFunCross", "cross"},
    {"KivFunRotMat", "RotMat"},
    {"KivFunObjSelect", "ObjSelect"},
    {"KivFunObjSearch", "ObjSearch"},
    {"KivFunObjSearchRecursive", "ObjSearchRecursive"},
    {"KivFunObjPtr2Float", "Obj2Num"},
    {"KivFunObjPtr2String", "Obj2Str"},
    {"KivFunObjSort", "ObjSort"},
};

} // namespace

void ALibInitKivStd::RegisterClasses() {
    // The size must be taken before appending. If 40 classes are already listed, first is 40 and
    // the subspan below starts at the first class added here, leaving earlier entries out.
    const std::size_t first = m_classes.size();
    AppendALibInitKivStdClasses(m_classes);
    MakeBuiltInFunctions(std::span(m_classes).subspan(first), kBuiltInFunctions,
                         KivTreeRoots::GetGlobalRoot());
}

void ALibInitKivStd::RegisterMessages() {
    RegisterKivStdMessages(m_messageTypeGetters);
}

int ALibInitKivStd::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}

// The span views a constant table with static lifetime, so callers may keep it without copying.
std::span<const KivBuiltInFunction> ALibInitKivStd::GetBuiltInFunctions() {
    return kBuiltInFunctions;
}
