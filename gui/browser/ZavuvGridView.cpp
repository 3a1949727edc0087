/*
 * Shows one folder or value as rows under a header and lets the user walk through the model.
 * FillRows builds the rows, with a "." row leading back up; activating another row opens its
 * object or edits its element. Column borders live in m_layout, which the measuring, painting and
 * mouse code share. The editable grid writes a typed text straight into a value outside the model,
 * but queues an edit of a model value for the engine's worker. The worker's answer returns to the
 * user-interface thread, and only then does the cell change.
 */
#include "gui/browser/ZavuvGridView.h"

#include "gui/browser/ZavuvGridEditors.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/kit/ZavuvGridViewData.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/AValueTextParser.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ADimensions.h"
#include "core/AUsrMsg.h"
#include "core/ScopedErrorTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>

// The definition stands in ZavuvGridRow.cpp; the signatures must agree or the program does not
// link.
const ANumberFormat* GridChartNumberStyle(KivlangApp* application);

namespace {

MemberSpec ViewDataSpec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

// Every row and the header take their colours from the palette; the light face is the blend of
// the button face with the light and dark edges.
QColor Blend(const QColor& a, const QColor& b) {
    // Each channel is the average, rounded down: 240 and 255 give 247.
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// The content sizes must fit the scrolling base's int.
int CheckedSize(std::int64_t size) {
    // Throwing keeps a huge grid from wrapping round to a wrong or negative scroll range.
    if (size < std::numeric_limits<int>::min() || size > std::numeric_limits<int>::max())
        throw std::overflow_error("ZavuvGridView: the grid's content size does not fit an int");
    return static_cast<int>(size);
}

// Where a model value stands: below the main folder or the global folder, by the names on the
// way down. The worker finds the value again by them, so an edit that reaches it after the model
// was closed finds nothing instead of a freed object.
struct EngineObjectPath {
    // The names run from the outermost member down to the value; the main or global folder itself
    // is not among them.
    bool global = false;
    std::vector<const ACollectedStr*> names;
};

// Climbs from the object through its owners until it meets one of the two folders. `path` is
// written only on success; an object owned elsewhere gives false.
bool FindEngineObjectPath(KivlangApp* application, const KivObject* object, EngineObjectPath& path) {
    if (application == nullptr || object == nullptr)
        return false;
    const KivObject* mainFolder = &application->GetMainFolder();
    const KivObject* globalFolder = application->GetGlobalFolder();
    std::vector<const ACollectedStr*> names;
    for (const KivObject* at = object; at != nullptr; at = at->GetOwner()) {
        if (at == mainFolder || at == globalFolder) {
            // Should both folders be the same object, it counts as the main folder.
            path.global = at == globalFolder && at != mainFolder;
            // The climb collected the names from the inside out, so they are reversed: a value c
            // in folder b is collected as c, b and stored as b, c.
            path.names.assign(names.rbegin(), names.rend());
            return true;
        }
        names.push_back(&at->GetName());
    }
    return false;
}

// The value at the path; null when it is no longer there. Worker thread.
KivValue* FindEngineValue(KivlangApp* application, const EngineObjectPath& path) {
    if (application == nullptr)
        return nullptr;
    KivObject* at = path.global ? application->GetGlobalFolder() : &application->GetMainFolder();
    for (const ACollectedStr* name : path.names) {
        if (at == nullptr)
            return nullptr;
        // Each name is looked up in the object found just before; when a lookup fails, the check
        // at the top of the next turn ends the walk.
        at = at->FindMemberByNameText(*name);
    }
    return KivValue::DynamicCast(at);
}

// The typed text as the value-text reader takes it: a text element in double quotes, its own
// ampersands and double quotes written as character references.
std::string ValueTextOfTyped(const std::string& typed, int elementType) {
    if (elementType != ADataString && elementType != ADataFile)
        return typed;
    // Going character by character keeps the inserted references from being escaped again. The
    // typed a"b&c becomes "a&#34;b&#38;c" with the outer quotes, and a reference typed by the user
    // stays the literal text it was.
    std::string text = "\"";
    for (const char c : typed) {
        if (c == '&')
            text += "&#38;";
        else if (c == '"')
            text += "&#34;";
        else
            text += c;
    }
    return text + "\"";
}

// Starts as refused. When RunSetValueOnWorker accepts an edit, the message is empty.
struct SetValueAnswer {
    bool accepted = false;
    std::string message;
};

// Reads the typed text into element `element` of a copy of the value's data and runs the
// engine's "Set Value" with that copy, keeping what the engine reports as refused. Worker thread.
SetValueAnswer RunSetValueOnWorker(KivlangApp* application, const EngineObjectPath& path, int element,
                                   const std::string& typed, const std::string& shownName) {
    SetValueAnswer answer;
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // The value is looked up anew by its names, because the model may have changed between the
    // user's edit and this call.
    KivValue* value = FindEngineValue(application, path);
    if (engine == nullptr || value == nullptr) {
        answer.message = shownName + " is no longer in the model: its value was not set.";
        return answer;
    }
    const AValueTextParser::Function parse = AValueTextParser::Get();
    std::unique_ptr<AData> data = value->NewDataCopy();
    // `element` was worked out on the user-interface thread, so its range is checked against the
    // data as it is now.
    if (parse == nullptr || data == nullptr || element < 0 || element >= data->GetCount()) {
        answer.message = shownName + " takes no value typed in the grid.";
        return answer;
    }
    // Stands before the parsing and the engine call, so that what either of them reports counts
    // against the edit.
    AUsrIO::ScopedErrorTexts errors;
    // Stays -1 when the text cannot be read or a message is thrown, and so counts as refused.
    int result = -1;
    try {
        std::unique_ptr<AData> typedElement = data->NewEmpty();
        // An empty size list makes a single element, so the text is read as one value and not as
        // an array.
        typedElement->SetDimensions(std::vector<std::int32_t>{});
        if (parse(ValueTextOfTyped(typed, data->GetElementType()), *value, *typedElement) != -1) {
            data->CopyElementFrom(*typedElement, element);
            // The operation gets the whole data, not the one element; the others keep the values
            // they had when the copy was taken.
            const AData* arguments[] = {data.get()};
            result = engine->RunObjectClassOperation(value, "Set Value", 1, arguments);
        }
    } catch (const AUsrIO::AUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message); // kept by `errors`
    }
    // Both are required: a result of 0 together with a reported error text still counts as
    // refused.
    answer.accepted = result == 0 && errors.Texts().empty();
    for (const std::string& text : errors.Texts())
        answer.message += text;
    // A refusal without any text gets a general one, so that the message box is not empty.
    if (!answer.accepted && answer.message.empty())
        answer.message = "'Set Value' on " + shownName + " was not run: the engine does not take it now.";
    return answer;
}

} // namespace

