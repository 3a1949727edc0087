#pragma once
// The "Information" pane: it shows one view at a time, the one that belongs to the window the
// user worked in last (the description of a tree's selection, a file's preview, a project
// item). Each source window is a row of its table with a provider of its view; the focus
// decides. Views belong to their trees: the pane only hides and shows them. Desktop sources
// only (Qt).

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class InfoPane : public QWidget {
    Q_OBJECT
public:
    using Provider = std::function<std::shared_ptr<QWidget>()>;

    explicit InfoPane(QWidget* parent = nullptr);
    ~InfoPane() override;

    // Adds a row: a source window and the provider of its view. The first row whose source
    // holds the focus wins.
    void AddSource(QWidget* source, Provider provider);

    // Shows the view of the source's row.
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
    std::vector<Row> m_rows;
    QPointer<QWidget> m_lastFocus;
    QPointer<QWidget> m_currentSource;
    std::shared_ptr<QWidget> m_shown;
};
