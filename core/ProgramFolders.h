#pragma once
// The folders where Kivano keeps its per-user files on Linux.
//
//   GetAppDataFolder()  $XDG_DATA_HOME/Kivano/Kivano.M.m.x (default ~/.local/share/...): the
//                       per-version folder of the log files and the output and full logs
//   GetConfigFolder()   $XDG_CONFIG_HOME/Kivano (default ~/.config/Kivano): the settings file
//
// Both follow the XDG base-directory rules: an unset, empty or relative variable is ignored and
// the default under the home folder is used. GetProgramFolders() below gathers every folder and
// name the engine is told at start-up. The home folder is $HOME, or the user's entry in
// the password database when $HOME is unset or empty. The folders are computed on every call
// (nothing is cached) and are not created here; their users create what they need under them.
// Paths are returned as UTF-8 byte strings.

#include <string>

// The per-version application-data folder.
std::string GetAppDataFolder();

// The user's Kivano configuration folder (shared by all versions).
std::string GetConfigFolder();

// The folders and names that an application hands to the engine at start-up, in the order the
// engine takes them (IKivano::I2KivanoApp::SetFolders); models see them as the predefined
// KIVANO_PATH_* definitions. An empty text is one that could not be found.
struct ProgramFolders {
    std::string installFolder;  // the folder that holds the program file
    std::string executablePath; // the program file itself
    // Data shared by all users: Kivano/<version folder> in the first folder of $XDG_DATA_DIRS
    // (default /usr/local/share:/usr/share) that has it, else the per-user folder below.
    std::string commonAppData;
    std::string appData;      // GetAppDataFolder(), made when missing
    std::string localAppData; // the same folder: Linux keeps no machine-local copy apart
    // The user's documents: $XDG_DOCUMENTS_DIR when it names an existing folder, else the home
    // folder.
    std::string userFiles;
    // The folder in which each process makes its own temporary folder: kivano-<user id> in the
    // system's temporary folder, made with access for the user only. Empty when it exists but
    // is not a folder of this user's alone (other users may open it, it is a link, ...).
    std::string temporaryRoot;
    std::string hostName;
    std::string userName; // the login name of the password database, else $USER
};

// The folders and names of this process, found afresh on every call. The per-user data folder
// and the temporary root are made when missing, so that every folder a model may name exists.
ProgramFolders GetProgramFolders();