// The worker takes the functions posted to it newest first; each function of a grid's edits runs
// the oldest edit waiting here, so the edits reach the model in the order the user made them.
struct ZavuvSetValueQueue {
    // Guards `edits` only; it is not held while an edit runs.
    std::mutex lock;
    std::deque<std::function<void()>> edits;

    void RunOldest() {
        // The edit is moved out under the lock and run after its release, so the user-interface
        // thread can add further edits while the engine works. If edits A and B are waiting and
        // B's function comes first, it runs A, and A's function then runs B.
        std::function<void()> oldest;
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (edits.empty())
                return;
            oldest = std::move(edits.front());
            edits.pop_front();
        }
        oldest();
    }
};

namespace {

// Hands the answer to the user-interface thread when it goes, however the worker's work ended.
class SetValueReply {
public:
    // The answer starts as the failure text. Only a finished run replaces it, so an exception that
    // leaves the worker's function still delivers a refusal.
    SetValueReply(std::function<void(const SetValueAnswer&)> deliver, std::string failure)
        : m_deliver(std::move(deliver)) {
        answer.message = std::move(failure);
    }
    ~SetValueReply() {
        // Without an application object there is no event loop to deliver to, and the answer is
        // dropped.
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr)
            return;
        // Queued on the application object, the function runs later in that object's thread and
        // not on the worker, so it may touch widgets.
        QMetaObject::invokeMethod(
            application, [deliver = std::move(m_deliver), answer = std::move(answer)] { deliver(answer); },
            Qt::QueuedConnection);
    }
    // A copy would deliver the answer a second time.
    SetValueReply(const SetValueReply&) = delete;
    SetValueReply& operator=(const SetValueReply&) = delete;

    SetValueAnswer answer;

private:
    std::function<void(const SetValueAnswer&)> m_deliver;
};

} // namespace

ZavuvGridView::ZavuvGridView(QWidget* parent)
    : ZavuvGridViewAbstract(parent),
      m_viewData(std::make_unique<ZavuvGridViewData_1DScroll>(
          nullptr, ACollectedStr::Collect("ZavuvGridViewData_1DScroll"), ViewDataSpec())) {
    // The first entry is the left border of column 0. AddColumn appends one right border for each
    // column, so column c lies between entries c and c + 1.
    m_layout.push_back(TPositionDescriptor{});
    UpdateColors();
    // The font sets m_rowHeight, from which the header and the rows take their positions, so it
    // comes before any column or row is added.
    SetGridFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // While this is set, UpdateScrollSizes reports a canvas width of 0.
    m_noHorizontalScrolling = 1;
    setFocusPolicy(Qt::StrongFocus);
    // With tracking on, moves arrive without a pressed button; mouseMoveEvent needs them to find
    // the border under the pointer before a press.
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
}

ZavuvGridView::~ZavuvGridView() {
    m_rows.clear();
    m_header.reset();
}

int ZavuvGridView::RowHeightForPixelSize(int pixelSize) {
    // 16 pixels give 22.4 and so a row height of 22; the sign of the size does not matter.
    return static_cast<int>(std::trunc(std::abs(pixelSize) * 1.4));
}

void ZavuvGridView::SetGridFont(const QFont& font) {
    m_font = font;
    m_metrics = QFontMetrics(font);
    // The remembered widths were measured with the old font.
    m_textWidths.clear();
    // A font whose size was set in points has no pixel size of its own (Qt returns -1), so the
    // resolved font is asked instead.
    const int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    // At least 1, because RowAtY divides by the row height.
    m_rowHeight = std::max(1, RowHeightForPixelSize(pixelSize));
    if (m_header != nullptr)
        m_header->bottom = m_rowHeight;
}

int ZavuvGridView::TextWidth(const QString& text) const {
    // Values that change at every step give new texts: what was remembered goes once it is many.
    constexpr qsizetype kRemembered = 4096;
    if (const auto known = m_textWidths.constFind(text); known != m_textWidths.cend())
        return *known;
    // The whole store is emptied instead of dropping single texts; those still in use are simply
    // measured again.
    if (m_textWidths.size() >= kRemembered)
        m_textWidths.clear();
    const int width = m_metrics.horizontalAdvance(text);
    m_textWidths.insert(text, width);
    return width;
}

// Keeps the colours for PaintCell, so they must be read again when the palette changes, as event()
// does.
void ZavuvGridView::UpdateColors() {
    const QPalette colours = palette();
    m_windowColor = colours.color(QPalette::Base);
    m_lightFaceColor = Blend(colours.color(QPalette::Button), colours.color(QPalette::Light));
    m_selectionColor = colours.color(QPalette::Highlight);
    m_selectionTextColor = colours.color(QPalette::HighlightedText);
    m_textColor = colours.color(QPalette::Text);
    m_headerColor = colours.color(QPalette::Button);
}

