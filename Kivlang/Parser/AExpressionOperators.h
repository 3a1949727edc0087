#pragma once
// The arithmetic of Kivano's expression operators: "+", "-", "*", "/", "^", indexing "[ ]",
// negation and the transpose "'". An operator node evaluates its operands and then calls the cell
// of a dispatch table chosen by the operator and the element types of the operands; the cell
// writes the node's result (made on first use, reused and reshaped afterwards) and never changes
// an operand.
//
// The rules, in a model's words:
//   - "+", "-", "/" and "^" work element by element; a scalar operand is used for every element
//     of the other one, otherwise both operands must have the same shape.
//   - int op int stays int for "+", "-" and "*" (wrapping around like 32-bit two's complement);
//     "/" and "^" always give doubles (7/2 is 3.5), and so does every mix of int and double.
//   - "+" on two strings joins them.
//   - "*" of two non-scalars is a matrix product: vector * matrix and matrix * matrix
//     ({1,2} * {{1,0},{0,1}} is {1,2}); a matrix times a vector is written M * v'.
//   - a[i] takes part i of a's first dimension, counting from 0; i must be a scalar int.
//   - a zero divisor (int 0, 0.0 or -0.0) is the language's "Division by zero", never a signal.
// Every other combination is an illegal operation.

class AData;
class ADimensions;
class AExpression3Gen;
class AToken;

// Operator numbers of binary and unary nodes.
enum AExpressionBinaryOperator : int {
    OperatorAdd = 0,
    OperatorSubtract = 1,
    OperatorMultiply = 2,
    OperatorDivide = 3,
    OperatorPower = 4,
    OperatorIndex = 5,
};
enum AExpressionUnaryOperator : int {
    OperatorNegate = 0,
    OperatorTranspose = 1,
};

// A binary cell: (operator token, node, left operand, right operand).
using ABinaryOperatorCell = void (*)(const AToken* token, AExpression3Gen& node, const AData& left,
                                     const AData& right);
// A unary cell: (operator token, node, operand, operand element type).
using AUnaryOperatorCell = void (*)(const AToken* token, AExpression3Gen& node, const AData& operand,
                                    int elementType);

// The cell for an operator and the operands' element types; numbers outside the tables give
// the cell that reports the illegal operation.
ABinaryOperatorCell GetBinaryOperatorCell(int op, int leftType, int rightType);
AUnaryOperatorCell GetUnaryOperatorCell(int op, int operandType);

// Gives `target` the shape `shape` describes (the undefined shape included); added elements are
// zero.
void ShapeLike(AData& target, const ADimensions* shape);

// True for data of a fixed shape of rank 0: a single value. A vector of one element is not.
bool IsScalarData(const AData& data);

// Reports that the operator does not take these operands (`right` null for a unary operator).
void ReportIllegalOperation(const AToken* token, const AData* left, const AData* right);
