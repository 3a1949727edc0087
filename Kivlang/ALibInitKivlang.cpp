#include "Kivlang/ALibInitKivlang.h"

#include "Kivlang/KivlangClassTable.h"

void ALibInitKivlang::RegisterClasses() {
    AppendALibInitKivlangClasses(m_classes);
}

void ALibInitKivlang::RegisterMessages() {
    // The core's message classes enter their groups through the message catalogue; the core
    // has none of its own to hand over yet.
}

int ALibInitKivlang::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}
