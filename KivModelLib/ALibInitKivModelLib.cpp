#include "KivModelLib/ALibInitKivModelLib.h"

#include "KivModelLib/KivModelLibClassTable.h"

void ALibInitKivModelLib::RegisterClasses() {
    AppendALibInitKivModelLibClasses(m_classes);
}

void ALibInitKivModelLib::RegisterMessages() {}

int ALibInitKivModelLib::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}
