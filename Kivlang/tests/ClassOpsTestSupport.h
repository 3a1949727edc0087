#pragma once
// Helpers for the tests of class operations, model text and folder passes: a value-like object
// that writes a fixed data text and can be marked as set, and an engine interface that answers
// from a script and records what it was asked.

#include "Kivlang/AWorker.h"
#include "Kivlang/KivRealObject.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace classopstest {

// The description of a test class that only the system makes, derived from `parent`.
constexpr KivClassInfo HiddenClassInfo(std::string_view name, KivRuntimeClassGetter parent) {
    return {name, KivClassKind::Hidden, nullptr, nullptr, nullptr, parent, "", false, false, false, nullptr};
}

// Builds the descriptors of the classes before the first test, as Kivano's start-up does before
// any object exists (objects made in place find their class by their C++ type). Answers true,
// for use in a namespace-scope initialiser.
bool RegisterClassesAtStart(std::initializer_list<KivRuntimeClassGetter> getters);

// An object that counts as a value: its definition is its text, and it reports whether it was set.
class TextValue : public KivRealObject {
    KIV_RUNTIME_CLASS(TextValue)
    TextValue(KivFolder* owner, const char* name, std::string text, InitDemand demand = InitDemand::Optional,
              AccessLevel access = AccessLevel::Normal);

    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    bool WasSet() const override { return m_wasSet; }
    void MarkSet(bool set) { m_wasSet = set; }

private:
    std::string m_text;
    bool m_wasSet = false;
};

// An engine interface for its lifetime that answers the dialogs from its scripts and records
// what it was asked.
class ScriptedEngine : public AWorker {
public:
    explicit ScriptedEngine(bool nonInteractive = false);

    void ShowTextWindow(const char* text, bool firstFlag, bool secondFlag, const char* title) override;
    void AskChoice(const char* title, const std::vector<std::string>& items, std::string& selectedText,
                   int& selectedIndex) override;
    int AskText(const char* title, const char* text, const char* label, const char* extraText,
                std::string& value) override;
    int ShowMessageBox(const char* message, int type) override;
    void AskFileName(std::string& fileName, std::string& fullPath, bool open, const char* defaultExtension,
                     const char* title, int dialogFlags, const char* filter) override;

    std::deque<int> choiceAnswers;        // -1 once they run out
    std::string fileAnswer;               // the path a file request gives
    std::deque<std::string> inputAnswers; // answers of input boxes; Cancel once they run out
    std::vector<std::string> inputBoxes;  // "title|prompt|error|default answer" of every input box
    std::vector<std::string> questions;   // the texts of the choice requests, in order
    std::vector<std::string> windows;     // "title|text" of every text window
    std::vector<std::string> messages;
    std::vector<std::string> fileRequests; // "title|extension|filter|save or open"
    std::vector<int> fileRequestFlags;     // the dialog flags of every file request
};

// An optional value member (the spec that model classes give most of their members).
MemberSpec OptionalValueSpec();

} // namespace classopstest