QRect ZavuvGridView::GetVisibleCanvasRect() const {
    // Scrolled down by 200 with a viewport 100 high, this covers the canvas rows 200 to 299.
    // PaintCell compares its rectangle with it to skip hidden cells.
    return QRect(GetScrollPosition(), viewport()->size());
}

KivObject* ZavuvGridView::GetRootObject() {
    KivlangApp* application = m_application;
    return application != nullptr ? &application->GetMainFolder() : nullptr;
}

// An index past the end gives null, so a current row that outlived its rows can be passed without
// a check.
ZavuvGridRow* ZavuvGridView::GetRow(std::uint64_t index) const {
    return index < m_rows.size() ? m_rows[index].get() : nullptr;
}

std::string ZavuvGridView::GetCurrentCellText(int column) const {
    ZavuvGridRow* row = GetRow(m_currentRow);
    ZavuvGridCell* cell = row != nullptr && column >= 0 ? row->GetCell(column) : nullptr;
    // This is the text as last set or refreshed; a callback cell is not asked again here.
    return cell != nullptr ? cell->text : std::string();
}

void ZavuvGridView::AddColumn(const std::string& title, TPositionDescriptor record, int alignment) {
    if (m_header == nullptr)
        m_header = std::make_unique<ZavuvGridRow>(nullptr, 0, 0, m_rowHeight, 2, 0);
    ZavuvGridCell& cell = m_header->AddTextCell(m_columnCount, title.c_str(), {}, alignment);
    cell.framed = 1;
    // For kinds 1 and 2 the caller's weight is a width in pixels. After a border at 100, a weight
    // of 80 puts the new one at 180, and the entry then takes over the previous border's weight.
    // RecalcColumnLayout later places these borders by `pixels`.
    if (record.kind == 1 || record.kind == 2) {
        const TPositionDescriptor& previous = m_layout.back();
        record.position = static_cast<std::int32_t>(previous.position + record.weight);
        record.weight = previous.weight;
    }
    m_layout.push_back(record);
    ++m_columnCount;
}

// Only adds columns: a smaller n than before leaves the extra ones standing. A negative
// m_firstNumberedColumn means that the grid has no numbered columns.
void ZavuvGridView::AddNumberedColumns(int n) {
    if (m_firstNumberedColumn < 0)
        return;
    while (m_columnCount - m_firstNumberedColumn < n) {
        TPositionDescriptor record;
        record.kind = 3;
        // Titles count from 0 whatever the column's own number: with the first numbered column at
        // 2 and n = 3, columns 2, 3 and 4 are titled 0, 1 and 2.
        AddColumn(std::to_string(m_columnCount - m_firstNumberedColumn), record, 1);
    }
}

ZavuvFolderGridRow& ZavuvGridView::AddFolderRow(KivObject* object, int type, int tag) {
    const std::uint64_t index = m_rows.size();
    // The header takes the first row height of the canvas, hence index + 1: with a height of 22,
    // row 0 spans 22 to 44.
    const int top = static_cast<int>(index + 1) * m_rowHeight;
    m_rows.push_back(std::make_unique<ZavuvFolderGridRow>(object, index, top, top + m_rowHeight, type, tag));
    return static_cast<ZavuvFolderGridRow&>(*m_rows.back());
}

// The row keeps its own copy of the path, so FillRows can go on changing the vector it passes.
ZavuvValueGridRow& ZavuvGridView::AddValueRow(KivValue* value, const std::vector<int>& path) {
    const std::uint64_t index = m_rows.size();
    const int top = static_cast<int>(index + 1) * m_rowHeight;
    m_rows.push_back(std::make_unique<ZavuvValueGridRow>(value, path, index, top, top + m_rowHeight, 0));
    return static_cast<ZavuvValueGridRow&>(*m_rows.back());
}

void ZavuvGridView::ClearRows() {
    m_rows.clear();
}

void ZavuvGridView::RecalcColumnLayout() {
    const int width = viewport()->width();
    // Measuring comes first, so that the auto-fit widths are current when the borders are placed.
    PaintHeader(nullptr, true);
    PaintRows(nullptr, true);
    // Runs from left to right, since kinds 1, 2 and 3 build on the border just placed before them.
    for (std::size_t i = 1; i < m_layout.size(); ++i) {
        TPositionDescriptor& record = m_layout[i];
        switch (record.kind) {
        case 0:
            // The weight is a share of the viewport's width: 0.5 of 300 puts the border at 150.
            record.position = static_cast<std::int32_t>(std::round(width * record.weight));
            break;
        case 1:
        case 2:
            record.position = m_layout[i - 1].position + record.pixels;
            break;
        case 3:
            record.position = m_layout[i - 1].position + GetSharedColumnWidth();
            break;
        default:
            break;
        }
    }
}

void ZavuvGridView::PaintRows(QPainter* painter, bool measuring) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        ZavuvGridRow& row = *m_rows[i];
        const bool selected = i == m_currentRow && m_selectionDisabled == 0;
        for (auto& cell : row.GetCells()) {
            int wanted = 0, bottom = 0;
            cell->PaintCell(*this, painter, m_hasFocus != 0, selected, i, row.type, measuring, wanted,
                            bottom);
            // The right border's entry holds the column's width. An auto-fit width only grows
            // here, during painting as well as measuring; the borders themselves move at the next
            // RecalcColumnLayout.
            const std::size_t j = static_cast<std::size_t>(cell->column) + 1;
            if (j < m_layout.size() && m_layout[j].kind == 2 && m_layout[j].pixels < wanted)
                m_layout[j].pixels = wanted;
        }
    }
}

