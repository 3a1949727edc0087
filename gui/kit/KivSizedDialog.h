#pragma once
// A dialog that takes its size and place as fractions of the main window, centred on it.

#include "gui/kit/KivDialog.h"

class KivSizedDialog : public KivDialog {
    Q_OBJECT
public:
    KivSizedDialog(std::string_view title, double widthFraction, double heightFraction,
                   QWidget* parent = nullptr);

    // Moves and sizes the dialog by its fractions of the main window.
    void PlaceOnMainWindow();

protected:
    void OnCreate() override;

private:
    double m_left;
    double m_top;
    double m_width;
    double m_height;
};
