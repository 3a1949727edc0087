// The class operations of every object: the table of the object base, finding and running an
// operation by name, and reading an operation's arguments.

#include "Kivlang/KivObject.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/AValueTextParser.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"
#include "core/CProgramArgParser.h"
#include "core/LogStream.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

// A new scalar of the data class, its one element set by `set`.
template <typename Data, typename Setter> std::unique_ptr<AData> ScalarData(Setter set) {
    auto data = std::make_unique<Data>();
    data->SetDimensions(std::vector<int32_t>{});
    set(*data);
    return data;
}

// The text read as a value of the model into a copy of the value's data; none, with the problem
// in the log, when it does not read.
std::unique_ptr<AData> ReadValueText(const std::string& text, KivValue& value) {
    const AValueTextParser::Function parse = AValueTextParser::Get();
    if (parse == nullptr)
        throw std::logic_error("KivObject: value texts are read by the model-text value parser");
    std::unique_ptr<AData> data = value.NewDataCopy();
    if (data == nullptr)
        return nullptr;
    const bool isString = data->GetElementType() == ADataString;
    try {
        if (parse(isString ? "\"" + text + "\"" : text, value, *data) != -1)
            return data;
    } catch (const AUsrIO::AUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        return nullptr;
    } catch (const std::exception&) {
        // reported below
    }
    KivErrorInObject_IncompleteCodedError(&value, "Unknown error when trying convert argument to data.",
                                          AUsrIO::Error)
        .Report(__FILE__, __LINE__);
    return nullptr;
}

// The text that follows a quoted argument without a blank, to the end of the argument text: the
// rest of a value that a double quote inside it cut short; empty when the argument was not cut.
std::string CutAfterQuote(const char* text, const ProgramArgOption& given) {
    if (text == nullptr || given.rawText.empty() || given.rawText.back() != '"')
        return {};
    const std::string_view whole(text);
    const std::size_t at = whole.find(given.rawText);
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = whole.substr(at + given.rawText.size());
    if (rest.empty() || rest.front() == ' ' || rest.front() == '\t')
        return {};
    return std::string(rest.substr(0, rest.find_last_not_of(" \t") + 1));
}

} // namespace

AClassOperations* KivObject::GetClassOperations() {
    static const CDoClassOperationFunction<KivObject> description(&KivObject::ObjectDescriptionOperation);
    static const CDoClassOperationFunction<KivObject> dump(&KivObject::DumpOperation);
    static const CDoClassOperationFunction<KivObject> dumpAll(&KivObject::DumpAllOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation("Object Description", &description),
        MakeClassOperation("Dump", &dump),
        MakeClassOperation("Dump All", &dumpAll),
        {},
    };
    static AClassOperations table(nullptr, own);
    table.BuildInterfaceTable();
    return &table;
}

const ClassOperationEntry* KivObject::FindClassOperation(const ACollectedStr& name) {
    return GetOfferedClassOperations()->FindEntry(name);
}

int KivObject::RunClassOperation(const ACollectedStr& name, const IADataList* arguments, void* context) {
    const AClassOperations* offered = GetOfferedClassOperations();
    const ClassOperationEntry* entry = offered->FindEntry(name);
    if (entry == nullptr)
        return 0;
    const ClassOperationEntry* offeredEntry = offered->FindOfferedEntry(name);
    if (offeredEntry == nullptr || offeredEntry->enabled == 0) {
        const std::string text = "The class operation '" + std::string(name.GetView()) +
                                 "' is not available in the object's present state.";
        KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::Error).Report(__FILE__, __LINE__);
        return -1;
    }
    entry->handler->Call(this, name, arguments, context);
    return 1;
}

