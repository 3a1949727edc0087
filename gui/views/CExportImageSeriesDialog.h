#pragma once
// CExportImageSeriesDialog: "Export Image File Series", the save dialog in which the user names
// an image series of a 3-D view. The chosen name gets the frame-number pattern "_nnnn" before
// its extension (EnsureNumberPattern), and when files of that series exist already the dialog
// asks before the series is reused; "No" keeps the dialog open for another name.
//
// For the desktop's sources only: it is Qt's own (non-native) file dialog.

#include <QFileDialog>

#include <string>

class CExportImageSeriesDialog : public QFileDialog {
    Q_OBJECT
public:
    // The image formats a view writes, as a file-dialog filter.
    static constexpr const char* ImageFilter = "png|*.png|bmp|*.bmp|jpeg|*.jpg|gif|*.gif|tiff|*.tif||";

    explicit CExportImageSeriesDialog(QWidget* parent);

    // The series name of the accepted file (a path with "nnnn" where the frame numbers go); empty
    // before.
    std::string GetSeriesName() const { return m_seriesName; }
    // The extension of the accepted file, without the dot.
    std::string GetFileExt() const;

    // Decides on a chosen path: true keeps the dialog open (the user does not want to replace an
    // existing series).
    bool OnFileNameOK(const std::string& path);

protected:
    void accept() override;

private:
    std::string m_seriesName;
};

// Puts the frame-number pattern into a file name (a path: only its last part is looked at): a
// name whose part before the extension ends in "_" and four digits gets "nnnn" in their place,
// and 1 is answered, as for one that ends in "_nnnn" already; any other gets "_nnnn" inserted
// before the extension (at the end without one) and 0 is answered.
int EnsureNumberPattern(std::string& name);

// The files of the series named by `seriesName` (with "_nnnn") that exist: those in its folder
// whose names equal the series' file name with any four characters in place of "nnnn" and
// carry a frame number or the pattern there. A folder scan; no pattern of the name is
// interpreted.
int CountSeriesFiles(const std::string& seriesName);

// The file of frame `frame` of a series: "nnnn" in the series name replaced by the number with at
// least four digits.
std::string SeriesFrameName(const std::string& seriesName, int frame);
