/*
 * Brings the user file into order, renews it from the factory file if needed, derives the session
 * file from it and opens one of the two in the storage. Each step works on what the step before
 * left on disk, so the user file is looked at again after the copy. Problems are told in boxes and
 * the sequence goes on, ending with an opened storage and its layout selected.
 */
#include "gui/shell/StartupSettingsFiles.h"

#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"

#include "core/CrashHandler.h"

#include <filesystem>

namespace {

// The error_code overload answers false instead of throwing when the path cannot be examined; an
// empty path, a folder and a missing file are false too.
bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

void OpenStartupSettingsFiles(const std::string& factoryPath, const std::string& userPath,
                              const std::string& sessionPath, ZRTSettingsStorageI& storage) {
    const bool factoryExists = FileExists(factoryPath);
    bool userExists = FileExists(userPath);
    // A user default that cannot be read is kept aside, never written over, and the factory
    // default takes its place.
    std::string damage;
    if (userExists && !IsReadableSettingsFile(userPath, damage)) {
        const std::string aside = MoveDamagedFileAside(userPath);
        ShowMessageBox("The settings file '" + userPath + "' is damaged and cannot be read (" + damage +
                           "). " +
                           (aside.empty() ? std::string("It could not be moved aside and is left as it is. ")
                                          : "It was kept as '" + aside + "'. ") +
                           "The factory default settings are used instead.",
                       "Damaged settings file", MessageBoxIcon::Warning);
        // A file moved aside counts as missing from here on, so the factory copy below takes its
        // place; one that could not be moved still counts as present.
        userExists = aside.empty();
    }
    // A tracking number is read only from a file that is there; for a missing one the decision
    // gets nullopt.
    const UserDefaultRenewal renewal =
        DecideUserDefaultRenewal(userExists, userExists ? ReadFactoryTrackingNumber(userPath) : std::nullopt,
                                 factoryExists ? ReadFactoryTrackingNumber(factoryPath) : std::nullopt);
    if (!userExists || renewal == UserDefaultRenewal::Overwrite) {
        if (factoryExists) {
            std::error_code error;
            // With copy_options::none, copy_file reports an error when the target exists, so a
            // copy meant for a missing user file cannot replace one that appeared after the check.
            const auto options = renewal == UserDefaultRenewal::Overwrite
                                     ? std::filesystem::copy_options::overwrite_existing
                                     : std::filesystem::copy_options::none;
            if (!std::filesystem::copy_file(factoryPath, userPath, options, error))
                ShowMessageBox("Failed to copy factory default settings file. An empty file will be used.",
                               "Copy settings file failed", MessageBoxIcon::Error);
        } else {
            ShowMessageBox(
                "Factory settings file not found. Please try to reinstall Kivano. Path to factory file: " +
                    factoryPath,
                "Factory settings file not found", MessageBoxIcon::Error);
        }
    }
    // The session starts from the user default; a session file that cannot be made leaves
    // nothing behind, and the user default serves in its place, read only.
    const bool userUsable =
        FileExists(userPath) && (damage.empty() || IsReadableSettingsFile(userPath, damage));
    // A non-empty damage text means that the first check failed, so the file now at userPath is
    // read again before it is used; otherwise its existence is enough.
    if (userUsable) {
        if (MakeSessionFile(userPath, sessionPath)) {
            storage.Open(sessionPath, false);
        } else {
            DisplayLastError("Failed to create session file: '" + sessionPath +
                                 "'. User default will be used instead.",
                             "Copy to session file failed", true);
            storage.Open(userPath, true);
        }
    } else {
        ShowMessageBox("Default settings file does not exist - a blank session will be used.",
                       "Default settings file not found", MessageBoxIcon::Error);
        storage.Open(sessionPath, false);
    }
    storage.SelectLayout(u"L1");
}

void StampFactoryNumber(const std::string& userPath, int number) {
    WriteFactoryTrackingNumber(userPath, number);
    ShowMessageBox(std::to_string(number), "Factory Number written", MessageBoxIcon::Information);
}
