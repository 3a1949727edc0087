/*
 * Finds objects of the model tree for calls of the modelling language and answers them as a vector
 * of object pointers. An overload's Evaluate hands its arguments to Search, SearchRecursive or
 * Select in the common base, which gather objects from the call's starting folder. The first two
 * then filter by class name, while Select works through its arguments in order, replacing the
 * candidates by what search strings name or dropping those that fail conditions. The three end in
 * Write, which removes repeats and fills the overload's own return value, so a later call of the
 * same overload overwrites it.
 */
#include "KivStd/functions/KivFunObjSearch.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/functions/KivFunObjPtr2.h"
#include "KivStd/values/CompareObjectPtrDataByName.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/MessagePlaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace {

constexpr const char* kMixedArgument =
    "Conditions and search strings are mixed in one argument. It will be treated as a condition std::string "
    "argument; search std::string will be ignored";

// The folder that a call's search strings start from: the owner of the object whose definition
// holds the call; the model root for a call outside the model.
KivFolder* StartingFolder(const AUsrIO::CallPlace& call) {
    if (call.scopeObject != nullptr && call.scopeObject->GetOwner() != nullptr)
        return call.scopeObject->GetOwner();
    return KivTreeRoots::GetModelRoot();
}

// The first text of a string argument; none when it holds no element.
const ACollectedStr* FirstText(const AData& argument) {
    // The cast relies on the overload having declared the argument as a KivString. An array
    // {"Seg1", "Seg2"} gives Seg1 here and the rest is ignored; Select reads the whole array
    // instead.
    const auto& texts = static_cast<const AStringData&>(argument);
    return texts.GetCount() > 0 ? &texts[0] : nullptr;
}

// Keeps the objects of the class named (see the file comment).
std::vector<KivObject*> FilterByClass(const std::vector<KivObject*>& objects, std::string_view className) {
    const bool followReferences = !className.empty() && className.back() == '&';
    if (followReferences)
        className.remove_suffix(1);
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    const KivRuntimeClass* wanted = registry.FindAbstract(className);
    if (wanted == nullptr)
        wanted = registry.FindCreatable(className);
    std::vector<KivObject*> kept;
    if (wanted == nullptr)
        return kept;
    for (KivObject* object : objects) {
        // The target replaces the reference in the result and is what the class test sees, so two
        // references to one object list that object twice until Write removes the repeat. A
        // reference without a target is tested as itself.
        if (followReferences && object->IsReferenceFlagSet() && object->GetLinkedTarget() != nullptr)
            object = object->GetLinkedTarget();
        if (object->IsDerivedFrom(wanted))
            kept.push_back(object);
    }
    return kept;
}

// --- Conditions ----------------------------------------------------------------------------------

