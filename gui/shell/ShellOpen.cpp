/*
 * Passes a target to the desktop's associated program and reports the outcome as a shell-style
 * code, which a second function words for the user. A web address goes to Qt unchanged; any other
 * target must exist on disk before it is passed on as a local file URL. Nothing is kept between
 * calls, so that code is the one link between opening and message.
 */
#include "gui/shell/ShellOpen.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <cctype>
#include <filesystem>

namespace {

// The reason for a failure code, or null for a code that counts as success.
const char* ShellErrorReason(int code) {
    switch (code) {
    case 0:
        return "Operating system is out of memory or resources.";
    case 2:
        return "File was not found.";
    case 3:
        return "Path was not found.";
    case 5:
        return "Access to file denied.";
    case 8:
        return "Not enough memory.";
    case 11:
    case 28:
    case 29:
    case 30:
    case 32:
        return "Unknown error.";
    case 26:
        return "Sharing violation.";
    case 27:
        return "File type has incomplete or invalid association.";
    default:
        return nullptr;
    }
}

bool IsWebAddress(std::string_view target) {
    if (target.starts_with("mailto:"))
        return true;
    const std::size_t colon = target.find("://");
    if (colon == std::string_view::npos || colon < 2)
        return false;
    for (const char c : target.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

} // namespace

bool FormatShellExecuteError(std::string& text, int code, std::string_view message, std::string_view target) {
    const char* reason = ShellErrorReason(code);
    text.assign(message);
    text += ' ';
    text += reason != nullptr ? reason : "";
    text += "\n\nURL: ";
    text += target;
    return reason == nullptr;
}

int ShellOpen(std::string_view target) {
    const QString text = QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
    if (IsWebAddress(target))
        return QDesktopServices::openUrl(QUrl(text)) ? ShellOpenDone : 27;
    const std::filesystem::path path{std::string(target)};
    std::error_code error;
    if (target.empty() || !std::filesystem::exists(path, error)) {
        const std::filesystem::path folder = path.parent_path();
        // A bare "notes.txt" has an empty parent, which counts as present, so a missing one gives
        // 2; "/none/notes.txt" gives 3 when /none is missing too.
        const bool folderExists = folder.empty() || std::filesystem::is_directory(folder, error);
        return folderExists && !target.empty() ? 2 : 3;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(text)) ? ShellOpenDone : 27;
}