void ZavuvGridView::PaintHeader(QPainter* painter, bool measuring) {
    if (m_header == nullptr)
        return;
    for (auto& cell : m_header->GetCells()) {
        int wanted = 0, bottom = 0;
        // The header is painted as neither focused nor selected, whatever the state of the rows.
        cell->PaintCell(*this, painter, false, false, 0, m_header->type, measuring, wanted, bottom);
        const std::size_t j = static_cast<std::size_t>(cell->column) + 1;
        if (j < m_layout.size() && m_layout[j].kind == 2 && m_layout[j].pixels < wanted)
            m_layout[j].pixels = wanted;
    }
}

void ZavuvGridView::PaintCanvas(QPainter& painter) {
    // The rows go first: the lower line of the header's frame falls on the first pixel line of row
    // 0, whose background would otherwise cover it.
    PaintRows(&painter, false);
    PaintHeader(&painter, false);
}

void ZavuvGridView::UpdateScrollSizes() {
    const std::int64_t n = static_cast<std::int64_t>(m_rows.size());
    const std::int64_t h = m_rowHeight;
    const std::int64_t client = viewport()->height();
    // With rows 20 high and a viewport of 100, four rows and the header just fit and the canvas
    // stays at 100; a fifth row makes it 6 * 20 = 120 and so scrollable.
    const std::int64_t height = n * h < client ? client : (n + 1) * h;
    std::int64_t width = 0;
    if (m_noHorizontalScrolling == 0) {
        const TPositionDescriptor& last = m_layout.back();
        width = static_cast<std::int64_t>(last.weight * viewport()->width()) + last.position;
    }
    SetCanvasSize(CheckedSize(width), CheckedSize(height));
}

std::int64_t ZavuvGridView::GetPreferredHeight() const {
    // One row more than m_rows holds, for the header. The scroll bar's height is added only when
    // there is something to scroll sideways.
    std::int64_t height = static_cast<std::int64_t>(m_rows.size() + 1) * m_rowHeight;
    const QScrollBar* bar = horizontalScrollBar();
    if (GetPageSize().width() > 0 && bar->maximum() > 0)
        height += bar->sizeHint().height();
    return height;
}

void ZavuvGridView::RememberShownObject(KivObject* object, const std::vector<int>& path) {
    m_viewData->RememberShownObject(object, path);
}

void ZavuvGridView::FillRows(KivObject* root, KivObject* object, const std::vector<int>& path) {
    // Kept to restore the selection once the new rows stand.
    const std::uint64_t previous = m_currentRow;
    m_currentRow = 0;
    EndEdit();
    ClearRows();
    m_root = root;
    m_object = object;
    m_folder = object != nullptr && object->IsKindOfFolder() ? static_cast<KivFolder*>(object) : nullptr;
    m_value = KivValue::DynamicCast(object);
    // The "." row stands for the shown object itself, and activating it leads one level up. The
    // root has no such row, as there is nothing above it to show.
    m_selfRowShown = m_noSelfRow == 0 && object != root ? 1 : 0;
    if (root != nullptr && object != nullptr) {
        if (m_selfRowShown != 0) {
            ZavuvGridRow* self = nullptr;
            if (m_value != nullptr)
                self = &AddValueRow(m_value, path);
            else if (m_folder != nullptr)
                self = &AddFolderRow(object, 0, -1);
            else if (object->IsReference() && object->GetLinkedTarget() != nullptr)
                self = &AddFolderRow(object->GetLinkedTarget(), 0, -1);
            else
                // A reference without a target, or any other object: a plain row of its own.
                self = &AddFolderRow(object, 0, -1);
            self->AddTextCell(0, ".");
            for (int column = 1; column < m_columnCount; ++column)
                self->AddTextCell(column, "");
        }
        const AData* data = m_value != nullptr ? m_value->GetData() : nullptr;
        // Elements are listed only for data with fixed dimensions; a value without data or with
        // open dimensions shows at most its own row.
        if (data != nullptr && data->GetDimensions()->IsFixed()) {
            if (data->GetRank() == 0) {
                AddElementRow(m_value, path);
            } else if (static_cast<int>(path.size()) < data->GetRank()) {
                // A path shorter than the rank lists the next dimension: sizes {2, 3} with path
                // {1} give the rows {1, 0}, {1, 1} and {1, 2}.
                std::vector<int> extended = path;
                extended.push_back(0);
                const int size = data->GetSize(static_cast<int>(path.size()));
                for (int i = 0; i < size; ++i) {
                    extended.back() = i;
                    AddElementRow(m_value, extended);
                }
            } else {
                // The path already picks one element, which gets a single row.
                AddElementRow(m_value, path);
            }
        } else if (m_folder != nullptr) {
            // Null members get no row, so a row's position need not match the member's place in
            // the folder.
            for (KivObject* member : m_folder->GetMembers())
                if (member != nullptr)
                    AddMemberRow(member);
        }
    }
    UpdateScrollSizes();
    if (m_selectionDisabled == 0) {
        const std::uint64_t count = m_rows.size();
        // Keeps the old position, or steps back one when the last row has gone: with row 5
        // selected, five new rows select row 4, three select row 0. Unsigned wrapping at previous
        // = 0 in an empty grid also ends at 0.
        m_currentRow = previous < count ? previous : (previous - 1 < count ? previous - 1 : 0);
    }
}

// Given an object, shows it whole and remembers it. Null asks the view data for the remembered
// object and path, which is how a refresh finds its place again.
void ZavuvGridView::ShowObject(KivObject* object) {
    std::vector<int> path;
    if (object != nullptr)
        RememberShownObject(object, path);
    else
        m_viewData->RecallShownObject(object, path);
    FillRows(GetRootObject(), object, path);
    viewport()->update();
}

void ZavuvGridView::SaveViewState() {
    std::vector<int> path;
    // The grid has no path member of its own; while the "." row is shown, row 0 carries the path
    // of the sub-array on show.
    if (m_value != nullptr && !m_rows.empty())
        m_rows[0]->GetIndexPath(path);
    RememberShownObject(m_object, path);
}