enum class Operator { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

// The operator at the beginning of a condition and the length of its text.
std::pair<Operator, std::size_t> ReadOperator(std::string_view condition) {
    const char first = condition.empty() ? '\0' : condition[0];
    const char second = condition.size() > 1 ? condition[1] : '\0';
    switch (first) {
    case '!':
        return second == '=' ? std::pair{Operator::NotEqual, 2u} : std::pair{Operator::None, 0u};
    case '<':
        // The two-character forms have to be tried before the single one: "<=5" read as "<" would
        // leave the operand "=5", which as a number is 0.
        if (second == '=')
            return {Operator::LessEqual, 2};
        if (second == '>')
            return {Operator::NotEqual, 2};
        return {Operator::Less, 1};
    case '=':
        return second == '=' ? std::pair{Operator::Equal, 2u} : std::pair{Operator::Equal, 1u};
    case '>':
        return second == '=' ? std::pair{Operator::GreaterEqual, 2u} : std::pair{Operator::Greater, 1u};
    default:
        return {Operator::None, 0};
    }
}

// The integer at the beginning of the text as a stream reads one; 0 when there is none.
std::int32_t ReadLeadingInteger(std::string_view text) {
    // Reading stops at the first character that cannot belong to an integer, so "12.5" gives 12
    // and " +7" gives 7. "+-7" gives 0, as the plus sign is passed over only before a digit. A
    // number outside the 32-bit range gives 0 too, because from_chars reports an error.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i + 1 < text.size() && text[i] == '+' && std::isdigit(static_cast<unsigned char>(text[i + 1])))
        ++i; // from_chars takes no "+"
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

// Numbers: "<=" and ">=" hold unless the opposite comparison holds, so with a NaN they hold, as
// "!=" does; "=", "<" and ">" then fail.
template <typename T> bool Compare(Operator op, T element, T operand) {
    switch (op) {
    case Operator::Less:
        return element < operand;
    case Operator::LessEqual:
        return !(element > operand);
    case Operator::Greater:
        return element > operand;
    case Operator::GreaterEqual:
        return !(element < operand);
    case Operator::Equal:
        return element == operand;
    case Operator::NotEqual:
        return !(element == operand);
    default:
        return false;
    }
}

// Texts compare by their bytes (the "C" locale's collation).
bool CompareText(Operator op, std::string_view element, std::string_view operand) {
    // Digits get no special treatment: "10" is less than "9". The operand keeps its blanks, so "=
    // a" looks for " a".
    const int order = element.compare(operand);
    switch (op) {
    case Operator::Less:
        return order < 0;
    case Operator::LessEqual:
        return order <= 0;
    case Operator::Greater:
        return order > 0;
    case Operator::GreaterEqual:
        return order >= 0;
    case Operator::Equal:
        return element == operand;
    case Operator::NotEqual:
        return element != operand;
    default:
        return false;
    }
}

// Tests one element, counted through the whole array, against one condition. The element type
// decides how the operand is read: for integers "<5.5" has the operand 5, so an element 5 fails,
// while a float 5.0 passes. A text without an operator, the empty one included, fails for any
// element.
bool ElementSatisfies(const AData& value, int i, std::string_view condition) {
    const auto [op, length] = ReadOperator(condition);
    if (op == Operator::None)
        return false;
    const std::string_view operand = condition.substr(length);
    switch (value.GetElementType()) {
    case ADataDouble:
        return Compare(op, static_cast<const AFloatData&>(value)[i], ReadLeadingNumber(operand));
    case ADataInt:
        return Compare(op, static_cast<const AIntData&>(value)[i], ReadLeadingInteger(operand));
    case ADataString:
        return CompareText(op, static_cast<const AStringData&>(value)[i].GetView(), operand);
    default:
        return false;
    }
}

// A part of an array: its first element, its element count and its sizes.
struct Part {
    // Offsets count elements of the whole array, the last dimension running fastest. The sizes
    // pointer leads into the dimensions of the data and owns nothing, so a Part must not outlive
    // them.
    int offset;
    int count;
    const std::int32_t* sizes;
    int rank;

    // Slice i along the first dimension.
    Part Slice(int i) const {
        // For a 2x3 array with count 6, Slice(1) starts at offset 3 and has 3 elements and rank 1.
        // The first size is read unchecked, so a Part of rank 0 must not be sliced; a size of 0
        // gives an empty slice instead of a division by zero.
        const int sliceCount = sizes[0] > 0 ? count / sizes[0] : 0;
        return {offset + i * sliceCount, sliceCount, sizes + 1, rank - 1};
    }
};

// Walks value and conditions together by recursion. The side with the higher rank is cut to its
// first slice until the ranks agree or both are at most 1; equal ranks above 1 go slice by slice.
// Conditions {">0", "<9"} against a 2x3 value thus test the first two elements of its first row.
bool PartSatisfies(const AData& value, Part v, const AStringData& conditions, Part c) {
    if (v.rank <= 1 && c.rank <= 1) {
        for (int i = 0; i < std::min(v.count, c.count); ++i)
            if (!ElementSatisfies(value, v.offset + i, conditions[c.offset + i].GetView()))
                return false;
        // Surplus elements of the value go untested, but a condition without an element to test
        // fails the value: {5, 6, 7} can pass two conditions, {5} cannot.
        return v.count >= c.count;
    }
    if (v.rank > c.rank)
        return PartSatisfies(value, v.Slice(0), conditions, c);
    if (c.rank > v.rank)
        return PartSatisfies(value, v, conditions, c.Slice(0));
    const int n = std::min(v.sizes[0], c.sizes[0]);
    for (int i = 0; i < n; ++i)
        if (!PartSatisfies(value, v.Slice(i), conditions, c.Slice(i)))
            return false;
    return true;
}

// A scalar has no size list, hence the null pointer; PartSatisfies slices from rank 2 upwards and
// so does not read it.
Part Whole(const AData& data) {
    const ADimensions& dims = *data.GetDimensions();
    const std::int32_t* sizes = dims.GetRank() > 0 ? &dims.SizeList()[0] : nullptr;
    return {0, data.GetCount(), sizes, dims.GetRank()};
}

bool Satisfies(const KivObject* candidate, const AStringData& conditions) {
    const KivValue* value = KivValue::DynamicCast(candidate);
    if (value == nullptr || value->GetData() == nullptr)
        return false;
    const AData& data = *value->GetData();
    const int type = data.GetElementType();
    if (type != ADataDouble && type != ADataInt && type != ADataString)
        return false;
    return PartSatisfies(data, Whole(data), conditions, Whole(conditions));
}

// Looks at the first character alone, so "!x" counts as a condition although ReadOperator finds no
// operator in it, and then no element passes. A leading blank makes the text a search string.
bool BeginsCondition(std::string_view text) {
    return !text.empty() && std::string_view("!<=>").find(text[0]) != std::string_view::npos;
}

// --- Overloads -----------------------------------------------------------------------------------

class KivMonoFunObjSearchBase : public KivMonoFunObjBase<KivObjectPtr> {
public:
    using KivMonoFunObjBase::KivMonoFunObjBase;

protected:
    // ObjSearch: S from the starting folder, filtered by the class when one is given.
    KivValue* Search(const AUsrIO::CallPlace& call, const AData& search, const AData* className) {
        std::vector<KivObject*> found;
        const ACollectedStr* pattern = FirstText(search);
        KivFolder* start = StartingFolder(call);
        if (pattern != nullptr && start != nullptr)
            start->CollectByPath(found, pattern->GetView());
        return Write(Filter(found, className), false);
    }

    // ObjSearchRecursive: S in the folder R and below, down to `levels` (-1: no limit).
    KivValue* SearchRecursive(const AUsrIO::CallPlace& call, const AData& rootName, const AData& search,
                              const AData* className, const AData* levelsDown) {
        std::vector<KivObject*> found;
        const ACollectedStr* root = FirstText(rootName);
        const ACollectedStr* pattern = FirstText(search);
        KivFolder* start = StartingFolder(call);
        // Without a LevelsDown argument the search has no limit. An argument that is present but
        // holds no element makes ready false, so the result is empty rather than unlimited.
        int levels = -1;
        bool ready = root != nullptr && pattern != nullptr && start != nullptr;
        if (levelsDown != nullptr) {
            const auto& given = static_cast<const AIntData&>(*levelsDown);
            ready = ready && given.GetCount() > 0;
            levels = given.GetCount() > 0 ? given[0] : -1;
        }
        // root and start may be null, which is why ready is tested first. A folder found here also
        // implies that pattern is not null, and the call below relies on that.
        KivObject* folder = ready ? start->FindByPath(root->GetView()) : nullptr;
        // A reference counts as no folder here, even when it refers to one.
        if (folder != nullptr && folder->IsKindOfFolder() && !folder->IsReferenceFlagSet())
            static_cast<KivFolder*>(folder)->CollectMembersToDepth(found, pattern->GetView(), levels, 0);
        return Write(Filter(found, className), false);
    }

    // ObjSelect: the arguments applied one after the other.
    KivValue* Select(KivFunction& function, const AUsrIO::CallPlace& call, const KivArgumentList& arguments) {
        // In ObjSelect("Seg?.Mass", ">5") the candidates are first the starting folder, then the
        // Mass members it reaches, then those with a value above 5. The result holds the masses,
        // not their owners.
        std::vector<KivObject*> candidates;
        if (KivFolder* start = StartingFolder(call))
            candidates.push_back(start);
        for (const AData* argument : arguments) {
            const auto& texts = static_cast<const AStringData&>(*argument);
            if (texts.GetCount() == 0) {
                // An argument without strings names nothing. The loop still visits the remaining
                // arguments, so a mixed one among them is reported all the same.
                candidates.clear();
                continue;
            }
            if (IsConditionArgument(function, call, texts)) {
                std::erase_if(candidates,
                              [&](const KivObject* candidate) { return !Satisfies(candidate, texts); });
                continue;
            }
            // Gathered in a separate list because candidates is being iterated. The strings of one
            // argument add up, so an object that both "Seg1" and "Seg?" match may be listed twice
            // until Write.
            std::vector<KivObject*> next;
            for (KivObject* candidate : candidates)
                for (int i = 0; i < texts.GetCount(); ++i)
                    candidate->CollectByPath(next, texts[i].GetView());
            candidates = std::move(next);
        }
        return Write(candidates, true);
    }

private:
    // A null className means that the call has no such argument and nothing is filtered; an
    // argument without elements names no class and lets nothing through.
    static std::vector<KivObject*> Filter(const std::vector<KivObject*>& found, const AData* className) {
        if (className == nullptr)
            return found;
        const ACollectedStr* name = FirstText(*className);
        return name != nullptr ? FilterByClass(found, name->GetView()) : std::vector<KivObject*>{};
    }

    // True when a string of the argument begins a condition; a search string after a condition
    // is a fatal error.
    static bool IsConditionArgument(KivFunction& function, const AUsrIO::CallPlace& call,
                                    const AStringData& texts) {
        // The order of the strings matters: {">1", "Seg1"} throws, while {"Seg1", ">1"} is taken
        // as a condition argument, in which "Seg1" has no operator and fails the element it meets.
        // Empty strings have no influence on the decision.
        bool condition = false;
        for (int i = 0; i < texts.GetCount(); ++i) {
            const std::string_view text = texts[i].GetView();
            if (text.empty())
                continue;
            if (BeginsCondition(text)) {
                condition = true;
            } else if (condition) {
                const AErrorInFunction_General message(&function, call, kMixedArgument, 0, nullptr);
                message.Report("KivStd/KivFunObjSearch", 429);
                throw message;
            }
        }
        return condition;
    }

    // Sizes the return value anew for the call, so a shorter result leaves no entries of an
    // earlier one, and an empty list gives a vector of size 0. ObjSelect passes true for the order
    // by complete name; the other searches pass false and keep the order found.
    KivValue* Write(const std::vector<KivObject*>& found, bool byName) {
        const std::vector<KivObject*> unique = UniqueByCompleteName(found, byName);
        AObjectPtrData& result = m_return->Data();
        result.SetDimensions(std::vector<std::int32_t>{static_cast<std::int32_t>(unique.size())});
        for (std::size_t i = 0; i < unique.size(); ++i)
            result[static_cast<int>(i)] = TObjectPtrData{unique[i], nullptr};
        return m_return;
    }
};

// The order of the CreateArgument calls has to match the positions that Evaluate reads, as in the
// overloads below.
class KivMonoFunObjSearch_ObjectSearchString : public KivMonoFunObjSearchBase {
public:
    KivMonoFunObjSearch_ObjectSearchString(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunObjSearchBase(owner, name, std::move(spec)) {
        CreateArgument<KivString>("ObjectSearchString");
    }
    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        return Search(call, *arguments[0], nullptr);
    }
};

class KivMonoFunObjSearch_ObjectSearchString_ClassName : public KivMonoFunObjSearchBase {
public:
    KivMonoFunObjSearch_ObjectSearchString_ClassName(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
        : KivMonoFunObjSearchBase(owner, name, std::move(spec)) {
        CreateArgument<KivString>("ObjectSearchString");
        CreateArgument<KivString>("ClassName");
    }
    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        return Search(call, *arguments[0], arguments[1]);
    }
};

// The overloads of ObjSearchRecursive with 2, 3 and 4 arguments.
template <int Count> class KivMonoFunObjSearchRecursiveOverload : public KivMonoFunObjSearchBase {
public:
    KivMonoFunObjSearchRecursiveOverload(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunObjSearchBase(owner, name, std::move(spec)) {
        CreateArgument<KivString>("RootName");
        CreateArgument<KivString>("ObjectSearchString");
        // Evaluate uses the same limits, 3 for the class name and 4 for the levels. Changing one
        // side alone could make it read an argument that was not declared.
        if constexpr (Count >= 3)
            CreateArgument<KivString>("ClassName");
        if constexpr (Count >= 4)
            CreateArgument<KivInt>("LevelsDown");
    }
    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        return SearchRecursive(call, *arguments[0], *arguments[1], Count >= 3 ? arguments[2] : nullptr,
                               Count >= 4 ? arguments[3] : nullptr);
    }
};

// One class serves the different lengths of ObjSelect: count matters in the constructor alone,
// since Select walks whatever list it receives. Despite their names, the arguments may hold search
// strings as well as conditions.
class KivMonoFunObjSelect : public KivMonoFunObjSearchBase {
public:
    KivMonoFunObjSelect(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, int count)
        : KivMonoFunObjSearchBase(owner, name, std::move(spec)) {
        for (int i = 1; i <= count; ++i)
            CreateArgument<KivString>(("Condition" + std::to_string(i)).c_str());
    }
    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        return Select(function, call, arguments);
    }
};

} // namespace

