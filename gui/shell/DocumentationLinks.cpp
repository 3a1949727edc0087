/*
 * Builds the addresses of the manual, tutorial and release pages and opens them in the installed
 * viewer, the user's browser or through the desktop. Most commands take a folder from the shared
 * ApplicationFolders, build a page path and pass it to OpenDocumentationLink. That checks a local
 * page, offers it to the viewer and falls back to OpenInWebBrowser, which starts the https handler
 * found in the mimeapps.list files or else asks Qt. Folders, application and viewer live in
 * function-local statics, empty until their setters run, so the start must set them before a
 * command is used. The last functions are independent helpers for folders, errno and colours.
 */
#include "gui/shell/DocumentationLinks.h"

#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ShellOpen.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"
#include "core/ProductVersionInfo.h"
#include "core/ProgramFolders.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Made on the first call, so it does not depend on the order in which static objects are
// initialised.
ApplicationFolders& Folders() {
    static ApplicationFolders folders;
    return folders;
}

// Null until SetDocumentationApplication runs; GuiSettings then answers null and only installed
// pages are used.
KivlangApp*& DocumentationApplication() {
    static KivlangApp* application = nullptr;
    return application;
}

// An XDG variable's value, or the default when it is unset, empty or not absolute.
std::string XdgHome(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    // A relative value is ignored, as the XDG rules ask: XDG_CONFIG_HOME=conf still gives
    // $HOME/.config.
    if (value != nullptr && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/" + underHome;
}

// Splits a colon-separated folder list and keeps its order, which is the order of precedence. The
// fallback replaces only an unset or empty variable; a list of nothing but relative folders gives
// an empty result. "/a::b:/c" gives "/a" and "/c".
std::vector<std::string> XdgDirs(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string_view list = value != nullptr && value[0] != '\0' ? value : fallback;
    std::vector<std::string> folders;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(folder);
        // Without a further colon the rest becomes empty, which ends the loop; npos + 1 would wrap
        // to 0 and repeat the same folder for ever.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return folders;
}

// The carriage return counts as a blank, so files with CRLF line ends read the same; getline has
// already taken the line feed.
std::string Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The value of the key in the group of an ini-like file of the desktop (mimeapps.list, a
// desktop entry); empty when the file, the group or the key is missing.
std::string ReadDesktopKey(const std::string& file, std::string_view group, std::string_view key) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        if (trimmed.front() == '[') {
            // Any other header ends the group. In a desktop entry, "[Desktop Action x]" after
            // "[Desktop Entry]" thus keeps the action's own Exec line from being taken.
            inGroup = trimmed == "[" + std::string(group) + "]";
            continue;
        }
        const std::size_t equals = trimmed.find('=');
        // The line is split at its first "=", so the value may hold more of them. The first match
        // in the group wins.
        if (inGroup && equals != std::string::npos && Trim(trimmed.substr(0, equals)) == key)
            return Trim(trimmed.substr(equals + 1));
    }
    return {};
}

// The path of the desktop entry with that id in the data folders' applications folders.
std::string FindDesktopEntry(const std::string& id) {
    // The user's own folder comes first, so a personal entry hides a system one with the same id.
    std::vector<std::string> folders{XdgHome("XDG_DATA_HOME", ".local/share")};
    for (const std::string& folder : XdgDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(folder);
    std::error_code error;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/applications/" + id;
        // With the error_code form, a folder that cannot be read counts as having no entry instead
        // of throwing.
        if (std::filesystem::is_regular_file(path, error))
            return path;
    }
    return {};
}

// The local file that a page names: the text before its query part or anchor.
std::string LocalFileOf(std::string_view page) {
    // "a.html?x=1#top" gives "a.html"; with neither mark, find_first_of answers npos and substr
    // keeps the whole text.
    return std::string(page.substr(0, page.find_first_of("?#")));
}

