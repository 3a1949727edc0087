#pragma once
// Helpers for the tests of the parametric functions: a model text loaded as a model load does it
// (constants, configuration and design values, each moment reset, evaluated and updated), the
// function objects and values of the loaded model, and the messages logged meanwhile.

#include "KivStd/functions/KivParamFun.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/tests/ModelTextTestSupport.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace paramfuntest {

class ParamFunModelTest : public builtintest::BuiltinFunctionTest {
protected:
    // Parses and loads the statements as the body of Main; the message that ended the load, as
    // text, or "" when it went through.
    std::string Load(const std::string& statements) {
        model.reset(); // the model root of the previous load is given back first
        model = std::make_unique<modeltest::ParsedModel>("Main = {\n" + statements + "\n};");
        if (const auto error = model->Construct())
            return error->ToString();
        try {
            KivFolder& root = model->Root();
            root.DoLoad_LinkIds(0);
            root.CollectDependencies();
            root.CheckCircularDependency();
            root.ResetForMoment(EvalMoment::Const);
            root.CheckInitDemand();
            root.UpdateValidEvaluationMoment();
            for (const EvalMoment moment :
                 {EvalMoment::Const, EvalMoment::ConfigVar, EvalMoment::DesignVar}) {
                root.ResetForMoment(moment);
                root.RunMomentHooks(moment);
                EvaluateTreeAtMoment(&root, moment, true);
                root.RunMemberUpdates(moment);
            }
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message.ToString();
        }
        return "";
    }
    // The object at the path below Main; throws when there is none.
    template <typename T = KivObject> T& At(const char* path) {
        auto* object = dynamic_cast<T*>(model->Root().FindByPath(path));
        if (object == nullptr)
            throw std::runtime_error(std::string("no object of the kind at ") + path);
        return *object;
    }
    // The elements of a float value below Main.
    std::vector<double> Values(const char* path) {
        const AData& data = *At<KivValue>(path).GetData();
        return std::vector<double>(data.DoubleElements(), data.DoubleElements() + data.GetCount());
    }
    std::vector<std::int32_t> Sizes(const char* path) {
        const AData& data = *At<KivValue>(path).GetData();
        std::vector<std::int32_t> sizes;
        for (int i = 0; i < data.GetRank(); ++i)
            sizes.push_back(data.GetSize(i));
        return sizes;
    }
    // The derivative of the order of the parametric function at the path, at t.
    std::vector<double> Derivative(const char* path, double t, int order) {
        KivParamFun& function = At<KivParamFun>(path);
        std::vector<double> out(static_cast<std::size_t>(function.GetOutputCount()));
        function.EvaluateDerivative(out.data(), t, order);
        return out;
    }
    // The logged texts that hold `part`.
    static int Logged(const std::string& part) {
        int count = 0;
        for (const LogRecord& record : Pending())
            if (record.text.find(part) != std::string::npos)
                ++count;
        return count;
    }

    std::unique_ptr<modeltest::ParsedModel> model;
};

} // namespace paramfuntest
