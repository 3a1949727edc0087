#pragma once
// The settings files at the start of the desktop. The user default is renewed from the factory
// default beside the program when it is missing or has a lower factory tracking number (a
// missing factory default, or a failed copy, is told in a box); this run's session file is
// copied from the user default (a failed copy is told with the system's reason, and the session
// path is still opened: an empty session; the user default is never written by a session); the
// session is opened in the process's settings storage in layout "L1".

#include <string>

class ZRTSettingsStorageI;

void OpenStartupSettingsFiles(const std::string& factoryPath, const std::string& userPath,
                              const std::string& sessionPath, ZRTSettingsStorageI& storage);

// The "--factory-number" start option: writes the number into the user default's stream of the
// factory tracking number and shows it in a box captioned "Factory Number written".
void StampFactoryNumber(const std::string& userPath, int number);