// A page with a scheme of two letters or more other than "file:" ("http", "https", "mailto").
bool IsWebPage(std::string_view page) {
    if (page.starts_with("http"))
        return true;
    const std::size_t colon = page.find(':');
    // A single letter before the colon is taken as a drive, so "C:/doc/a.html" stays a local page.
    if (colon == std::string_view::npos || colon < 2 || page.substr(0, colon) == "file")
        return false;
    // A path with a colon further on, such as "/doc/a:b.html", has a "/" before it and so stays
    // local.
    for (const char c : page.substr(0, colon))
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A "file://" address's path.
std::string_view WithoutFileScheme(std::string_view page) {
    return page.starts_with("file://") ? page.substr(7) : page;
}

std::string EnsureFinalSlash(std::string text) {
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

KivWinGUISettingsRoot* GuiSettings() {
    KivlangApp* app = DocumentationApplication();
    // Null without an application and also when its settings root is of another type; callers then
    // go on as if no external address were set.
    return app != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
}

// A missing variable reads as empty text, which the page builders take as "use the installed
// pages".
std::string SettingText(const KivStringVar* value) {
    return value != nullptr ? std::string(value->GetStringAt(0).GetString()) : std::string();
}

// Opens the target through the desktop and tells a failure in a box.
void ShellOpenOrTell(const std::string& target, std::string_view message) {
    std::string text;
    // FormatShellExecuteError answers true when the opening succeeded, so the box shows only for a
    // failure.
    if (!FormatShellExecuteError(text, ShellOpen(target), message, target))
        ShowMessageBox(text);
}

} // namespace

const ApplicationFolders& GetApplicationFolders() {
    return Folders();
}

// Replaces the whole set: to change one folder, copy the present set, alter it and hand it back.
// References from GetApplicationFolders stay valid and see the new values.
void SetApplicationFolders(ApplicationFolders folders) {
    Folders() = std::move(folders);
}

// The pointer is kept but not owned. Pass null before the application object is destroyed, or the
// next command would use a dead object.
void SetDocumentationApplication(KivlangApp* application) {
    DocumentationApplication() = application;
}

// --- The reference manual -------------------------------------------------------------------

std::string ReferenceManualAddress(std::string_view externalManual, std::string_view documentationFolder,
                                   int kind, std::string_view name, std::string_view anchor) {
    std::string base = !externalManual.empty() ? std::string(externalManual)
                                               : std::string(documentationFolder) + "/KivlangReference/";
    base = EnsureFinalSlash(std::move(base));
    // Only the base is converted, before the page is added; the name and anchor go in as given.
    for (char& c : base)
        if (c == '\\')
            c = '/';
    if (name.empty())
        return base + "index.html";
    std::string page;
    switch (kind) {
    case ReferenceClass:
        page = "reference/classes/" + std::string(name) + ".html";
        break;
    case ReferenceFunction:
        page = "reference/functions/" + std::string(name) + ".html";
        break;
    case ReferenceGlobal:
        // Globals share one page, where the name is an anchor. LocalFileOf cuts it off again
        // before the file is looked for.
        page = "reference/globals-overview.html#term-" + std::string(name);
        break;
    case ReferenceMessage:
        page = "reference/messages/" + std::string(name) + ".html";
        break;
    // The page stays empty, so the address is the base folder. For a local manual
    // OpenDocumentationLink then reports a failure, since a folder is no regular file.
    default:
        break;
    }
    if (!anchor.empty())
        page += "#" + std::string(anchor);
    return base + page;
}

bool OpenReferenceManual(int kind, std::string name, std::string anchor) {
    const KivWinGUISettingsRoot* settings = GuiSettings();
    const std::string external =
        settings != nullptr ? SettingText(settings->Environment->External_Reference_Manual) : std::string();
    // With no external manual and the documentation folder "/opt/k/Documentation", class "Set"
    // gives "/opt/k/Documentation/KivlangReference/reference/classes/Set.html".
    const std::string address =
        ReferenceManualAddress(external, GetApplicationFolders().documentationFolder, kind, name, anchor);
    return OpenDocumentationLink(address, "Reference Manual is not available.");
}

// --- The user's web browser -----------------------------------------------------------------

bool GetDefaultBrowserCommand(std::string& command) {
    // The order of this list decides: configuration before data folders, and the user's before the
    // system's within each. Reordering it would let a system default override the user's choice.
    std::vector<std::string> lists{XdgHome("XDG_CONFIG_HOME", ".config") + "/mimeapps.list"};
    for (const std::string& folder : XdgDirs("XDG_CONFIG_DIRS", "/etc/xdg"))
        lists.push_back(folder + "/mimeapps.list");
    lists.push_back(XdgHome("XDG_DATA_HOME", ".local/share") + "/applications/mimeapps.list");
    for (const std::string& folder : XdgDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        lists.push_back(folder + "/applications/mimeapps.list");
    // A list without the key, or whose programs all turn out unusable, passes the search on to the
    // next list.
    for (const std::string& list : lists) {
        std::string_view ids = "";
        const std::string value = ReadDesktopKey(list, "Default Applications", "x-scheme-handler/https");
        // The view points into value, which must stay alive and unchanged while the loop below
        // cuts ids off its front.
        ids = value;
        // "a.desktop;b.desktop;" tries a, then b; the closing semicolon leaves an empty rest,
        // which ends the loop.
        while (!ids.empty()) {
            const std::size_t semicolon = ids.find(';');
            const std::string id = Trim(ids.substr(0, semicolon));
            ids = semicolon == std::string_view::npos ? std::string_view() : ids.substr(semicolon + 1);
            if (id.empty())
                continue;
            const std::string entry = FindDesktopEntry(id);
            // An id can remain in the lists after its program is gone, so a missing entry moves on
            // to the next candidate rather than ending the search.
            if (entry.empty())
                continue;
            const std::string exec = ReadDesktopKey(entry, "Desktop Entry", "Exec");
            if (exec.empty())
                continue;
            // The only write to command, which keeps the promise that it is unchanged on false.
            command = exec;
            return true;
        }
    }
    return false;
}

// Works in two passes: the command is split into words first, and field codes are replaced
// afterwards, so blanks or quotes in the address can never split it. The command "/opt/my web/b"
// --new %u, with its path in double quotes, gives three arguments: /opt/my web/b, --new and the
// address.
std::vector<std::string> BrowserArguments(std::string_view command, std::string_view address) {
    // Split as desktop entries quote: double quotes group, a backslash in quotes escapes.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            // The character after a backslash is taken literally, so an escaped quote does not
            // close the quoted part. A backslash at the very end of the command has nothing to
            // escape and is kept.
            if (c == '\\' && i + 1 < command.size())
                word += command[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            quoted = true;
            // Set already at the opening quote, so that a pair of quotes with nothing between them
            // still counts as a word.
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::move(word));
            // After the move the word's content is unspecified; clearing it gives the next word a
            // definite start.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to push it. A quote left open also ends here, with the
    // text read so far.
    if (inWord)
        words.push_back(std::move(word));

    std::vector<std::string> arguments;
    bool placed = false;
    for (const std::string& each : words) {
        if (each == "%u" || each == "%U" || each == "%f" || each == "%F") {
            arguments.emplace_back(address);
            placed = true;
            continue;
        }
        std::string expanded;
        for (std::size_t i = 0; i < each.size(); ++i) {
            // A "%" at the end of a word has no code after it and stays as it is.
            if (each[i] != '%' || i + 1 >= each.size()) {
                expanded += each[i];
                continue;
            }
            const char code = each[++i];
            if (code == '%')
                expanded += '%';
        }
        // A word made only of dropped codes, such as "%i", vanishes, while one that was empty in
        // the command stays an empty argument.
        if (!expanded.empty() || each.empty())
            arguments.push_back(std::move(expanded));
    }
    // An entry without a field code still has to receive the page, so the address goes last.
    if (!placed)
        arguments.emplace_back(address);
    return arguments;
}

std::string BrowserAddress(std::string_view page) {
    if (IsWebPage(page))
        return std::string(page);
    const std::size_t cut = page.find_first_of("?#");
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(LocalFileOf(page)));
    std::string address = file.toString(QUrl::FullyEncoded).toStdString();
    if (cut != std::string_view::npos)
        address += page.substr(cut);
    return address;
}

namespace {

DocumentationViewer& InstalledViewer() {
    static DocumentationViewer viewer;
    return viewer;
}

// A local page must be there (a browser would only show its own error page): false, after the
// box, when it is not.
bool LocalPageExists(std::string_view page, std::string_view message) {
    // Web addresses pass unchecked; no request is made here.
    if (IsWebPage(page))
        return true;
    const std::filesystem::path file(LocalFileOf(page));
    std::error_code error;
    if (!page.empty() && std::filesystem::is_regular_file(file, error))
        return true;
    // Chooses the reason shown: 2 when only the file is missing, 3 when its folder is missing too.
    const bool folderExists = std::filesystem::is_directory(file.parent_path(), error);
    std::string text;
    FormatShellExecuteError(text, folderExists ? 2 : 3, message, page);
    ShowMessageBox(text);
    return false;
}

} // namespace

// Takes effect from the next link opened; pages already shown are not touched.
void SetDocumentationViewer(DocumentationViewer viewer) {
    InstalledViewer() = std::move(viewer);
}

bool OpenDocumentationLink(std::string_view page, std::string_view message) {
    // The scheme goes first, because the file check and the viewer work on a plain path.
    page = WithoutFileScheme(page);
    if (!LocalPageExists(page, message))
        return false;
    // The page exists by now, as the viewer expects, and is passed with its query part and anchor.
    // A viewer that answers false leaves the page to the browser.
    if (!IsWebPage(page) && InstalledViewer() && InstalledViewer()(std::string(page)))
        return true;
    return OpenInWebBrowser(page, message);
}

// Also called directly, so it strips the scheme and checks the page itself; after
// OpenDocumentationLink both steps simply run a second time.
bool OpenInWebBrowser(std::string_view page, std::string_view message) {
    page = WithoutFileScheme(page);
    if (!LocalPageExists(page, message))
        return false;
    std::string text;
    const std::string address = BrowserAddress(page);
    std::string command;
    if (GetDefaultBrowserCommand(command)) {
        const std::vector<std::string> arguments = BrowserArguments(command, address);
        if (!arguments.empty()) {
            QStringList rest;
            // The first argument is the program, so the rest starts at 1. They travel as a vector,
            // and no shell interprets the address.
            for (std::size_t i = 1; i < arguments.size(); ++i)
                rest << QString::fromStdString(arguments[i]);
            // True means that the process started, not that the page was shown. When it does not
            // start, the desktop is tried below.
            if (QProcess::startDetached(QString::fromStdString(arguments.front()), rest))
                return true;
        }
    }
    const bool opened = QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    // openUrl tells only success or failure, so its answer is turned into a result number that the
    // shared formatter understands. The box names the page as asked for, not the encoded address.
    if (FormatShellExecuteError(text, opened ? ShellOpenDone : 27, message, page))
        return true;
    ShowMessageBox(text);
    return false;
}

// --- The documentation commands -------------------------------------------------------------

std::string DocumentationHomePage(std::string_view documentationFolder) {
    return EnsureFinalSlash(std::string(documentationFolder)) + "index.html";
}

// An external address must have index.html directly under it, while the installed tutorials lie in
// their own subfolder.
std::string TutorialsPage(std::string_view externalTutorials, std::string_view documentationFolder) {
    if (!externalTutorials.empty())
        return EnsureFinalSlash(std::string(externalTutorials)) + "index.html";
    return std::string(documentationFolder) + "/Tutorials/index.html";
}

std::string ModelRepositoryDocumentationPage(std::string_view installFolder) {
    return std::string(installFolder) + "/TOPX/Documentation/index.html";
}

std::string ReleaseNotesPage(std::string_view documentationFolder) {
    return std::string(documentationFolder) + "/ReleaseNotes.html";
}

std::string OnlineDocumentationBase() {
    const std::string file = GetConfigFolder() + "/Kivano.conf";
    std::error_code error;
    // No file gives the same empty answer as no setting, so callers have one case to handle.
    if (!std::filesystem::is_regular_file(file, error))
        return {};
    const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    return settings.value("OnlineDocumentationUrl").toString().toStdString();
}

// The "?" is added unconditionally, so the base must not carry a query part of its own.
std::string OnlineDocumentationPage(std::string_view base) {
    return std::string(base) + "?fwd=doc&vers=" + GetVersionText(VersionFormatNumbers);
}

// The result is not needed: OpenDocumentationLink has already told a failure in a box.
void OnDocumentationHome() {
    OpenDocumentationLink(DocumentationHomePage(GetApplicationFolders().documentationFolder),
                          "Manual is not available.");
}

void OnTutorials() {
    const KivWinGUISettingsRoot* settings = GuiSettings();
    const std::string external =
        settings != nullptr ? SettingText(settings->Environment->External_Tutorials) : std::string();
    OpenDocumentationLink(TutorialsPage(external, GetApplicationFolders().documentationFolder),
                          "Tutorials are not available.");
}

void OnModelRepositoryDocumentation() {
    OpenDocumentationLink(ModelRepositoryDocumentationPage(GetApplicationFolders().installFolder),
                          "TOPX Documentation is not available.");
}

void OnReleaseNotes() {
    OpenDocumentationLink(ReleaseNotesPage(GetApplicationFolders().documentationFolder),
                          "The Kivano Release Notes are not available.");
}

// Goes straight to ShellOpen, so the help file bypasses the installed viewer and the browser
// search.
void OnHelpFile() {
    ShellOpenOrTell(GetApplicationFolders().helpFilePath, "Documentation is not available.");
}

void OnOnlineDocumentation() {
    const std::string base = OnlineDocumentationBase();
    const std::string address = base.empty() ? std::string() : OnlineDocumentationPage(base);
    // Without a base there is nothing to open; the box is filled with reason 2 and an empty
    // address, and ShellOpen is not called.
    if (base.empty()) {
        std::string text;
        FormatShellExecuteError(text, 2, "Online documentation is not available.", address);
        ShowMessageBox(text);
        return;
    }
    ShellOpenOrTell(address, "Online documentation is not available.");
}

// --- Small services -------------------------------------------------------------------------

void ListSubfolders(std::string_view folder, std::vector<std::string>& names) {
    // Cleared before the check, so that a path that is no folder leaves no names from an earlier
    // call.
    names.clear();
    std::error_code error;
    const std::filesystem::path path{std::string(folder)};
    if (!std::filesystem::is_directory(path, error))
        return;
    // No step throws. An entry whose type cannot be read is skipped, since a successful increment
    // resets error before the condition tests it; a failed increment ends the listing with the
    // names found so far. Links to folders count as folders.
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error))
            names.push_back(it->path().filename().string());
}

