#pragma once
// Helpers for the tests of the built-in functions: Kivano started with the language core and
// the standard library (so "Global" holds every built-in function), argument data written in a
// line, and calls whose result or message is described as one text.

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AEnumData.h"
#include "Kivlang/Parser/AObjectPtrData.h"
#include "Kivlang/Parser/AToken.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace builtintest {

using Arg = std::shared_ptr<AData>;

// Element texts of `data` with their type and shape: "KivInt[3] {1, 0, 1}", "KivFloat 2.5"
// (a scalar), "KivInt[0] {}", "KivInt[Undefined]".
// Texts stand in plain double quotes, as they are.
inline std::string Describe(const AData& data) {
    std::string text = std::string(data.GetTypeName()) + data.GetDimensions()->ToString();
    if (data.GetDimensions()->GetKind() == ADimensions::KindUndefined)
        return text;
    if (data.GetCount() == 0)
        return text + " {}";
    if (data.GetElementType() != ADataString)
        return text + " " + data.ValueText();
    AStringData quoted;
    quoted.SetShape(data.GetDimensions());
    for (int i = 0; i < data.GetCount(); ++i)
        quoted[i] = ACollectedStr::Collect(std::string("\"") +
                                           static_cast<const AStringData&>(data)[i].GetString() + "\"");
    return text + " " + quoted.ValueText(nullptr, false);
}

template <typename D, typename T>
Arg Make(const std::vector<std::int32_t>& shape, const std::vector<T>& values) {
    auto data = std::make_shared<D>();
    data->SetDimensions(shape);
    for (int i = 0; i < data->GetCount(); ++i)
        (*data)[i] = values.at(static_cast<std::size_t>(i));
    return data;
}

// A quiet NaN, as an element of the arguments and results.
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Scalars, vectors and row-major matrices of doubles, ints and texts.
inline Arg F(double v) {
    return Make<AFloatData, double>({}, {v});
}
inline Arg Fs(std::initializer_list<double> v) {
    return Make<AFloatData, double>({static_cast<std::int32_t>(v.size())}, v);
}
inline Arg FM(std::int32_t rows, std::int32_t columns, std::vector<double> v) {
    return Make<AFloatData, double>({rows, columns}, v);
}
inline Arg I(std::int32_t v) {
    return Make<AIntData, std::int32_t>({}, {v});
}
inline Arg Is(std::initializer_list<std::int32_t> v) {
    return Make<AIntData, std::int32_t>({static_cast<std::int32_t>(v.size())}, v);
}
inline Arg IM(std::int32_t rows, std::int32_t columns, std::vector<std::int32_t> v) {
    return Make<AIntData, std::int32_t>({rows, columns}, v);
}
inline Arg S(const char* v) {
    return Make<AStringData, ACollectedStr>({}, {ACollectedStr::Collect(v)});
}
inline Arg Ss(std::initializer_list<const char*> v) {
    std::vector<ACollectedStr> texts;
    for (const char* text : v)
        texts.push_back(ACollectedStr::Collect(text));
    return Make<AStringData, ACollectedStr>({static_cast<std::int32_t>(texts.size())}, texts);
}
// Data without elements and without shape, as an unassigned value holds.
template <typename D> Arg Empty() {
    return std::make_shared<D>();
}
// Enumeration data holding the given states (a scalar for one state).
inline Arg E(std::vector<KivEnumState*> states, bool vector = false) {
    std::vector<std::int32_t> shape;
    if (vector || states.size() != 1)
        shape.push_back(static_cast<std::int32_t>(states.size()));
    return Make<AEnumData, KivEnumState*>(shape, states);
}
// Object-pointer data pointing to the objects (a scalar for one; null points to nothing).
inline Arg P(std::vector<KivObject*> objects, bool vector = false) {
    std::vector<TObjectPtrData> pointers;
    for (KivObject* object : objects)
        pointers.push_back({object, nullptr});
    std::vector<std::int32_t> shape;
    if (vector || objects.size() != 1)
        shape.push_back(static_cast<std::int32_t>(objects.size()));
    return Make<AObjectPtrData, TObjectPtrData>(shape, pointers);
}

// The member spec of the objects that the tests make: Optional, Const, Normal.
inline MemberSpec Spec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

// Kivano started for the time of a test, with its log captured. Calls stand in the declaration
// of Check, at /m/model.kiv(12).
class BuiltinFunctionTest : public logtest::GlobalLoggerTest {
protected:
    void SetUp() override {
        GlobalLoggerTest::SetUp();
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        global = GetKivStdGlobalRoot();
        ASSERT_NE(global, nullptr);
        main = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"), Spec());
    }
    void TearDown() override {
        main.reset();
        KivanoShutdown();
        GlobalLoggerTest::TearDown();
    }

    // A member folder of Main.
    KivFolder* Folder(const char* name, KivFolder* owner = nullptr) {
        return new KivFolder(owner != nullptr ? owner : main.get(), ACollectedStr::Collect(name), Spec());
    }

    KivObject* Global(const char* name) { return global->FindMemberByName(ACollectedStr::Collect(name)); }
    KivEnumState* State(const char* name) { return dynamic_cast<KivEnumState*>(Global(name)); }
    // The built-in function of the name; fails the test when there is none.
    KivFunction& Function(const char* name) {
        auto* function = dynamic_cast<KivFunction*>(Global(name));
        EXPECT_NE(function, nullptr) << name;
        if (function == nullptr)
            throw std::runtime_error(std::string("no built-in function ") + name);
        return *function;
    }

    // Calls the function with the arguments: the result described (Describe), or "raised: " and
    // the text of the message that the call threw.
    std::string Call(const char* name, const std::vector<Arg>& arguments) {
        KivArgumentList list;
        for (const Arg& argument : arguments)
            list.push_back(argument.get());
        return CallWith(name, list);
    }
    std::string CallWith(const char* name, const KivArgumentList& list) {
        // The call's token is the called name, as model text writes it.
        const AToken token(261, name, ACollectedStr::Collect("/m/model.kiv"), 12);
        try {
            KivValue* result = Function(name).Call(AUsrIO::CallPlace{&token, &scopeName, scopeObject}, list);
            return Describe(*result->GetData());
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return "raised: " + message.ToString();
        }
    }

    KivStdGlobalRoot* global = nullptr;
    std::unique_ptr<KivFolder> main; // a model root "Main" for objects that the calls see
    const AToken scopeName{261, "Check", ACollectedStr::Collect("/m/model.kiv"), 12};
    // The object whose definition holds the calls (functions that search start from its owner).
    KivObject* scopeObject = nullptr;
};

// "name(Class1 Class2)" of each overload of the function, in member order: its member name and
// the classes of its formal arguments.
inline std::vector<std::string> OverloadSignatures(KivFunction& function) {
    std::vector<std::string> overloads;
    auto& picked = function.GetOverloads();
    for (int i = 0; i < picked.GetSize(); ++i) {
        KivMonoFunction* overload = picked.GetAt(i);
        std::string text = std::string(overload->GetName().GetView()) + "(";
        auto& arguments = overload->GetArgList()->GetArguments();
        for (int a = 0; a < arguments.GetSize(); ++a)
            text +=
                std::string(a > 0 ? " " : "") + arguments.GetAt(a)->GetDynamicRuntimeClass()->GetClassName();
        overloads.push_back(text + ")");
    }
    return overloads;
}

// One call of a table of cases: the function, its arguments and the expected description.
struct CallCase {
    const char* function;
    std::vector<Arg> arguments;
    std::string expected;
};

} // namespace builtintest
