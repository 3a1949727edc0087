/*
 * Lets the user name an image series and works out the file names that belong to it. accept passes
 * the chosen path to OnFileNameOK, which turns it into a series name with EnsureNumberPattern,
 * counts the existing frames with CountSeriesFiles and asks before they are replaced.
 * SeriesFrameName later turns that name into the file name of a single frame.
 */
#include "gui/views/CExportImageSeriesDialog.h"

#include "gui/kit/WorkerNotify.h"
#include "gui/shell/MessageBoxes.h"

#include <QFileInfo>
#include <QStringList>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

const char* const kCaption = "Export Series Of Image Files";

} // namespace

CExportImageSeriesDialog::CExportImageSeriesDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("CExportImageSeriesDialog"));
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // Replacing a series is asked about by the dialog itself, for the whole series.
    setOption(QFileDialog::DontConfirmOverwrite);
    setOption(QFileDialog::ReadOnly, false);
    setDefaultSuffix(QStringLiteral("png"));
    QStringList filters;
    for (const std::string& filter : FileFilterToQt(ImageFilter))
        filters << QString::fromStdString(filter);
    setNameFilters(filters);
    setWindowTitle(QStringLiteral("Export Image File Series"));
    selectFile(QStringLiteral("unnamed"));
}

std::string CExportImageSeriesDialog::GetFileExt() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : QFileInfo(files.first()).suffix().toStdString();
}

bool CExportImageSeriesDialog::OnFileNameOK(const std::string& path) {
    m_seriesName = path;
    EnsureNumberPattern(m_seriesName);
    const int count = CountSeriesFiles(m_seriesName);
    // With no frames on disk there is nothing to ask, and the dialog may close.
    if (count == 0)
        return false;
    char text[4096];
    // snprintf cuts a message that is too long for the buffer instead of writing past its end.
    std::snprintf(text, sizeof text,
                  "Series : %s \nconsisting of %i image files already exist.\nDo you want to replace it?",
                  m_seriesName.c_str(), count);
    const MessageBoxAnswer answer =
        ShowMessageBox(text, kCaption, MessageBoxIcon::Warning, MessageBoxButtons::YesNo);
    // Only a clear Yes lets the dialog close; any other answer keeps it open.
    return answer != MessageBoxAnswer::Yes;
}

void CExportImageSeriesDialog::accept() {
    const QStringList files = selectedFiles();
    // A folder typed as the name opens the folder, as the dialog does by itself.
    if (files.isEmpty() || QFileInfo(files.first()).isDir()) {
        QFileDialog::accept();
        return;
    }
    if (OnFileNameOK(files.first().toStdString()))
        return;
    QFileDialog::accept();
}

int EnsureNumberPattern(std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t e = name.rfind('.');
    // A dot in a folder name is not an extension: in "/a.b/run" the last dot lies before the file
    // name, so the pattern goes at the end.
    if (e == std::string::npos || e < start)
        e = name.size();
    // At least one character must stand before the "_". "run_0012.png" becomes "run_nnnn.png",
    // while "_0012.png" becomes "_0012_nnnn.png".
    if (e - start > 5 && name[e - 5] == '_') {
        bool digits = true;
        bool pattern = true;
        for (std::size_t i = e - 4; i < e; ++i) {
            // isdigit is undefined for negative values, which a plain char can hold for non-ASCII
            // bytes.
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i])) != 0;
            pattern = pattern && name[i] == 'n';
        }
        if (digits) {
            name.replace(e - 4, 4, "nnnn");
            return 1;
        }
        if (pattern)
            return 1;
    }
    name.insert(e, "_nnnn");
    return 0;
}

int CountSeriesFiles(const std::string& seriesName) {
    const std::filesystem::path series(seriesName);
    const std::string fileName = series.filename().string();
    const std::size_t at = fileName.rfind("_nnnn");
    if (at == std::string::npos)
        return 0;
    const std::filesystem::path folder = series.has_parent_path() ? series.parent_path() : ".";
    std::error_code error;
    int count = 0;
    // A folder that cannot be opened or read on ends the loop through the error code, without an
    // exception, and the count so far is returned.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string candidate = it->path().filename().string();
        if (candidate.size() != fileName.size())
            continue;
        bool same = true;
        // The four places after the "_" may differ; the rest must match exactly.
        for (std::size_t i = 0; i < candidate.size() && same; ++i)
            same = (i > at && i <= at + 4) || candidate[i] == fileName[i];
        // Turns away names such as "run_abcd.png", which fit the mask but carry no number. Only
        // the local copy of the name is changed.
        if (same && EnsureNumberPattern(candidate) == 1)
            ++count;
    }
    return count;
}

std::string SeriesFrameName(const std::string& seriesName, int frame) {
    std::string name = seriesName;
    // The last "nnnn" is the one replaced, so the same letters in a folder name stay.
    const std::size_t at = name.rfind("nnnn");
    if (at == std::string::npos)
        return name;
    char number[16];
    // Frame 7 gives "0007" and frame 12345 gives "12345"; 16 characters hold any 32-bit int.
    std::snprintf(number, sizeof number, "%04i", frame);
    name.replace(at, 4, number);
    return name;
}
