#pragma once
// The folders where Kivano keeps its per-user files on Linux.
//
//   GetAppDataFolder()  $XDG_DATA_HOME/Kivano/Kivano.M.m.x (default ~/.local/share/...): the
//                       per-version folder of the log files and the output and full logs
//   GetConfigFolder()   $XDG_CONFIG_HOME/Kivano (default ~/.config/Kivano): the settings file
//
// Both follow the XDG base-directory rules: an unset, empty or relative variable is ignored and
// the default under the home folder is used. The home folder is $HOME, or the user's entry in
// the password database when $HOME is unset or empty. The folders are computed on every call
// (nothing is cached) and are not created here; their users create what they need under them.
// Paths are returned as UTF-8 byte strings.

#include <string>

// The per-version application-data folder.
std::string GetAppDataFolder();

// The user's Kivano configuration folder (shared by all versions).
std::string GetConfigFolder();
