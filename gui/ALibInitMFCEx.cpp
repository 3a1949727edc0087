/*
 * RegisterClasses has the class table append to the inherited m_classes; the other two overrides
 * do nothing.
 */
#include "gui/ALibInitMFCEx.h"

#include "gui/guiClassTable.h"

void ALibInitMFCEx::RegisterClasses() {
    AppendALibInitMFCExClasses(m_classes);
}

void ALibInitMFCEx::RegisterMessages() {}

int ALibInitMFCEx::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}
