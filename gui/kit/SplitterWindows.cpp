#include "gui/kit/SplitterWindows.h"

#include "core/ProductVersionInfo.h"
#include "gui/kit/FrameWindow.h"

#include <QEvent>
#include <QSplitter>

#include <algorithm>
#include <map>
#include <string>

namespace {

// Gives a splitter's panes their ideal sizes once the splitter has a size of its own (a splitter
// not yet laid out shares its space evenly whatever it was told); the last pane takes the rest.
class IdealSizes : public QObject {
public:
    explicit IdealSizes(QSplitter& splitter) : QObject(&splitter), m_splitter(splitter) {
        setObjectName(QStringLiteral("IdealSizes"));
        splitter.installEventFilter(this);
    }
    void Set(int index, int size) {
        m_sizes[index] = size;
        Apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_splitter && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            Apply();
            // Once shown, the user's drags rule.
            if (event->type() == QEvent::Show && m_splitter.width() > 0)
                m_splitter.removeEventFilter(this);
        }
        return false;
    }

private:
    void Apply() {
        const bool horizontal = m_splitter.orientation() == Qt::Horizontal;
        const int total = horizontal ? m_splitter.width() : m_splitter.height();
        const int count = static_cast<int>(m_splitter.count());
        if (total <= 0 || count == 0)
            return;
        QList<int> sizes;
        int used = 0;
        for (int i = 0; i < count - 1; ++i) {
            const auto found = m_sizes.find(i);
            sizes.push_back(found != m_sizes.end() ? found->second : 0);
            used += sizes.back() + m_splitter.handleWidth();
        }
        sizes.push_back(std::max(0, total - used));
        m_splitter.setSizes(sizes);
    }

    QSplitter& m_splitter;
    std::map<int, int> m_sizes;
};

} // namespace

int createWndInSplitter(QWidget* window, const char* className, int row, int column, QSplitter& splitter,
                        QSize size, std::source_location where) {
    if (window == nullptr)
        throw ExceptionDecl<1>(std::string("Failed to create window in splitter: ") + className +
                               "\n\n\nDetailed information:\n" + GetVersionText(VersionFormatBuild) + "\n" +
                               where.file_name() + "\nLine:  " + std::to_string(where.line()) +
                               "\nFunction:  createWndInSplitter");
    const int index = splitter.orientation() == Qt::Horizontal ? column : row;
    // Minimum 0: the window takes its ideal size whatever size it would ask for.
    QSizePolicy policy = window->sizePolicy();
    if (splitter.orientation() == Qt::Horizontal)
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
    else
        policy.setVerticalPolicy(QSizePolicy::Ignored);
    window->setSizePolicy(policy);
    window->setMinimumSize(0, 0);
    splitter.insertWidget(index, window);
    window->show();
    auto* ideal = splitter.findChild<IdealSizes*>(QStringLiteral("IdealSizes"), Qt::FindDirectChildrenOnly);
    if (ideal == nullptr)
        ideal = new IdealSizes(splitter);
    ideal->Set(index, splitter.orientation() == Qt::Horizontal ? size.width() : size.height());
    splitter.setStretchFactor(index, 0);
    // The last pane takes what remains.
    splitter.setStretchFactor(static_cast<int>(splitter.count()) - 1, 1);
    return 1;
}
