/*
 * Implements the unary and binary operators on data and picks the function for each combination of
 * operator and operand types. A caller asks GetBinaryOperatorCell or GetUnaryOperatorCell for a
 * cell and gets a reporting cell for combinations that have no operation. A cell checks the
 * shapes, then asks the node for a result of the right type, sizes it and fills it, so refused
 * shapes leave the node's earlier result alone. The cells cast untyped element storage, which is
 * valid only because the tables select them by the operands' element types.
 */
#include "Kivlang/Parser/AExpressionOperators.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/ANameScope.h"
#include "core/IntegerArithmetic.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Serves as the number of element types and also as the number of binary operators, since the
// binary table has this size in all three directions. A code of 6 or more gets the illegal cell.
constexpr int kTypeCount = 6;

// The cast is unchecked: T must be the storage type of the data's element type.
template <typename T> const T* ElementsOf(const AData& data) {
    return static_cast<const T*>(data.Elements());
}
template <typename T> T* ElementsOf(AData& data) {
    return static_cast<T*>(data.Elements());
}

// The general template has no definition, so using a result type without a specialisation below
// fails when the program is linked.
template <typename T> int ElementTypeOf();
template <> int ElementTypeOf<double>() {
    return ADataDouble;
}
template <> int ElementTypeOf<int32_t>() {
    return ADataInt;
}
template <> int ElementTypeOf<ACollectedStr>() {
    return ADataString;
}

// The shape-giving operand of an element-wise operation and the strides of both operands (0 for
// a scalar used for every element); null after reporting operands of different shapes.
const AData* ChooseShape(const AToken* token, const AData& left, const AData& right, int& leftStride,
                         int& rightStride) {
    leftStride = 1;
    rightStride = 1;
    // A scalar's stride of 0 makes it read element 0 for each position. With 10 on the left and
    // {1, 2, 3} on the right the strides are 0 and 1, and the right side gives the count of 3. Two
    // scalars also end here, with a count of 1.
    if (IsScalarData(left)) {
        leftStride = 0;
        return &right;
    }
    if (IsScalarData(right)) {
        rightStride = 0;
        return &left;
    }
    if (!left.GetDimensions()->IsCompatible(*right.GetDimensions())) {
        ReportIllegalOperation(token, &left, &right);
        return nullptr;
    }
    return &left;
}

// result[i] = op(left[i or 0], right[i or 0]) over the shape-giving operand, result of type R.
template <typename R, typename L, typename Rt, typename Op>
void ElementWise(const AToken* token, AExpression3Gen& node, const AData& left, const AData& right, Op op) {
    int leftStride = 0;
    int rightStride = 0;
    // The shapes are settled before the result is touched. For 10 + {1, 2, 3} the loop computes
    // a[0] + b[0], a[0] + b[1] and a[0] + b[2], giving {11, 12, 13}.
    const AData* shape = ChooseShape(token, left, right, leftStride, rightStride);
    if (shape == nullptr)
        return;
    AData& result = node.ResultOfType(ElementTypeOf<R>());
    ShapeLike(result, shape->GetDimensions());
    const int count = shape->GetDimensions()->GetCount();
    const L* a = ElementsOf<L>(left);
    const Rt* b = ElementsOf<Rt>(right);
    R* out = ElementsOf<R>(result);
    for (int i = 0; i < count; ++i)
        out[i] = op(a[i * leftStride], b[i * rightStride]);
}

template <typename L, typename R>
void AddCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    // Both operands are widened before the sum, so 2 + 0.5 gives 2.5. Two ints do not come here
    // but go to IntAddCell, which keeps the result an int.
    ElementWise<double, L, R>(t, n, l, r,
                              [](L a, R b) { return static_cast<double>(a) + static_cast<double>(b); });
}
template <typename L, typename R>
void SubtractCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    ElementWise<double, L, R>(t, n, l, r,
                              [](L a, R b) { return static_cast<double>(a) - static_cast<double>(b); });
}
template <typename L, typename R>
void PowerCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    // Powers are computed as doubles for all four number pairs, so the ints 2 and 3 give the
    // double 8.
    ElementWise<double, L, R>(
        t, n, l, r, [](L a, R b) { return std::pow(static_cast<double>(a), static_cast<double>(b)); });
}

void IntAddCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    // WrapAdd stands in for the plain operator because signed overflow is undefined in C++.
    ElementWise<int32_t, int32_t, int32_t>(t, n, l, r, WrapAdd);
}
void IntSubtractCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    ElementWise<int32_t, int32_t, int32_t>(t, n, l, r, WrapSubtract);
}
void StringAddCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    ElementWise<ACollectedStr, ACollectedStr, ACollectedStr>(
        t, n, l, r, [](const ACollectedStr& a, const ACollectedStr& b) {
            // Strings follow the same scalar rule as numbers: "a" + {"b", "c"} gives {"ab", "ac"}.
            std::string joined(a.GetView());
            joined += b.GetView();
            return ACollectedStr::Collect(joined);
        });
}

// Element-wise division: each divisor is checked before its element is computed, and a zero one
// stops the operation; the elements computed before it stay in the result.
template <typename L, typename R>
void DivideCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    // Has its own loop instead of using ElementWise because it must be able to stop in the middle.
    // For {6, 4} / {2, 0} the 3 is stored before the second divisor is reported.
    int leftStride = 0;
    int rightStride = 0;
    const AData* shape = ChooseShape(t, l, r, leftStride, rightStride);
    if (shape == nullptr)
        return;
    AData& result = n.ResultOfType(ADataDouble);
    ShapeLike(result, shape->GetDimensions());
    const int count = shape->GetDimensions()->GetCount();
    const L* a = ElementsOf<L>(l);
    const R* b = ElementsOf<R>(r);
    double* out = ElementsOf<double>(result);
    for (int i = 0; i < count; ++i) {
        const R divisor = b[i * rightStride];
        if (divisor == R(0)) {
            AError_DivideByZero(t).Report(__FILE__, __LINE__);
            return;
        }
        // Both sides are widened first, so two ints divide without truncation: 7 / 2 gives 3.5.
        out[i] = static_cast<double>(a[i * leftStride]) / static_cast<double>(divisor);
    }
}

// The matrix product of two non-scalars: a row vector or a matrix on the left, a matrix on the
// right whose row count equals the left's last size.
template <typename R, typename L, typename Rt>
void MatrixProduct(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    const ADimensions* ls = l.GetDimensions();
    const ADimensions* rs = r.GetDimensions();
    // The ranks and fixed shapes are tested before any size is read. A vector on the right is
    // refused, so the product of two vectors is reported and not taken as a dot product.
    if ((ls->GetRank() != 1 && ls->GetRank() != 2) || rs->GetRank() != 2 || !ls->IsFixed() ||
        !rs->IsFixed()) {
        ReportIllegalOperation(t, &l, &r);
        return;
    }
    const int inner = rs->GetSize(0);
    // A left shape of {2, 3} needs a right shape of {3, n} and gives {2, n}.
    if (inner != ls->GetSize(ls->GetRank() - 1)) {
        ReportIllegalOperation(t, &l, &r);
        return;
    }
    const int columns = rs->GetSize(1);
    const int rows = ls->GetRank() == 1 ? 1 : ls->GetSize(0);
    AData& result = n.ResultOfType(ElementTypeOf<R>());
    // A row vector on the left loses its row dimension in the result: {3} times {3, 2} gives {2},
    // and {3} times {3, 1} gives a scalar. For example, {1, 2} times the column 3, 4 is the scalar
    // 11.
    if (ls->GetRank() == 1) {
        if (columns == 1)
            result.SetDimensions(std::vector<int32_t>{});
        else
            result.SetDimensions(std::vector<int32_t>{columns});
    } else {
        result.SetDimensions(std::vector<int32_t>{rows, columns});
    }
    result.ZeroRange(0, result.GetCount());
    const L* a = ElementsOf<L>(l);
    const Rt* b = ElementsOf<Rt>(r);
    R* out = ElementsOf<R>(result);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            R sum = R(0);
            for (int k = 0; k < inner; ++k) {
                // Elements lie row by row, so row i of the left starts at i * inner and column j
                // of the right is reached in steps of columns. Int products and sums both wrap;
                // the others are added up as doubles.
                if constexpr (std::is_same_v<R, int32_t>)
                    sum = WrapAdd(sum, WrapMultiply(a[i * inner + k], b[k * columns + j]));
                else
                    sum += static_cast<double>(a[i * inner + k]) * static_cast<double>(b[k * columns + j]);
            }
            out[i * columns + j] = sum;
        }
    }
}