IADataList KivObject::ParseOperationArguments(std::span<const ArgumentSpec> rows, const char* text,
                                              KivValue* value, std::string* leftover, int* rejected) {
    CProgramArgParser parser;
    for (const ArgumentSpec& row : rows) {
        if (row.shortName.IsEmpty())
            break;
        parser.AddOption(row.shortName.GetString(), row.longName.GetString(), row.description.GetString(),
                         row.type, row.valueHint.GetString());
    }
    std::vector<ProgramArgOption> all;
    std::vector<ProgramArgOption> found;
    std::vector<ProgramArgOption> missing;
    std::string unused;
    parser.Parse(text, nullptr, all, found, missing, unused);
    if (leftover != nullptr)
        *leftover = unused;

    if (rejected != nullptr)
        *rejected = 0;
    const auto reject = [&](const std::string& message) {
        if (value != nullptr)
            KivErrorInObject_IncompleteCodedError(value, message.c_str(), AUsrIO::Error)
                .Report(__FILE__, __LINE__);
        else
            LogTargets::Kivlang.Error.Log(message + "\n");
        if (rejected != nullptr)
            ++*rejected;
    };
    IADataList arguments(static_cast<int>(all.size()));
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        const ProgramArgOption& given = all[static_cast<std::size_t>(i)];
        if (given.GetIndex() < 0)
            continue; // not given
        if (const std::string cut = CutAfterQuote(text, given); !cut.empty()) {
            reject("Class-operation argument -" + given.shortName + " : the quoted text ends at the double " +
                   "quote before '" + cut + "'; a quoted argument cannot hold a double quote (a text " +
                   "value writes it as &#34;). The class operation is not run.");
            continue;
        }
        const bool numeric = given.type == ProgramArgOption::Integer || given.type == ProgramArgOption::Real;
        // A number that cannot be read (a word, nan, inf, one beyond the range) is refused: left
        // out, the operation would ask for it, and an unattended run would end as cancelled.
        if (numeric && (!given.valid || !std::isfinite(given.realValue))) {
            reject("Class-operation argument -" + given.shortName + " : '" + given.valueText + "' is not a " +
                   (given.type == ProgramArgOption::Integer ? "whole number" : "finite number") +
                   ". The class operation is not run.");
            continue;
        }
        std::unique_ptr<AData> data;
        switch (given.type) {
        case ProgramArgOption::Text:
            data = ScalarData<AStringData>([&](AData& d) { d.SetString(given.valueText.c_str(), 0); });
            break;
        case ProgramArgOption::Integer:
            data = ScalarData<AIntData>([&](AData& d) { d.SetInt(given.intValue, 0); });
            break;
        case ProgramArgOption::Real:
            data = ScalarData<AFloatData>([&](AData& d) { d.SetDouble(given.realValue, 0); });
            break;
        case ProgramArgOption::ModelValue:
            if (value != nullptr) {
                data = ReadValueText(given.valueText, *value);
                if (data == nullptr && rejected != nullptr)
                    ++*rejected; // reported by the reader
            }
            break;
        default:
            break;
        }
        arguments.SetAt(i, std::move(data));
    }
    return arguments;
}

void KivObject::ObjectDescriptionOperation(const ACollectedStr&, const IADataList*, void*) {
    // The page in the output pane's markup; where messages are rendered as plain text (the
    // console), the page is too.
    std::ostringstream text;
    WriteHtmlDescription(text, ATex::Markup);
    IKivano::ShowTextWindow(AUsrIO::GetRenderMode() == ATex::Plain ? ATex::MarkupToPlainText(text.str())
                                                                   : text.str(),
                            "Object Description");
}

void KivObject::WriteDump(bool expandFolders) const {
    ModelTextOptions options;
    options.completeNameAtTop = 1;
    options.value = 1;
    options.expandFolders = expandFolders ? 1 : 0;
    options.numberStyle = KivlangAppDefaults::GetNumberStyle();
    LogStream out(LogTargets::Kivlang.Info);
    WriteModelText(out, 0, options);
}

void KivObject::DumpOperation(const ACollectedStr&, const IADataList*, void*) {
    WriteDump(false);
}

void KivObject::DumpAllOperation(const ACollectedStr&, const IADataList*, void*) {
    WriteDump(true);
}
