#pragma once
// Demo packages: sets of example models that come with the installation and that a user installs
// into a folder of their choice. The program unpacks nothing itself: each package P has two
// shell scripts in the demo scripts folder S (the installation's Assist/Demo):
//
//   S/P.install.sh      installs the models into the target folder and rewrites the package page
//   S/P.preinstall.sh   writes the package page, the introduction the assistant shows
//
// Both are run by /bin/sh with an argument vector (never a command line of a shell): the target
// folder and the package page's path (D/P.kivml, D the user's data folder), in the scripts folder.
// The package name comes from links of markup pages and from the command line, so only a name
// of letters, digits, "_" and "-" that names an existing script is run.
//
// User-interface thread only.

#include <functional>
#include <string>
#include <string_view>

// Whether the name may name a package: one or more of [A-Za-z0-9_-].
bool IsValidDemoPackageName(std::string_view name);

// The package page: "%s/%s.kivml" of the description folder and the package.
std::string DemoPackagePagePath(std::string_view descriptionFolder, std::string_view package);

// Runs one of the package's scripts from the application's demo scripts folder. The install
// script starts without waiting; the pre-install script has 5 s to end, else (or when it cannot
// start) the box "Processing demo introduction failed for package '<P>'" shows and the script
// keeps running. A name that is not valid or has no such script starts nothing and is told.
// True when the script was started (and, before installing, ended in time).
bool RunDemoPackageScript(std::string_view package, std::string_view targetFolder,
                          std::string_view descriptionFolder, bool preInstall);

// Chooses the target folder, starting in the given one; empty on Cancel.
using DemoFolderChooser = std::function<std::string(const std::string& startFolder)>;

// The interactive installation: asks whether to go on (OK/Cancel), lets the user choose the
// target folder (starting in the version documents folder) and runs the install script with the
// user's data folder for the package page. Cancel in either step runs nothing.
void InstallDemoPackage(std::string_view package, const DemoFolderChooser& chooseFolder);
