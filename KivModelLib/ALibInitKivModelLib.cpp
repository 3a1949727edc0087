#include "KivModelLib/ALibInitKivModelLib.h"

#include "KivModelLib/KivModelLibClassTable.h"
#include "KivModelLib/KivModelLibMessageCatalogue.h"

void ALibInitKivModelLib::RegisterClasses() {
    AppendALibInitKivModelLibClasses(m_classes);
}

void ALibInitKivModelLib::RegisterMessages() {
    RegisterKivModelLibMessages(m_messageTypeGetters);
}

int ALibInitKivModelLib::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}