bool ZavuvGridView::IsScalarValue(const KivValue* value) {
    const AData* data = value != nullptr ? value->GetData() : nullptr;
    return data != nullptr && data->GetDimensions()->IsFixed() && data->GetRank() == 0;
}

// The "." row goes one level up, a row for a single element opens an editor, and a folder or a
// value with several elements becomes the shown object.
void ZavuvGridView::ActivateSelectedRow() {
    if (m_selectionDisabled != 0 || m_currentRow >= m_rows.size())
        return;
    const std::uint64_t r = m_currentRow;
    if (m_selfRowShown != 0 && r == 0) {
        std::vector<int> path;
        m_rows[0]->GetIndexPath(path);
        // Object and path are read before FillRows, which destroys the rows they come from.
        KivObject* object = m_rows[0]->object;
        const std::vector<int> oldPath = path;
        KivObject* target = object;
        // A whole object leads to its owner; a sub-array leads to the same value with one index
        // less.
        if (path.empty())
            target = object != nullptr ? object->GetOwner() : nullptr;
        else
            path.pop_back();
        // Remembered so that the row of the object just left can be selected in its folder.
        KivObject* left = m_object;
        FillRows(m_root, target, path);
        RememberShownObject(target, path);
        if (target != nullptr && target->IsKindOfFolder()) {
            for (std::size_t i = 0; i < m_rows.size(); ++i)
                if (m_rows[i]->object == left) {
                    SelectRow(i);
                    break;
                }
        } else if (KivValue::DynamicCast(target) != nullptr && !oldPath.empty()) {
            // One is added for the "." row: going up from {1, 2} to {1} selects row 3, the row of
            // index 2.
            SelectRow(static_cast<std::uint64_t>(oldPath.back()) + 1);
        }
    } else {
        KivObject* object = m_rows[r]->object;
        KivValue* value = KivValue::DynamicCast(object);
        std::vector<int> path;
        if (m_value != nullptr)
            m_rows[r]->GetIndexPath(path);
        const AData* shownData = m_value != nullptr ? m_value->GetData() : nullptr;
        const AData* data = value != nullptr ? value->GetData() : nullptr;
        // A path as long as the rank names one element, which can be edited as a scalar can.
        if (IsScalarValue(value) ||
            (shownData != nullptr && static_cast<int>(path.size()) == shownData->GetRank())) {
            BeginEdit(value);
        } else if ((value == nullptr || (data != nullptr && data->GetDimensions()->IsFixed())) &&
                   object != nullptr && (object->IsKindOfFolder() || object->IsKindOfValue())) {
            // Selecting row 0 first makes FillRows restore position 0, so the newly opened object
            // starts at its top.
            SelectRow(0);
            FillRows(m_root, object, path);
            RememberShownObject(object, path);
        }
    }
    viewport()->update();
}

// An index past the end leaves the selection as it is.
void ZavuvGridView::SelectRow(std::uint64_t index) {
    if (m_selectionDisabled == 0 && index < m_rows.size())
        m_currentRow = index;
    viewport()->update();
}

KivObject* ZavuvGridView::GetSelectedRowObject() const {
    if (m_selectionDisabled != 0 || m_currentRow >= m_rows.size())
        return nullptr;
    return m_rows[m_currentRow]->object;
}

// Takes the index without a range check, unlike SelectRow; GetRow and GetSelectedRowObject answer
// null for one past the end.
void ZavuvGridView::SetSelectedRowIndex(std::uint64_t index) {
    if (m_selectionDisabled != 0)
        return;
    m_currentRow = index;
    viewport()->update();
}

void ZavuvGridView::MoveSelection(std::int64_t delta) {
    if (m_selectionDisabled != 0)
        return;
    std::uint64_t target = NoRow;
    if (!m_rows.empty()) {
        const std::int64_t last = static_cast<std::int64_t>(m_rows.size()) - 1;
        // Without a selection the move counts from row 0. The result is held within the rows: from
        // row 8 of ten, a page of 5 ends at row 9. An empty grid gives NoRow.
        const std::int64_t current = m_currentRow == NoRow ? 0 : static_cast<std::int64_t>(m_currentRow);
        target = static_cast<std::uint64_t>(std::clamp(current + delta, std::int64_t{0}, last));
    }
    if (target == m_currentRow)
        return;
    m_currentRow = target;
    viewport()->update();
    SelectRow(target);
}

// The text is taken as UTF-8. False means that there is no clipboard.
bool ZavuvGridView::CopyTextToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    return true;
}

void ZavuvGridView::CopyCell() {
    if (m_valueColumn == -1)
        return;
    CopyTextToClipboard(GetCurrentCellText(m_valueColumn));
}

void ZavuvGridView::OnUpdate(const void*, std::int64_t hint, void* object) {
    // A worker's notice that a load begins or ends is handled like a requested load: the grid is
    // filled anew.
    if (hint == HintWorkerNotify && (GetWorkerNotifyType(hint, object) &
                                     (WorkerNotification::LoadBegin | WorkerNotification::LoadEnd)) != 0)
        hint = HintModelLoadRequested;
    switch (hint) {
    case HintValuesChanged:
    case HintModelLoadRequested:
    case HintApplicationStateRestored:
        // The rows point at model objects, so they are rebuilt from the remembered object and path
        // instead of being kept.
        ShowObject(nullptr);
        UpdateScrollSizes();
        viewport()->update();
        SaveViewState();
        break;
    case HintModelLoadAboutToBeRequested:
        // Saved while the shown object and its rows still exist. Afterwards the rows and all
        // object pointers are dropped, so that no paint or key reaches an object of the model that
        // is going.
        SaveViewState();
        m_currentRow = 0;
        EndEdit();
        ClearRows();
        m_root = nullptr;
        m_object = nullptr;
        m_folder = nullptr;
        m_value = nullptr;
        m_selfRowShown = 0;
        viewport()->update();
        break;
    case 220:
        SaveViewState();
        break;
    default:
        break;
    }
}

