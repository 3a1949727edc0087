#pragma once
// The reference manual, the documentation pages and the maker's web page, and a few small services
// of the application that panes and dialogs share.
//
// Pages are files installed beside the program (Documentation/, Assist/) or web addresses. A local
// page opens in the program's own page view once the desktop has installed it (see
// SetDocumentationViewer); a web page, or a local page the user hands on, opens in the program that the
// desktop names as the handler of https addresses (its desktop entry, started with an argument vector, so
// that a local page keeps its anchor and query part); without one it opens through the desktop (Qt's
// QDesktopServices). A local page that does not exist, or a page that nothing could open, is told in a
// message box: the command's message, a blank, the reason, "\n\nURL: " and the page.
//
// All of it runs on the user-interface thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class KivlangApp;

// The folders of the installation and of the user that these services read. The application
// fills them when it makes its folders; tests set their own (and put the earlier ones back).
struct ApplicationFolders {
    std::string installFolder;
    std::string assistFolder;        // installFolder/Assist
    std::string documentationFolder; // installFolder/Documentation
    std::string helpFilePath;        // installFolder/Documentation/index.html
    std::string roamingDataFolder;   // the user's data folder: recent lists, demo package pages
    std::string versionDocumentsFolder;
    std::string demoScriptsFolder; // the scripts of the demo packages: assistFolder/Demo
};
const ApplicationFolders& GetApplicationFolders();
void SetApplicationFolders(ApplicationFolders folders);

// --- The reference manual -------------------------------------------------------------------

// The kinds of reference-manual pages.
enum ReferenceKind : int {
    ReferenceClass = 0,
    ReferenceFunction = 1,
    ReferenceGlobal = 2,
    ReferenceMessage = 3
};

// The address of a reference page: the base (the external manual's address when it is not empty,
// else the documentation folder and "/KivlangReference/"), a final "/" added when missing and
// every backslash turned into "/", then the page of the kind and name ("index.html" for an
// empty name, whatever the kind and anchor; nothing for an unknown kind) and "#anchor" when the
// anchor is not empty.
std::string ReferenceManualAddress(std::string_view externalManual, std::string_view documentationFolder,
                                   int kind, std::string_view name, std::string_view anchor);

// The language application whose desktop settings name the external reference manual and
// tutorials; the start hands it over (none: the installed documentation only).
void SetDocumentationApplication(KivlangApp* application);

// Opens the reference page with the setting Environment.External_Reference_Manual of the
// desktop's settings and the application's documentation folder; a failure is told with
// "Reference Manual is not available.". True when a program was started for the page.
bool OpenReferenceManual(int kind, std::string name, std::string anchor);

// --- The user's web browser -----------------------------------------------------------------

// The command line (the Exec line of its desktop entry) of the program that the user's
// mimeapps.list files name for x-scheme-handler/https, looked for as the XDG rules say
// ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications, $XDG_DATA_DIRS/applications).
// False, the command unchanged, when none is named or its desktop entry cannot be read.
bool GetDefaultBrowserCommand(std::string& command);

// The argument vector that starts the browser command for the address: the Exec line split as
// desktop entries quote it, "%u", "%U", "%f" and "%F" replaced by the address (appended when the
// line has none of them), the other field codes dropped and "%%" made "%".
std::vector<std::string> BrowserArguments(std::string_view command, std::string_view address);

// The address that reaches a browser: a web address (a scheme other than "file:") as it is, a local file as a
// file URL (its path encoded) followed by the page's query part and anchor as they are.
std::string BrowserAddress(std::string_view page);

// Opens the page: a local page in the program's own page view when one is installed, else, and
// a web page always, in the web browser (OpenInWebBrowser). A missing local page shows
// message + " " + reason + "\n\nURL: " + page and answers false.
bool OpenDocumentationLink(std::string_view page, std::string_view message);
// Opens the page in the default browser, else through the desktop. A missing local page, or a
// page nothing opened, shows message + " " + reason + "\n\nURL: " + page and answers false.
bool OpenInWebBrowser(std::string_view page, std::string_view message);

// The program's own view of local pages: given a page that exists (a path or "file://" address,
// with its query part and anchor), it shows it and answers true. Installed by the desktop once its
// main window stands; an empty function puts the web browser back for local pages.
using DocumentationViewer = std::function<bool(const std::string& page)>;
void SetDocumentationViewer(DocumentationViewer viewer);

// --- The documentation commands -------------------------------------------------------------

// The pages of the Help menu's commands, from the folders and settings given.
std::string DocumentationHomePage(std::string_view documentationFolder);
std::string TutorialsPage(std::string_view externalTutorials, std::string_view documentationFolder);
std::string ModelRepositoryDocumentationPage(std::string_view installFolder);
std::string ReleaseNotesPage(std::string_view documentationFolder);
// The maker's online documentation: the base address, "?fwd=doc&vers=" and the version numbers
// ("M.m.p"). The base is the setting OnlineDocumentationUrl of Kivano.conf in the user's
// configuration folder; empty when it is not set.
std::string OnlineDocumentationBase();
std::string OnlineDocumentationPage(std::string_view base);

// The commands themselves, on the application's folders and the desktop's settings.
void OnDocumentationHome();
void OnTutorials();
void OnModelRepositoryDocumentation();
void OnReleaseNotes();
void OnHelpFile();
void OnOnlineDocumentation();

// --- Small services -------------------------------------------------------------------------

// The names of the folder's sub-folders, in the order the file system gives them; empty when
// the path is no folder.
void ListSubfolders(std::string_view folder, std::vector<std::string>& names);

// The calling thread's last system error as "code message" (errno and its text); empty for 0.
std::string GetLastErrorText();

// A shade for buttons of the grid views: a light face (a component of 224 or more) mixed two to
// one with the shadow, any other with the highlight, as 0x00BBGGRR.
std::uint32_t MixButtonShade(std::uint32_t face, std::uint32_t highlight, std::uint32_t shadow);
// The mix of the application palette's button, light and dark colours.
std::uint32_t GetButtonShadeColour();