template <typename L, typename R>
void MultiplyCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    constexpr bool bothInt = std::is_same_v<L, int32_t> && std::is_same_v<R, int32_t>;
    using Result = std::conditional_t<bothInt, int32_t, double>;
    // Multiplication is element-wise only when at least one side is a scalar. Two non-scalars of
    // the same shape go to the matrix product, where {2, 2} times {2, 2} does not multiply
    // position by position.
    if (IsScalarData(l) || IsScalarData(r)) {
        if constexpr (bothInt)
            ElementWise<int32_t, int32_t, int32_t>(t, n, l, r, WrapMultiply);
        else
            ElementWise<double, L, R>(
                t, n, l, r, [](L a, R b) { return static_cast<double>(a) * static_cast<double>(b); });
        return;
    }
    MatrixProduct<Result, L, R>(t, n, l, r);
}

// a[i]: part i of a's first dimension, of a's element type.
void IndexCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    // The table guarantees an int on the right, but not that it is a single one.
    if (!IsScalarData(r)) {
        ReportIllegalOperation(t, &l, &r);
        return;
    }
    const int32_t index = ElementsOf<int32_t>(r)[0];
    const ADimensions* shape = l.GetDimensions();
    // The tests run left to right, so the first size is read only for a fixed shape of rank 1 or
    // more. For a shape of {3, 4} the indices 0 to 2 pass, while -1 and 3 are reported.
    if (IsScalarData(l) || shape->GetRank() < 1 || !shape->IsFixed() || index < 0 ||
        index >= shape->GetSize(0)) {
        const ANameScope* owner = n.GetOwnerScope();
        // The message is placed at the name of the declaration that holds the expression, and at
        // the operator's token only when the node has no owner scope.
        const AToken* at = owner != nullptr ? owner->GetNameToken() : t;
        AError_IndexOutOfRange(at, &l, index).Report(__FILE__, __LINE__);
        return;
    }
    n.ResultLike(l).AssignSubArray(l, index);
}

void IllegalBinaryCell(const AToken* t, AExpression3Gen& n, const AData& l, const AData& r) {
    ReportIllegalOperation(t, &l, &r);
}

template <typename T> void NegateCell(const AToken* t, AExpression3Gen& n, const AData& operand, int type) {
    AData& result = n.ResultOfType(type);
    ShapeLike(result, operand.GetDimensions());
    const int count = operand.GetDimensions()->GetCount();
    const T* a = ElementsOf<T>(operand);
    T* out = ElementsOf<T>(result);
    for (int i = 0; i < count; ++i) {
        // The smallest int32_t has no positive counterpart, so a plain minus would overflow; the
        // int case therefore subtracts from 0 with WrapSubtract.
        if constexpr (std::is_same_v<T, int32_t>)
            out[i] = WrapSubtract(0, a[i]);
        else
            out[i] = -a[i];
    }
}

template <typename T>
void TransposeCell(const AToken* t, AExpression3Gen& n, const AData& operand, int type) {
    const ADimensions* shape = operand.GetDimensions();
    // A scalar or a shape of rank 3 or more has no transpose here and is reported.
    if (!shape->IsFixed() || shape->GetRank() < 1 || shape->GetRank() > 2) {
        ReportIllegalOperation(t, &operand, nullptr);
        return;
    }
    AData& result = n.ResultOfType(type);
    const T* a = ElementsOf<T>(operand);
    // Vectors and single columns turn into each other with their elements in unchanged order: {3}
    // becomes {3, 1}, and {3, 1} becomes {3}. A single row {1, 3} takes the general path below and
    // becomes {3, 1}.
    if (shape->GetRank() == 1 || shape->GetSize(1) == 1) {
        const int count = shape->GetCount();
        if (shape->GetRank() == 1)
            result.SetDimensions(std::vector<int32_t>{count, 1});
        else
            result.SetDimensions(std::vector<int32_t>{count});
        T* out = ElementsOf<T>(result);
        for (int i = 0; i < count; ++i)
            out[i] = a[i];
        return;
    }
    const int rows = shape->GetSize(0);
    const int columns = shape->GetSize(1);
    result.SetDimensions(std::vector<int32_t>{columns, rows});
    T* out = ElementsOf<T>(result);
    // Element (i, j) moves to (j, i), and a row of the result has rows elements. For a shape of
    // {2, 3}, element (0, 1) at offset 1 goes to offset 2.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            out[j * rows + i] = a[i * columns + j];
}

void IllegalUnaryCell(const AToken* t, AExpression3Gen& n, const AData& operand, int type) {
    ReportIllegalOperation(t, &operand, nullptr);
}

using BinaryTable =
    std::array<std::array<std::array<ABinaryOperatorCell, kTypeCount>, kTypeCount>, kTypeCount>;