// Gives the x of layout entry i, the right border of column i - 1, in viewport coordinates. A kind
// 0 position already contains its share of the width; for the others that share is added here.
int ZavuvGridView::BorderX(int i) const {
    const TPositionDescriptor& record = m_layout[static_cast<std::size_t>(i)];
    const int scroll = GetScrollPosition().x();
    if (record.kind == 0)
        return record.position - scroll;
    return static_cast<int>(viewport()->width() * record.weight) + record.position - scroll;
}

std::int64_t ZavuvGridView::RowAtY(int y) const {
    // With rows 22 high and no scrolling, y = 10 lies in the header and gives -1, y = 50 gives 50
    // / 22 - 1 = 1. The result can lie past the last row, which SelectRow ignores.
    return (static_cast<std::int64_t>(y) + GetScrollPosition().y()) / m_rowHeight - 1;
}

void ZavuvGridView::resizeEvent(QResizeEvent* event) {
    ZavuvGridViewAbstract::resizeEvent(event);
    UpdateScrollSizes();
    // Weighted borders are shares of the viewport's width, so each resize has to place them again.
    RecalcColumnLayout();
}

void ZavuvGridView::focusInEvent(QFocusEvent* event) {
    m_hasFocus = 1;
    // The selected row is coloured differently with and without the focus.
    viewport()->update();
    ZavuvGridViewAbstract::focusInEvent(event);
}

void ZavuvGridView::focusOutEvent(QFocusEvent* event) {
    // Losing the focus also ends a border drag, since the release may then go elsewhere.
    m_resizing = 0;
    m_borderUnderMouse = -1;
    m_hasFocus = 0;
    viewport()->update();
    ZavuvGridViewAbstract::focusOutEvent(event);
}

void ZavuvGridView::mousePressEvent(QMouseEvent* event) {
    // Comes before the selection changes: SetCellText writes to the current row, so the open edit
    // must be committed while that is still the edited one.
    EndEdit();
    const QPoint point = event->position().toPoint();
    // Set by the preceding mouse moves. A press on a border starts a drag and leaves the selection
    // alone.
    if (m_borderUnderMouse >= 0) {
        m_resizing = 1;
        if (event->button() == Qt::LeftButton) {
            // Kept from the moment of the press, as the borders move during the drag.
            m_pressLeftBorder = BorderX(m_borderUnderMouse - 1);
            m_pressBorder = BorderX(m_borderUnderMouse);
            m_pressScrollX = GetScrollPosition().x();
            m_pressScrollY = GetScrollPosition().y();
        }
        event->accept();
        return;
    }
    const std::int64_t row = RowAtY(point.y());
    if (row >= 0)
        SelectRow(static_cast<std::uint64_t>(row));
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    event->accept();
}

void ZavuvGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt's double click stands for the second press: it selects the row under the pointer first.
    const std::int64_t row = RowAtY(event->position().toPoint().y());
    if (row >= 0)
        SelectRow(static_cast<std::uint64_t>(row));
    // A double click on the header activates nothing.
    if (event->position().y() > m_rowHeight)
        ActivateSelectedRow();
    event->accept();
}

void ZavuvGridView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int x = point.x();
    const int width = viewport()->width();
    int found = -1;
    // A border is caught within 2 pixels, and only at header height. The outermost left and right
    // borders are not offered.
    if (point.y() <= m_rowHeight)
        for (int i = 1; i < m_columnCount; ++i)
            if (std::abs(x - BorderX(i)) <= 2) {
                found = i;
                break;
            }
    // During a drag the border is kept when the pointer leaves it or the header.
    if (found >= 0)
        m_borderUnderMouse = found;
    else if (m_resizing == 0)
        m_borderUnderMouse = -1;
    viewport()->setCursor(m_borderUnderMouse >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
    const int b = m_borderUnderMouse;
    if (b >= 0 && m_resizing != 0 && width > 0) {
        // Leaves at least 10 pixels to the columns on both sides. A border without a right
        // neighbour has no upper limit.
        const int low = BorderX(b - 1) + 10;
        const int high = b + 1 < static_cast<int>(m_layout.size()) ? BorderX(b + 1) - 10 : x + 1;
        if (x > low && x < high) {
            TPositionDescriptor& record = m_layout[static_cast<std::size_t>(b)];
            // Dragging an auto-fit column fixes its width; from then on longer texts no longer
            // widen it.
            if (record.kind == 2)
                record.kind = 1;
            if (record.kind == 0) {
                const double last = m_layout.back().weight;
                // Copied, because the first turn of the loop overwrites this very weight.
                const double moved = record.weight;
                const double xw = static_cast<double>(x) / width;
                // Equal weights would divide by zero.
                if (last != moved) {
                    for (int k = b; k < m_columnCount; ++k) {
                        double& weight = m_layout[static_cast<std::size_t>(k)].weight;
                        // Spreads the borders right of the dragged one evenly, with the last
                        // staying put. With weights 0.5, 0.75 and 1 and a drag to 0.6, 0.5 becomes
                        // 1 - 0.5 * 0.4 / 0.5 = 0.6 and 0.75 becomes 0.8.
                        weight = last - (last - weight) * (last - xw) / (last - moved);
                    }
                }
                RecalcColumnLayout();
            } else if (record.kind == 1) {
                // Changes the width by the pointer's distance from the border: a border at 100 and
                // a pointer at 110 add 10 pixels.
                record.pixels += x - (record.position - GetScrollPosition().x());
                RecalcColumnLayout();
                UpdateScrollSizes();
            } else if (record.kind == 3) {
                // The width applies to all columns of kind 3, so their left borders move too;
                // measuring from the left border stored at the press keeps the drag steady.
                m_sharedColumnWidth =
                    std::max(MinSharedWidth, x + m_pressScrollX - m_pressLeftBorder - m_pressScrollX);
                RecalcColumnLayout();
                UpdateScrollSizes();
            }
            viewport()->update();
        }
        // Called for each move of a drag, even when the limits above held the border in place.
        OnColumnsResized();
    }
    event->accept();
}

void ZavuvGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_resizing != 0) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_resizing = 0;
        m_borderUnderMouse = -1;
    }
    event->accept();
}

void ZavuvGridView::keyPressEvent(QKeyEvent* event) {
    // Control with another key falls through to the keys below, so Control and Home act like Home.
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        switch (event->key()) {
        case Qt::Key_C:
            CopyCell();
            return;
        case Qt::Key_V:
            PasteCell();
            return;
        case Qt::Key_X:
            CutCell();
            return;
        default:
            break;
        }
    }
    // The whole rows that fit in the viewport: 200 pixels with rows 22 high make a page of 9.
    const std::int64_t page = m_rowHeight > 0 ? viewport()->height() / m_rowHeight : 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ActivateSelectedRow();
        break;
    case Qt::Key_PageUp:
        MoveSelection(-page);
        break;
    case Qt::Key_PageDown:
        MoveSelection(page);
        break;
    case Qt::Key_End:
        // In an empty grid the subtraction wraps to a huge index, which SelectRow ignores.
        SelectRow(m_rows.size() - 1);
        break;
    case Qt::Key_Home:
        SelectRow(0);
        break;
    case Qt::Key_Up:
        MoveSelection(-1);
        break;
    case Qt::Key_Down:
        MoveSelection(1);
        break;
    default:
        ZavuvGridViewAbstract::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool ZavuvGridView::event(QEvent* event) {
    // The new colours are taken before the base class handles the change.
    if (event->type() == QEvent::PaletteChange)
        UpdateColors();
    return ZavuvGridViewAbstract::event(event);
}

void ZavuvGridView::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenu(event->globalPos());
    event->accept();
}

void ZavuvGridView::ShowContextMenu(const QPoint& globalPoint) {
    if (m_valueColumn == -1 || m_rows.empty())
        return;
    // Copy is offered only when the value cell of the current row has a text.
    const bool selected = !GetCurrentCellText(m_valueColumn).empty();
    ShowEditContextMenu(globalPoint, 0, true, false, selected, [this](int id) {
        if (id == 769)
            CopyCell();
    });
}

// ---------------------------------------------------------------------------------------------

ZavuvEditGridView::ZavuvEditGridView(QWidget* parent)
    : ZavuvGridView(parent), m_cellEdit(std::make_unique<CCellEdit>()),
      m_enumEdit(std::make_unique<CEnumListEdit>()), m_setValues(std::make_shared<ZavuvSetValueQueue>()) {}

ZavuvEditGridView::~ZavuvEditGridView() {
    // Cleared before the editors go, so that a write set off by their closing cannot call back
    // into the owner.
    m_editCallback = nullptr;
    m_cellEdit.reset();
    m_enumEdit.reset();
}

void ZavuvEditGridView::AddColumn(const std::string& title, TPositionDescriptor record,
                                  std::function<void()> editCallback) {
    ZavuvGridView::AddColumn(title, record, 0);
    if (editCallback) {
        // The column given a callback becomes the one for editing, copying and pasting; a later
        // one replaces it. The base call has already counted the column, hence the minus one.
        m_editColumn = m_columnCount - 1;
        m_valueColumn = m_editColumn;
        m_editCallback = std::move(editCallback);
    }
}

QRect ZavuvEditGridView::GetEditCellRect() const {
    if (m_editColumn < 0 || static_cast<std::size_t>(m_editColumn + 1) >= m_layout.size())
        return {};
    const int left = m_layout[static_cast<std::size_t>(m_editColumn)].position;
    const int right = m_layout[static_cast<std::size_t>(m_editColumn) + 1].position;
    // The row's canvas position less the vertical scroll: row 2 with a height of 22, scrolled by
    // 22, has its top at 66 - 22 = 44.
    const int top = static_cast<int>(m_currentRow + 1) * m_rowHeight - GetScrollPosition().y();
    return QRect(QPoint(left, top), QPoint(right - 1, top + m_rowHeight - 1));
}

void ZavuvEditGridView::BeginEdit(KivValue* value) {
    if (value == nullptr || m_editColumn < 0)
        return;
    ZavuvGridRow* row = GetRow(m_currentRow);
    if (row == nullptr)
        return;
    const QRect rectangle = GetEditCellRect();
    const AData* data = value->GetData();
    // Values of this element type get the list of state names, all others the text field.
    if (data != nullptr && data->GetElementType() == 2)
        m_enumEdit->Open(rectangle, *this, *row, *value);
    else
        m_cellEdit->Open(rectangle, *this, *row, m_editColumn);
}

// Commits instead of cancelling, so a text typed so far is not lost when the grid itself ends the
// edit.
void ZavuvEditGridView::EndEdit() {
    if (m_cellEdit->IsOpen())
        m_cellEdit->Commit();
    if (m_enumEdit->IsOpen())
        m_enumEdit->Commit();
}

// True for whatever lies below the main or global folder; SetCellText leaves changing such values
// to the engine's worker.
bool ZavuvEditGridView::IsEngineObject(const KivObject* object) const {
    EngineObjectPath path;
    return FindEngineObjectPath(GetApplication(), object, path);
}

