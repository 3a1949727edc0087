#pragma once
// AppUpdates: the application's update check, once per start when it is due and on the Help
// menu's "Check for Updates". The day of the next check is kept in "NextZRTUpdateCheckTime.txt"
// in the local data folder; without the program's folders there is no such file and no check.
//
// The start-up check (CheckForUpdates):
//   1. not due (the file names a later day): nothing
//   2. the update server is asked; no newer version: the next check in 7 days
//   3. a newer version: a dialog offers the page of the versions; "Later": the next check in 14 days
//   4. no answer: the failure dialog; "Later": the next check in 14 days
// An error on the way is logged ("will retry later"), and the next start checks again.

#include <string>

class AppFolders;

class AppUpdates {
public:
    explicit AppUpdates(const AppFolders& folders) : m_folders(folders) {}

    // Steps 1 to 4.
    void CheckForUpdates();
    // The command's check in the given show mode ("true", "never"; any other does nothing): the
    // page of the versions, or a box saying why the notifier is not available.
    void RunUpdateNotifier(const std::string& showMode);
    bool IsUpdateCheckDue() const;
    void SetNextUpdateCheck(int days) const;
    // "NextZRTUpdateCheckTime.txt" in the local data folder; empty without the folders.
    std::string GetNextUpdateCheckFilePath() const;

private:
    const AppFolders& m_folders;
};
