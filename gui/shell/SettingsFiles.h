#pragma once
// The desktop's settings files and their roles: the factory default beside the program
// ("Assist/settings.kivproj"), the user default in the local data folder, one session file per
// run in the data folder's "sessions" folder, named by a random id, and the project files the
// user keeps. The factory tracking number of a file (the decimal text of the stream
// "Config/factorytrackingnumber.txt") decides when start-up renews the user default.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The factory tracking number of the settings files this build writes and of its factory default.
inline constexpr int FactoryTrackingNumber = 9;

// The user default's bare file name, "settings.kivproj" (the factory default's name too).
const char* GetUserDefaultSettingsName();

// The session id of 16 bytes: a version-4 UUID in its usual text, 36 lower-case characters.
std::string FormatSessionId(std::array<std::uint8_t, 16> bytes);
// A new session id from the system's random source; throws boost::uuids::entropy_error naming
// "getrandom" when the source fails.
std::string MakeSessionId();
// The data folder, "/sessions/", this process's session id (made on the first call and kept)
// and ".kivproj".
std::string GetSessionFilePath();

// The factory tracking number of a settings file: none when the file does not exist, cannot be
// read, or holds a number that is not a decimal number; 0 when it has no such stream or an
// empty one.
std::optional<std::int64_t> ReadFactoryTrackingNumber(const std::string& path);
// Writes the number into the file's stream, keeping the rest of the file (made when missing).
bool WriteFactoryTrackingNumber(const std::string& path, std::int64_t number);

enum class UserDefaultRenewal {
    Keep,      // the user default stays
    Copy,      // there is none: the factory default is copied, overwriting nothing
    Overwrite, // its number is lower than the factory default's: the copy replaces it
};
// What start-up does with the user default, given whether it exists and the two numbers.
UserDefaultRenewal DecideUserDefaultRenewal(bool userDefaultExists, std::optional<std::int64_t> userNumber,
                                            std::optional<std::int64_t> factoryNumber);
// Reads both numbers and carries the decision out; false when a copy was due and failed.
bool RenewUserDefault(const std::string& factoryPath, const std::string& userPath);
// Copies the user default to the session file, never over an existing one, after making the
// session file's folder; false when there is no user default or the copy fails. The copy is
// written beside the session file under a temporary name and takes the session's name only when
// complete: a failed copy leaves no session file.
bool MakeSessionFile(const std::string& userPath, const std::string& sessionPath);

// Whether the settings file can be read as a compound file; the reason in `error` when not.
bool IsReadableSettingsFile(const std::string& path, std::string& error);

// Keeps a damaged file beside itself as "<name>.damaged-<time>" (the local time as
// YYYYMMDD-HHMMSS, a number added when that name is taken) so that nothing writes over it.
// Answers the new path, or empty when the file could not be moved.
std::string MoveDamagedFileAside(const std::string& path);

// Removes the session files of earlier runs in the sessions folder beyond the `keep` newest
// (by modification time), never the file `current`; answers how many were removed.
int RemoveOldSessionFiles(const std::string& sessionsFolder, const std::string& current, int keep);
