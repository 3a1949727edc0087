#include "KivStd/ALibInitKivStd.h"

#include "KivStd/KivStdClassTable.h"

void ALibInitKivStd::RegisterClasses() {
    AppendALibInitKivStdClasses(m_classes);
}

void ALibInitKivStd::RegisterMessages() {
    // The standard library's message classes join as the classes that raise them are built.
}

int ALibInitKivStd::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}
