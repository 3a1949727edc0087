#pragma once
// CBitmapExportDlg: "Set size of exported image", the dialog that asks for the pixel size, the
// anti-aliasing and the alpha channel of a picture that a 3-D view exports (Export as, the
// frames of an image series). It starts at the view's size; the width, the height and the size
// ratio follow one another as the user types, keeping the view's aspect; a picture of more than
// MaxPixels pixels is refused with "Image too big -  please re-enter valid values" and the last
// accepted values come back, so the caller never sees a size whose estimate overflows.
//
// For the desktop's sources only: it is a Qt dialog. Its fields carry object names (SizeRatio,
// RatioUp, RatioDown, Width, Height, EstimatedBytes, AntiAlias, AlphaChannel, OK, Cancel).

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class CBitmapExportDlg : public QDialog {
    Q_OBJECT
public:
    // The largest picture in pixels: its estimate width * height * 3 still fits a signed 32-bit
    // number.
    static constexpr std::int64_t MaxPixels = 715827882;
    static constexpr int IdOk = 1;
    static constexpr int IdCancel = 2;

    CBitmapExportDlg(int width, int height, int antiAlias, QWidget* parent);

    // Runs the dialog modally: IdOk or IdCancel.
    int DoModal();

    // Whether a width and height may be exported; a width or height of 0 or below counts as 1.
    static bool IsSizeValid(std::int64_t width, std::int64_t height);
    // Between the controls and the fields: `save` reads the controls (false when a field does not
    // hold a number; the fields read before it keep what they read), otherwise writes the fields
    // to the controls and refuses a picture that is too big.
    bool UpdateData(bool save);

    // The results, read after DoModal answered IdOk.
    float GetSizeRatio() const { return m_sizeRatio; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetAntiAlias() const { return m_antiAlias; }
    bool GetAlphaChannel() const { return m_alphaChannel; }
    std::int64_t GetEstimatedBytes() const { return m_estimatedBytes; }

    // The change handlers of the fields and the ratio's arrows (`delta` -1 for the up arrow).
    void OnChangeSizeRatio();
    void OnChangeWidth();
    void OnChangeHeight();
    void OnChangeAntiAlias();
    void OnDeltaPosRatio(int delta);

protected:
    void accept() override;

private:
    // The widths and heights from the ratio.
    void SizeFromRatio();

    QLineEdit* m_ratioEdit = nullptr;
    QToolButton* m_ratioUp = nullptr;
    QToolButton* m_ratioDown = nullptr;
    QLineEdit* m_widthEdit = nullptr;
    QLineEdit* m_heightEdit = nullptr;
    QLineEdit* m_bytesEdit = nullptr;
    QLineEdit* m_antiAliasEdit = nullptr;
    QCheckBox* m_alphaCheck = nullptr;
    QPushButton* m_ok = nullptr;

    float m_sizeRatio = 1.0f;
    int m_baseWidth;
    int m_baseHeight;
    int m_width;
    int m_height;
    float m_aspect;
    std::int64_t m_estimatedBytes = -1;
    float m_lastValidRatio = 1.0f;
    int m_lastValidWidth;
    int m_lastValidHeight;
    int m_antiAlias;
    bool m_alphaChannel = false;
};
