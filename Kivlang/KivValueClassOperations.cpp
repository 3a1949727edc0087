// The class operations of values: "Set Value" and "Reset Value".

#include "Kivlang/KivValue.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/AValueTextParser.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ObjectMessages.h"
#include "core/ProgramArgOption.h"

#include <stdexcept>

namespace {

const ACollectedStr& SetValueName() {
    return ACollectedStr::Collect("Set Value");
}

const ACollectedStr& ResetValueName() {
    return ACollectedStr::Collect("Reset Value");
}

// Reports the refusal as an error on the value itself. It does not throw, so each caller returns
// straight after it and the value stays as it was.
void RefuseSetValue(const KivValue& value, const char* text) {
    KivErrorInObject_IncompleteCodedError(&value, text, AUsrIO::Error).Report(__FILE__, __LINE__);
}

} // namespace

// The entries and the table are function-local statics, built on the first call and shared by
// every value. The order of the argument specs fixes the positions that SetValueOperation reads:
// the value at 0, the file at 1. The empty entry ends the list.
AClassOperations* KivValue::GetClassOperations() {
    static const CDoClassOperationFunction<KivValue> setValue(&KivValue::SetValueOperation);
    static const CDoClassOperationFunction<KivValue> resetValue(&KivValue::ResetValueOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Set Value", &setValue,
            {ArgumentSpec("v", "value", "New value to set.", ProgramArgOption::ModelValue, "value-string"),
             ArgumentSpec("f", "file", "Path of design data file", ProgramArgOption::Text,
                          "design-data-file")}),
        MakeClassOperation("Reset Value", &resetValue),
        {},
    };
    static AClassOperations table(KivRealObject::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

// Starts from the shared table and disables by name what this value cannot do now, so the two name
// functions above must keep the same texts as the entries in GetClassOperations.
AClassOperations* KivValue::GetOfferedClassOperations() {
    AClassOperations* table = GetClassOperations();
    if (!SetValueAllowed())
        table->Disable(SetValueName());
    if (!WasSet())
        table->Disable(ResetValueName());
    return table;
}

void KivValue::SetValueOperation(const ACollectedStr&, const IADataList* arguments, void*) {
    // A given value wins: when both -v and -f are present, the file argument is not looked at. The
    // dialog stays empty here because the new value need not be asked for.
    const AData* given = arguments != nullptr ? arguments->GetAt(0) : nullptr;
    if (given != nullptr) {
        RunSetValueOperation(given, KivSetValueDialog());
        return;
    }
    if (arguments != nullptr && arguments->GetAt(1) != nullptr) {
        RefuseSetValue(*this, "'Set Value' does not read a new value from a file. Give the new value with "
                              "-v (--value).");
        return;
    }
    IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance();
    if (!IKivano::I2KivanoApp::AskingIsAllowed()) {
        RefuseSetValue(*this,
                       "'Set Value' needs the new value with -v (--value) when Kivano does not ask the "
                       "user.");
        return;
    }
    // The parser is installed by the start function of KivlangModule, so a null here means a
    // program set up wrongly, not a user's mistake. That is why it throws instead of reporting on
    // the value.
    const AValueTextParser::Function parse = AValueTextParser::Get();
    if (parse == nullptr)
        throw std::logic_error("KivValue: value texts are read by the model-text value parser");
    KivSetValueDialog dialog;
    dialog.inputBox = [app](const std::string& title, const std::string& second, const std::string& prompt,
                            const std::string& error, std::string& answer) {
        return app->InputBox(title, second, prompt, error, answer);
    };
    dialog.messageBox = [app](const std::string& text) { app->MessageBox(text); };
    dialog.parse = parse;
    dialog.numberStyle = KivlangAppDefaults::GetNumberStyle();
    RunSetValueOperation(nullptr, dialog);
}

void KivValue::ResetValueOperation(const ACollectedStr&, const IADataList*, void*) {
    RunResetValueOperation();
}
