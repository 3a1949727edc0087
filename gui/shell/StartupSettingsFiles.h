#pragma once
// The settings files at the start of the desktop. A user default that cannot be read is kept
// aside ("settings.kivproj.damaged-<time>") and told in a box naming it; the user default is
// renewed from the factory default beside the program when it is missing, was damaged or has a
// lower factory tracking number (a missing factory default, or a failed copy, is told in a box);
// this run's session file is copied from the user default. A failed copy is told with the
// system's reason, leaves no session file, and the user default is opened read only in its
// place: the user default is never written by a session. Without a user default the session
// path is opened empty. The settings are opened in the process's settings storage in layout
// "L1".

#include <string>

class ZRTSettingsStorageI;

void OpenStartupSettingsFiles(const std::string& factoryPath, const std::string& userPath,
                              const std::string& sessionPath, ZRTSettingsStorageI& storage);

// The "--factory-number" start option: writes the number into the user default's stream of the
// factory tracking number and shows it in a box captioned "Factory Number written".
void StampFactoryNumber(const std::string& userPath, int number);
