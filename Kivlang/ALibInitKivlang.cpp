/*
 * Passes the class list and the getter list it inherits to the language core's own functions,
 * which fill them.
 */
#include "Kivlang/ALibInitKivlang.h"

#include "Kivlang/KivlangClassTable.h"
#include "Kivlang/KivlangMessageCatalogue.h"

void ALibInitKivlang::RegisterClasses() {
    AppendALibInitKivlangClasses(m_classes);
}

void ALibInitKivlang::RegisterMessages() {
    RegisterKivlangMessages(m_messageTypeGetters);
}

int ALibInitKivlang::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}
