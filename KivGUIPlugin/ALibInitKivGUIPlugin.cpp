/*
 * Fills the inherited m_classes from the plug-in class table; the message and self-test hooks have
 * nothing to do.
 */
#include "KivGUIPlugin/ALibInitKivGUIPlugin.h"

#include "KivGUIPlugin/KivGUIPluginClassTable.h"

void ALibInitKivGUIPlugin::RegisterClasses() {
    AppendALibInitKivGUIPluginClasses(m_classes);
}

void ALibInitKivGUIPlugin::RegisterMessages() {}

int ALibInitKivGUIPlugin::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}