std::string GetLastErrorText() {
    // Copied before anything else, as later library calls may change errno. For the same reason,
    // call this directly after the call that failed.
    const int code = errno;
    if (code == 0)
        return {};
    return std::to_string(code) + " " + std::strerror(code) + "\n";
}

// Face 0x00F0F0F0 is light (240), so with shadow 0x00A0A0A0 each component is (2 × 240 + 160) / 3
// = 213, giving 0x00D5D5D5. Face 0x00404040 with highlight 0x00707070 gives 0x00505050.
std::uint32_t MixButtonShade(std::uint32_t face, std::uint32_t highlight, std::uint32_t shadow) {
    auto component = [](std::uint32_t colour, int shift) { return (colour >> shift) & 0xFFu; };
    bool light = false;
    for (const int shift : {0, 8, 16})
        light = light || component(face, shift) >= 224;
    const std::uint32_t other = light ? shadow : highlight;
    std::uint32_t mixed = 0;
    // Components are mixed one by one; each result is at most 255, so nothing carries into its
    // neighbour. The division rounds down.
    for (const int shift : {0, 8, 16})
        mixed |= ((2 * component(face, shift) + component(other, shift)) / 3) << shift;
    return mixed;
}

std::uint32_t GetButtonShadeColour() {
    const QPalette palette = QGuiApplication::palette();
    // Red goes into the lowest byte, the 0x00BBGGRR order of the result; QColor's own rgb() has
    // red and blue the other way round.
    auto bgr = [](const QColor& colour) {
        return static_cast<std::uint32_t>(colour.red()) | static_cast<std::uint32_t>(colour.green()) << 8 |
               static_cast<std::uint32_t>(colour.blue()) << 16;
    };
    return MixButtonShade(bgr(palette.color(QPalette::Button)), bgr(palette.color(QPalette::Light)),
                          bgr(palette.color(QPalette::Dark)));
}
