#pragma once
// Parts of message texts that several message classes of the catalogue share and that take
// more than a row of text blocks: the allowed-range examples of the out-of-range messages, the
// lines that explain an unmet member expectation, the list of a circular dependency, the states
// of an enumeration and the operand types of an operator.

#include "core/ATexTextObjectArray.h"

#include <cstdint>
#include <string>
#include <vector>

class AData;
class AToken;
class KivMonoFunction;
class KivObject;
class KivRuntimeClass;

namespace MessageTextParts {

// An example range written with the words "min" and "max" ([min..max], ]-Inf..max], ...).
std::string RangeExample(bool lowerClosed, bool upperClosed, bool lowerUnbounded, bool upperUnbounded);

// The interval of a member expectation: "2" when minimum and maximum agree, "1..Inf" for no
// maximum (0), else "2..4".
std::string MemberIntervalText(int minimum, int maximum);

// What a member expectation of `owner` asks for and what was found: a line when more members of
// class `expected` were found than the maximum allows (maximum not 0), a line when fewer than
// the minimum were found, then the count found and the interval expected, and, for a search
// below the owner's own members (depth not 0), how deep the owner searches. With a pointer
// member, the lines also name the member through which the objects may be given instead.
void AppendMemberExpectation(ATex::TextObjectArray& text, const KivObject* owner,
                             const KivRuntimeClass* expected, std::uint64_t found, std::uint64_t minimum,
                             std::uint64_t maximum, std::int32_t depth, const std::string& interval,
                             const KivObject* pointerMember);

// After "Circular dependency in expression": for a value whose dependencies lead back to it, a
// line "Circular dependency list : " and the complete name of each value of the cycle on a line
// of its own (nothing when no cycle is found); for any other object and for none, the line
// "Circular dependency list :  <List-of-objects>".
void AppendDependencyCycle(ATex::TextObjectArray& text, const KivObject* object);

// Whether the object is an enumeration value (its class is KivEnum or derives from it).
bool IsEnumeration(const KivObject* object);
// The names of the states of an enumeration value joined by ", "; the empty text for any other
// object and for none.
std::string StateNamesText(const KivObject* object);

// The types of the operands of an operator or a call: a ValueTypeOf block of each datum with ","
// between them, or, without a list, "'List of " and an empty type block and "'".
void AppendArgumentTypes(ATex::TextObjectArray& text, const std::vector<const AData*>* arguments);
// The operand types of a binary operator: the left type, then the operator and the right type
// when there is a right operand, then the allowed states when the left operand is an
// enumeration value that has states. Without a left operand, as AppendArgumentTypes without
// a list.
void AppendOperandTypes(ATex::TextObjectArray& text, const AToken* operatorToken, const AData* left,
                        const AData* right);

// The function of an overload (its owner), and its formal argument at `index` (the index-th
// member of its argument list); none when there is no such argument.
const KivObject* FunctionOf(const KivMonoFunction* overload);
const KivObject* FunctionArgument(const KivMonoFunction* overload, int index);
// "(", the names of the overload's formal arguments separated by "," and ")".
void AppendArgumentNames(ATex::TextObjectArray& text, const KivMonoFunction* overload);

} // namespace MessageTextParts
