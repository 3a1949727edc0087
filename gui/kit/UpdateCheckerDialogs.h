#pragma once
// The two answers of the automatic update check: a newer version is available (OK shows the
// versions, "Remind me in 14 days", Cancel), and the server could not be reached (OK, "Try again
// in 14 days"). Each extra button ends its dialog with the result 1093; OK with 1, Cancel with 0.

#include <QDialog>

inline constexpr int UpdateCheckerLaterResult = 1093;

class CUpdateCheckerDialog : public QDialog {
    Q_OBJECT
public:
    explicit CUpdateCheckerDialog(QWidget* parent = nullptr);
};

class CUpdateCheckerFailureDialog : public QDialog {
    Q_OBJECT
public:
    explicit CUpdateCheckerFailureDialog(QWidget* parent = nullptr);
};