void ZavuvEditGridView::SetCellText(const std::string& text) {
    ZavuvGridRow* row = GetRow(m_currentRow);
    KivValue* value = row != nullptr ? KivValue::DynamicCast(row->object) : nullptr;
    if (value == nullptr)
        return;
    // Read from the row's path, so in an array only the element of the current row is written.
    const int element = row->GetFlatIndex();
    if (IsEngineObject(value)) {
        // Returns before the edit has run; the cell keeps its old text until FinishSetValue brings
        // the answer.
        SetValueThroughEngine(*row, *value, element, text);
        return;
    }
    // 0 means that the text was not taken; value and cell then stay as they are.
    if (value->AssignFromText(text, element, 3) == 0)
        return;
    // The owner's updates run before the cell is refreshed and the callback called, so both see
    // their results.
    if (KivFolder* owner = value->GetOwner())
        owner->RunMemberUpdates(value->GetMemberSpec().GetEvalMoment());
    ShowWrittenElement(row, *value, element);
}

void ZavuvEditGridView::ShowWrittenElement(ZavuvGridRow* row, KivValue& value, int element) {
    std::string shown;
    // The text is read back from the data, so the cell shows the value as it was stored and in the
    // application's number format, not as it was typed.
    if (const AData* data = value.GetData())
        data->ElementToText(shown, element, GridChartNumberStyle(GetApplication()), false);
    if (row != nullptr && m_editColumn >= 0)
        if (ZavuvGridCell* cell = row->GetCell(m_editColumn))
            cell->text = shown;
    if (m_editCallback)
        m_editCallback();
    viewport()->update();
}

void ZavuvEditGridView::SetValueThroughEngine(ZavuvGridRow& row, KivValue& value, int element,
                                              const std::string& text) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    const std::string shownName = KivObject::GetCompleteName(&value);
    EngineObjectPath path;
    if (engine == nullptr || !FindEngineObjectPath(GetApplication(), &value, path)) {
        ShowMessageBox(shownName + " was not set: Kivano runs no engine.", {}, MessageBoxIcon::Error);
        return;
    }
    std::vector<int> indexPath;
    row.GetIndexPath(indexPath);
    // Counts the edits still waiting for an answer; FinishSetValue takes one off.
    ++m_pendingSetValues;
    // The grid can be closed before the answer comes; the pointer is then null and the answer is
    // dropped.
    const QPointer<ZavuvEditGridView> grid(this);
    // Serves only to recognise the row later: FinishSetValue does not follow it unless a row on
    // show still has this object.
    KivValue* edited = &value;
    const std::uint64_t rowIndex = row.index;
    auto deliver = [grid, edited, indexPath, rowIndex, element](const SetValueAnswer& answer) {
        if (!grid.isNull())
            grid->FinishSetValue(edited, indexPath, rowIndex, element, answer.accepted, answer.message);
    };
    {
        // The edit is queued before its function is posted, so the worker finds it there. The
        // block ends the lock before the post.
        const std::lock_guard<std::mutex> guard(m_setValues->lock);
        m_setValues->edits.push_back(
            [application = GetApplication(), path, element, text, shownName, deliver] {
                // Made before the work starts, so its destructor reports back however the work
                // ends.
                SetValueReply reply(deliver, shownName + " was not set: the engine stopped the edit.");
                reply.answer = RunSetValueOnWorker(application, path, element, text, shownName);
            });
    }
    // The function holds the queue and not the grid, so edits already queued still run after the
    // grid has gone.
    engine->PostFunction([queue = m_setValues] { queue->RunOldest(); }, 0);
}

void ZavuvEditGridView::FinishSetValue(KivValue* value, const std::vector<int>& path, std::uint64_t rowIndex,
                                       int element, bool accepted, const std::string& message) {
    // Taken off before anything else, so a refused edit is counted as answered too.
    --m_pendingSetValues;
    if (!accepted) {
        // A refused edit leaves the cell's old text standing, as nothing was written to it
        // meanwhile.
        ShowMessageBox(message, {}, MessageBoxIcon::Error);
        return;
    }
    // The row still on show for the value's element gets the new text; the grid may have moved
    // on meanwhile (or dropped the model), and then only the callback runs.
    ZavuvGridRow* row = GetRow(rowIndex);
    std::vector<int> rowPath;
    if (row != nullptr)
        row->GetIndexPath(rowPath);
    // Position, object and path must all match; a row at the same position may by now show
    // something else.
    const bool shown = row != nullptr && row->object == value && rowPath == path;
    if (shown) {
        ShowWrittenElement(row, *value, element);
        return;
    }
    if (m_editCallback)
        m_editCallback();
    viewport()->update();
}

void ZavuvEditGridView::CutCell() {
    // Copied first, since the write that follows replaces the text.
    CopyCell();
    if (m_valueColumn != -1)
        SetCellText(std::string());
}

void ZavuvEditGridView::PasteCell() {
    if (m_valueColumn == -1)
        return;
    std::string text;
    if (GetClipboardText(text))
        SetCellText(text);
}

// False means only that there is no clipboard; `text` is then left unchanged.
bool ZavuvEditGridView::GetClipboardText(std::string& text) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    text = clipboard->text().toStdString();
    return true;
}

void ZavuvEditGridView::resizeEvent(QResizeEvent* event) {
    // The open editor lies over the cell's old rectangle, so it is committed before the columns
    // move.
    EndEdit();
    ZavuvGridView::resizeEvent(event);
}

void ZavuvEditGridView::ShowContextMenu(const QPoint& globalPoint) {
    if (m_valueColumn == -1)
        return;
    const bool selected = !GetCurrentCellText(m_valueColumn).empty();
    // The ids are those of the edit menu: 768 cut, 769 copy, 770 paste. Undo is passed as not
    // possible, as the grid keeps no earlier texts.
    ShowEditContextMenu(globalPoint, 1, false, false, selected, [this](int id) {
        if (id == 768)
            CutCell();
        else if (id == 769)
            CopyCell();
        else if (id == 770)
            PasteCell();
    });
}