// One operator's cells over [left type][right type]: the four number cells, illegal elsewhere.
std::array<std::array<ABinaryOperatorCell, kTypeCount>, kTypeCount>
NumberCells(ABinaryOperatorCell dd, ABinaryOperatorCell di, ABinaryOperatorCell id, ABinaryOperatorCell ii) {
    // The array starts with null pointers, so the illegal cell is filled in everywhere before the
    // number cells are set.
    std::array<std::array<ABinaryOperatorCell, kTypeCount>, kTypeCount> cells{};
    for (auto& row : cells)
        row.fill(IllegalBinaryCell);
    cells[ADataDouble][ADataDouble] = dd;
    cells[ADataDouble][ADataInt] = di;
    cells[ADataInt][ADataDouble] = id;
    cells[ADataInt][ADataInt] = ii;
    return cells;
}

// The table is built on the first call and shared afterwards. All six operators are assigned, so a
// lookup within range yields a function that can be called.
const BinaryTable& BinaryCells() {
    static const BinaryTable table = [] {
        BinaryTable t{};
        t[OperatorAdd] = NumberCells(AddCell<double, double>, AddCell<double, int32_t>,
                                     AddCell<int32_t, double>, IntAddCell);
        t[OperatorAdd][ADataString][ADataString] = StringAddCell;
        t[OperatorSubtract] = NumberCells(SubtractCell<double, double>, SubtractCell<double, int32_t>,
                                          SubtractCell<int32_t, double>, IntSubtractCell);
        t[OperatorMultiply] = NumberCells(MultiplyCell<double, double>, MultiplyCell<double, int32_t>,
                                          MultiplyCell<int32_t, double>, MultiplyCell<int32_t, int32_t>);
        t[OperatorDivide] = NumberCells(DivideCell<double, double>, DivideCell<double, int32_t>,
                                        DivideCell<int32_t, double>, DivideCell<int32_t, int32_t>);
        t[OperatorPower] = NumberCells(PowerCell<double, double>, PowerCell<double, int32_t>,
                                       PowerCell<int32_t, double>, PowerCell<int32_t, int32_t>);
        for (auto& row : t[OperatorIndex])
            row.fill(IllegalBinaryCell);
        // Data of every element type is indexed by an int, and by nothing else.
        for (auto& row : t[OperatorIndex])
            row[ADataInt] = IndexCell;
        return t;
    }();
    return table;
}

} // namespace

void ShapeLike(AData& target, const ADimensions* shape) {
    // An undefined shape has no size list to pass on; the cast gives the null its pointer type so
    // that the matching form of SetDimensions is chosen.
    if (shape->GetKind() == ADimensions::KindUndefined)
        target.SetDimensions(static_cast<const int32_t*>(nullptr));
    else
        target.SetDimensions(shape->SizeList());
}

bool IsScalarData(const AData& data) {
    const ADimensions* shape = data.GetDimensions();
    // Only rank 0 counts: a vector with one element is not a scalar, so it is not spread over the
    // other operand.
    return shape->IsFixed() && shape->GetRank() == 0;
}

void ReportIllegalOperation(const AToken* token, const AData* left, const AData* right) {
    AError_IllegalOperation(token, left, right).Report(__FILE__, __LINE__);
}

ABinaryOperatorCell GetBinaryOperatorCell(int op, int leftType, int rightType) {
    // The range tests protect the array access below, and a caller gets a cell that reports
    // instead of a null pointer.
    if (op < 0 || op >= kTypeCount || leftType < 0 || leftType >= kTypeCount || rightType < 0 ||
        rightType >= kTypeCount)
        return IllegalBinaryCell;
    return BinaryCells()[static_cast<size_t>(op)][static_cast<size_t>(leftType)]
                        [static_cast<size_t>(rightType)];
}

AUnaryOperatorCell GetUnaryOperatorCell(int op, int operandType) {
    // Needed for the combined key below: an operand type of 6 would give the same number as type 0
    // of the next operator.
    if (operandType < 0 || operandType >= kTypeCount)
        return IllegalUnaryCell;
    switch (op * kTypeCount + operandType) {
    case OperatorNegate* kTypeCount + ADataDouble:
        return NegateCell<double>;
    case OperatorNegate* kTypeCount + ADataInt:
        return NegateCell<int32_t>;
    case OperatorTranspose* kTypeCount + ADataDouble:
        return TransposeCell<double>;
    case OperatorTranspose* kTypeCount + ADataInt:
        return TransposeCell<int32_t>;
    default:
        return IllegalUnaryCell;
    }
}
