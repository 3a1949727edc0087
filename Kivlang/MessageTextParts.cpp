/*
 * Builds the longer pieces of user messages, either appended to a text array that the caller owns
 * or returned as plain strings. Objects, classes and types enter the text as blocks, and the fixed
 * wording, counts and punctuation are placed around them. The append functions only add at the
 * end, so the caller decides what stands before and after. AppendOperandTypes falls back on
 * AppendArgumentTypes when there is no left operand and asks StateNamesText for the states, which
 * in turn needs IsEnumeration to have checked the object before it casts. Nothing is kept between
 * calls.
 */
#include "Kivlang/MessageTextParts.h"

#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivMonoFunction.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"
#include "core/AStdUsrMsg.h"
#include "core/Format.h"

namespace MessageTextParts {

std::string RangeExample(bool lowerClosed, bool upperClosed, bool lowerUnbounded, bool upperUnbounded) {
    std::string range;
    // With "%s" as the format of the bounds, the words "min" and "max" stand where numbers would,
    // while the formatter supplies the brackets and the infinite ends.
    AUsrIO::FormatRangeText(range, "%s", "min", lowerClosed, upperClosed, "max", lowerUnbounded,
                            upperUnbounded);
    return range;
}

std::string MemberIntervalText(int minimum, int maximum) {
    if (maximum == minimum)
        return StringPrintf("%i", minimum);
    if (maximum == 0)
        return StringPrintf("%i..Inf", minimum);
    return StringPrintf("%i", minimum) + StringPrintf("..%i", maximum);
}

void AppendMemberExpectation(ATex::TextObjectArray& text, const KivObject* owner,
                             const KivRuntimeClass* expected, std::uint64_t found, std::uint64_t minimum,
                             std::uint64_t maximum, std::int32_t depth, const std::string& interval,
                             const KivObject* pointerMember) {
    // The two tests are independent: with 2 to 4 allowed, 5 found gives the first line, 1 found
    // the second, and 3 found neither, so that only the count follows. A maximum of 0 switches the
    // first test off.
    if (maximum != 0 && found > maximum) {
        text.AppendText("  Too many members of class ").AppendObject(ATex::ClassOf(expected));
        text.AppendText(" or derived have been declared in ").AppendObject(ATex::ClassOf(owner));
        if (pointerMember != nullptr)
            text.AppendText(", or have been specified in the ")
                .AppendObject(ATex::NameOf(pointerMember))
                .AppendText(" member.");
    }
    if (found < minimum) {
        text.AppendText("  Members of class ").AppendObject(ATex::ClassOf(expected));
        text.AppendText(" or derived are expected in ").AppendObject(ATex::ClassOf(owner));
        if (pointerMember != nullptr)
            text.AppendText(", or in the ").AppendObject(ATex::NameOf(pointerMember)).AppendText(" member.");
    }
    text.AppendText(" :  ").AppendCount(found).AppendText(" found, ");
    // The interval is the caller's text and is not compared with `minimum` and `maximum`, so the
    // caller has to pass three values that agree.
    text.AppendObject(ATex::MessageStringAsToken(interval.c_str(), "interval")).AppendText(" expected.");
    if (depth == 0)
        return;
    text.AppendText("  Notice that ").AppendObject(ATex::ClassOf(owner)).AppendText(" searches for ");
    text.AppendObject(ATex::ClassOf(expected)).AppendText(" objects ");
    // A positive depth is a number of levels and a negative one means no limit; 0 has already
    // returned above.
    if (depth > 0)
        text.AppendInt(depth).AppendText(" levels down the Kivlang object tree.");
    else
        text.AppendText(" all the way down the Kivlang object tree.");
}

void AppendDependencyCycle(ATex::TextObjectArray& text, const KivObject* object) {
    // The cast gives null for a null object as well as for one that is not a value, so both get
    // the placeholder line.
    const auto* value = dynamic_cast<const KivValue*>(object);
    if (value == nullptr) {
        text.AppendText("\n").AppendText("Circular dependency list :  <List-of-objects>");
        return;
    }
    std::vector<const KivValue*> cycle;
    // The search runs before the heading is written, so a search without a result leaves the text
    // untouched.
    if (!KivValue::FindDependencyCycle(value, cycle))
        return;
    text.AppendText("\n").AppendText("Circular dependency list : ");
    for (const KivValue* member : cycle)
        text.AppendText("\n").AppendObject(ATex::CompleteNameOf(member));
}

bool IsEnumeration(const KivObject* object) {
    // The runtime class is a record set on the object, separate from its C++ type, so both are
    // asked. StateNamesText depends on the second answer for its static_cast.
    const KivRuntimeClass* runtimeClass = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivEnum::GetRuntimeClass()) &&
           dynamic_cast<const KivEnum*>(object) != nullptr;
}

std::string StateNamesText(const KivObject* object) {
    std::string names;
    if (IsEnumeration(object))
        static_cast<const KivEnum*>(object)->GetStateNamesText(names);
    return names;
}

void AppendArgumentTypes(ATex::TextObjectArray& text, const std::vector<const AData*>* arguments) {
    // Only a missing list gets the placeholder; an empty list is passed on like any other.
    if (arguments != nullptr) {
        ATex::AppendValueTypes(text, *arguments);
        return;
    }
    text.AppendText("'List of ")
        .AppendObject(ATex::ValueTypeOf(static_cast<const AData*>(nullptr)))
        .AppendText("'");
}

void AppendOperandTypes(ATex::TextObjectArray& text, const AToken* operatorToken, const AData* left,
                        const AData* right) {
    // Without a left operand the operator and the right operand are not looked at, even when they
    // are given.
    if (left == nullptr) {
        AppendArgumentTypes(text, nullptr);
        return;
    }
    text.AppendObject(ATex::ValueTypeOf(left));
    if (right != nullptr) {
        text.AppendText(" ").AppendObject(ATex::TokenStringOf(AToken::TextOf(operatorToken)));
        text.AppendText(" ").AppendObject(ATex::ValueTypeOf(right));
    }
    // Only the owner of the left datum is asked for states; the right operand never adds allowed
    // values.
    const std::string states = StateNamesText(left->GetOwner());
    if (!states.empty())
        text.AppendText(". Allowed values  :  ")
            .AppendObject(ATex::MessageStringAsToken(states.c_str(), "state-list"));
}

const KivObject* FunctionOf(const KivMonoFunction* overload) {
    return overload != nullptr ? overload->GetOwner() : nullptr;
}

const KivObject* FunctionArgument(const KivMonoFunction* overload, int index) {
    const KivFunctionArgList* arguments = overload != nullptr ? overload->GetArgList() : nullptr;
    // The sign is tested before the cast, which would turn a negative index into a very large one.
    if (arguments == nullptr || index < 0 || static_cast<std::size_t>(index) >= arguments->GetMemberCount())
        return nullptr;
    return arguments->GetMember(static_cast<std::size_t>(index));
}

void AppendArgumentNames(ATex::TextObjectArray& text, const KivMonoFunction* overload) {
    text.AppendText("(");
    const KivFunctionArgList* arguments = overload != nullptr ? overload->GetArgList() : nullptr;
    // A null overload or a null list ends the loop at once and leaves "()"; three arguments a, b
    // and c give "(a,b,c)".
    for (std::size_t i = 0; arguments != nullptr && i < arguments->GetMemberCount(); ++i) {
        if (i > 0)
            text.AppendText(",");
        text.AppendObject(ATex::NameOf(arguments->GetMember(i)));
    }
    text.AppendText(")");
}

} // namespace MessageTextParts
