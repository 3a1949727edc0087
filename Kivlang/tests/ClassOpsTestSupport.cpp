/*
 * Backs the tests of class operations with an object that writes a fixed text and an engine that
 * plays back a script. While namespace-scope objects are initialised, class getters go into a
 * GoogleTest environment, which calls them before the first test runs. The engine takes choice and
 * input answers from the front of public queues and appends what it was asked to public vectors,
 * so a test fills the queues first and compares the vectors afterwards.
 */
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

// The constant exists for its initialiser, which makes the registration happen before main begins.
const bool kRegistered = RegisterClassesAtStart({&TextValue::GetRuntimeClass});

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TextValue, kTextValueInfo)

bool RegisterClassesAtStart(std::initializer_list<KivRuntimeClassGetter> getters) {
    // GoogleTest takes ownership of the environment and deletes it, so no delete belongs here.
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

ScriptedEngine::ScriptedEngine(bool nonInteractive) {
    if (nonInteractive)
        SetNonInteractiveFlag();
}

void ScriptedEngine::ShowTextWindow(const char* text, bool, bool, const char* title) {
    windows.push_back(std::string(title) + "|" + std::string(text));
}

void ScriptedEngine::AskChoice(const char* title, const std::vector<std::string>& items,
                               std::string& selectedText, int& selectedIndex) {
    questions.emplace_back(title);
    selectedIndex = -1;
    if (choiceAnswers.empty())
        return;
    selectedIndex = choiceAnswers.front();
    choiceAnswers.pop_front();
    // An index outside the list still reaches the caller, but selectedText keeps its old content:
    // with two items, the answer 2 gives index 2 and no new text.
    if (selectedIndex >= 0 && selectedIndex < static_cast<int>(items.size()))
        selectedText = items[static_cast<std::size_t>(selectedIndex)];
}

int ScriptedEngine::AskText(const char* title, const char*, const char* label, const char* extraText,
                            std::string& value) {
    // Recorded before value is overwritten, so the last part is the default the caller offered. A
    // null extraText becomes an empty part, as in "title|label||default".
    inputBoxes.push_back(std::string(title) + "|" + label + "|" + (extraText != nullptr ? extraText : "") +
                         "|" + value);
    if (inputAnswers.empty())
        return 2; // Cancel
    value = inputAnswers.front();
    inputAnswers.pop_front();
    return 1;
}

int ScriptedEngine::ShowMessageBox(const char* message, int) {
    messages.emplace_back(message);
    return 1;
}

void ScriptedEngine::AskFileName(std::string& fileName, std::string& fullPath, bool open,
                                 const char* defaultExtension, const char* title, int dialogFlags,
                                 const char* filter) {
    fileRequestFlags.push_back(dialogFlags);
    fileRequests.push_back(std::string(title) + "|" + defaultExtension + "|" + filter +
                           (open ? "|open" : "|save"));
    fullPath = fileAnswer;
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole answer is
    // the file name; "/m/a.kiv" gives "a.kiv".
    fileName = fileAnswer.substr(fileAnswer.find_last_of('/') + 1);
}

} // namespace classopstest