KivFunObjSearch::KivFunObjSearch(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunObjBase(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunObjSearch_ObjectSearchString>(this, "MonoFunObjSearch_ObjectSearchString");
    CreateOverload<KivMonoFunObjSearch_ObjectSearchString_ClassName>(
        this, "MonoFunObjSearch_ObjectSearchString_ClassName");
}

// A level limit can be given only together with a class name, because the one overload that
// declares LevelsDown declares both.
KivFunObjSearchRecursive::KivFunObjSearchRecursive(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivFunObjBase(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunObjSearchRecursiveOverload<2>>(
        this, "MonoFunObjSearchRecursive_RootName_ObjectSearchString");
    CreateOverload<KivMonoFunObjSearchRecursiveOverload<3>>(
        this, "MonoFunObjSearchRecursive_RootName_ObjectSearchString_ClassName");
    CreateOverload<KivMonoFunObjSearchRecursiveOverload<4>>(
        this, "MonoFunObjSearchRecursive_RootName_ObjectSearchString_ClassName_LevelsDown");
}

KivFunObjSelect::KivFunObjSelect(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunObjBase(owner, name, std::move(spec)) {
    // The bound is the longest argument list that ObjSelect accepts, and the range of n in the
    // header has to change with it.
    for (int count = 1; count <= 10; ++count)
        CreateOverload<KivMonoFunObjSelect>(this, ("Function" + std::to_string(count)).c_str(), count);
}
