#pragma once
// The "Information" pane: it shows one view at a time, the one that belongs to the window the
// user worked in last (the description of a tree's selection, a file's preview, a project
// item). Its source table has ten rows, one per tree pane of the main window; each tree registers
// its source window and the provider of its view in its row, and the first row, in table order,
// whose source holds the focus decides. Views belong to their trees: the pane only hides and
// shows them. Desktop sources only (Qt).

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

// The rows of the information pane's source table, in the order the focus check walks them.
enum class InfoSource : int {
    Projects,
    Model,
    Components,
    Muscles,
    Kinematics,
    Segments,
    Forces,
    DataFiles,
    Operations,
    Files,
};
inline constexpr int InfoSourceCount = 10;
// The caption of the pane a row stands for ("Projects", ..., "Data Files", "Operations", "Files").
const char* InfoSourceCaption(InfoSource row);
// The row of a pane caption; none for any other text.
std::optional<InfoSource> InfoSourceOfCaption(std::string_view caption);

class InfoPane : public QWidget {
    Q_OBJECT
public:
    using Provider = std::function<std::shared_ptr<QWidget>()>;

    explicit InfoPane(QWidget* parent = nullptr);
    ~InfoPane() override;

    // Registers a row's source window (its pane, or the file tree itself for "Files") and the
    // provider of its view; a later registration of the row replaces the earlier one.
    void AddSource(InfoSource row, QWidget* source, Provider provider);
    // Registers the window in the row of the pane that holds it: the caption of the window
    // itself or of its nearest docking pane. False, and nothing registered, when no row has
    // that caption.
    bool AddSource(QWidget* source, Provider provider);
    // The row's source window; null while none is registered (or it went).
    QWidget* GetSource(InfoSource row) const;

    // Shows the view of the source's row; nothing for a window that is no row's source.
    void ShowFor(QWidget* source);
    // Follows the focus: true when it switched the view. Focus outside every source keeps the
    // view on show.
    bool TrackFocus();
    // Forgets the last focus and source, then follows the focus.
    bool Refresh();
    bool IsShowing(const QWidget* view) const { return view && m_shown.get() == view; }
    void ShowView(std::shared_ptr<QWidget> view);
    QWidget* GetShownView() const { return m_shown.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QPointer<QWidget> source;
        Provider provider;
    };
    std::array<Row, InfoSourceCount> m_rows;
    QPointer<QWidget> m_lastFocus;
    QPointer<QWidget> m_currentSource;
    std::shared_ptr<QWidget> m_shown;
};
