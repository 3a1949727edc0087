#include "ClassOpsTestSupport.h"

#include "Kivlang/KivFolder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace classopstest {

namespace {

constexpr KivClassInfo kTextValueInfo = HiddenClassInfo("TextValue", &KivRealObject::GetRuntimeClass);

class Registration : public testing::Environment {
public:
    explicit Registration(std::vector<KivRuntimeClassGetter> getters) : m_getters(std::move(getters)) {}
    void SetUp() override {
        for (KivRuntimeClassGetter getter : m_getters)
            getter();
    }

private:
    std::vector<KivRuntimeClassGetter> m_getters;
};

const bool kRegistered = RegisterClassesAtStart({&TextValue::GetRuntimeClass});

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TextValue, kTextValueInfo)

bool RegisterClassesAtStart(std::initializer_list<KivRuntimeClassGetter> getters) {
    testing::AddGlobalTestEnvironment(new Registration(getters));
    return true;
}

MemberSpec OptionalValueSpec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

TextValue::TextValue(KivFolder* owner, const char* name, std::string text, InitDemand demand,
                     AccessLevel access)
    : KivRealObject(owner, ACollectedStr::Collect(name), MemberSpec(demand, EvalMoment::Const, access)),
      m_text(std::move(text)) {
    SetValueFlag();
}

void TextValue::WriteDefinition(std::ostream& out, int, const ModelTextOptions*) const {
    out << m_text;
}

ScriptedEngine::ScriptedEngine(bool nonInteractive) : m_nonInteractive(nonInteractive) {
    SetInstance(this);
}

ScriptedEngine::~ScriptedEngine() {
    SetInstance(nullptr);
}

void ScriptedEngine::ShowTextWindow(std::string_view text, std::string_view title) {
    windows.push_back(std::string(title) + "|" + std::string(text));
}

int ScriptedEngine::ChoiceRequest(std::string_view text, const std::vector<std::string>& choices,
                                  std::string& answer) {
    questions.emplace_back(text);
    if (choiceAnswers.empty())
        return -1;
    const int choice = choiceAnswers.front();
    choiceAnswers.pop_front();
    if (choice >= 0 && choice < static_cast<int>(choices.size()))
        answer = choices[static_cast<std::size_t>(choice)];
    return choice;
}

bool ScriptedEngine::InputBox(std::string_view title, std::string_view, std::string_view prompt,
                              std::string_view errorText, std::string& answer) {
    inputBoxes.push_back(std::string(title) + "|" + std::string(prompt) + "|" + std::string(errorText) + "|" +
                         answer);
    if (inputAnswers.empty())
        return false;
    answer = inputAnswers.front();
    inputAnswers.pop_front();
    return true;
}

void ScriptedEngine::FileRequest(std::string& result, std::string_view prompt, bool save,
                                 std::string_view defaultExtension, std::string_view, std::string_view title,
                                 std::string_view filter) {
    fileRequests.push_back(std::string(prompt) + "|" + std::string(title) + "|" +
                           std::string(defaultExtension) + "|" + std::string(filter) +
                           (save ? "|save" : "|open"));
    result = fileAnswer;
}

} // namespace classopstest
