#pragma once

// The description of one table column: what a table asks of a column
// (identifier, title, widths, resizing, editing, sorting, hidden state, header
// look). Columns are shared objects: whoever holds one sees every change made
// through another holder. TableColumnLayout puts them on a QHeaderView.
// Main thread only, like the widgets that show them.

#include <QFlags>
#include <QString>
#include <Qt>

#include <memory>
#include <optional>

namespace vardun {

// How a header draws a column's title. Replaceable per column (a subclass
// may draw more); bordered is kept for such cells, since QHeaderView frames
// every section itself.
class TableHeaderCell {
public:
    explicit TableHeaderCell(QString text = {}) : text_(std::move(text)) {}
    virtual ~TableHeaderCell() = default;
    TableHeaderCell(const TableHeaderCell&) = delete;
    TableHeaderCell& operator=(const TableHeaderCell&) = delete;

    const QString& text() const { return text_; }
    void setText(QString text) { text_ = std::move(text); }
    // Horizontal alignment of the title (Qt::AlignLeft, AlignHCenter, ...).
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered) { bordered_ = bordered; }
    // Where a title too long for the column is cut (Qt::ElideRight: at the tail).
    Qt::TextElideMode elideMode() const { return elideMode_; }
    void setElideMode(Qt::TextElideMode mode) { elideMode_ = mode; }

private:
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool bordered_ = false;
    Qt::TextElideMode elideMode_ = Qt::ElideNone;
};

// A prototype of the ordering a click on the column's header asks for.
struct SortDescriptor {
    QString key;
    bool ascending = true;
    friend bool operator==(const SortDescriptor&, const SortDescriptor&) = default;
};

class TableColumn {
public:
    enum ResizingOption {
        noResizing = 0,
        autoresizing = 1 << 0, // follows the table's width
        userResizing = 1 << 1, // the user may drag its edge
    };
    Q_DECLARE_FLAGS(ResizingOptions, ResizingOption)

    static constexpr double defaultWidth = 100;
    static constexpr double defaultMinWidth = 10;
    // Below QHeaderView's own limit for a section.
    static constexpr double defaultMaxWidth = 1000000;

    explicit TableColumn(QString identifier);
    virtual ~TableColumn() = default;
    TableColumn(const TableColumn&) = delete;
    TableColumn& operator=(const TableColumn&) = delete;

    const QString& identifier() const { return identifier_; }

    // The title is the header cell's text.
    QString title() const { return headerCell_->text(); }
    void setTitle(const QString& title) { headerCell_->setText(title); }

    TableHeaderCell& headerCell() const { return *headerCell_; }
    // Null keeps the current cell.
    void setHeaderCell(std::unique_ptr<TableHeaderCell> cell);

    // The width stays within [minWidth, maxWidth]: a new limit moves a width
    // outside it onto the limit.
    double width() const { return width_; }
    void setWidth(double width);
    double minWidth() const { return minWidth_; }
    void setMinWidth(double minWidth);
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double maxWidth);

    ResizingOptions resizingOptions() const { return resizingOptions_; }
    void setResizingOptions(ResizingOptions options) { resizingOptions_ = options; }

    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

    const std::optional<SortDescriptor>& sortDescriptorPrototype() const { return sortDescriptorPrototype_; }
    void setSortDescriptorPrototype(std::optional<SortDescriptor> prototype)
    {
        sortDescriptorPrototype_ = std::move(prototype);
    }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }

    const QString& headerToolTip() const { return headerToolTip_; }
    void setHeaderToolTip(QString toolTip) { headerToolTip_ = std::move(toolTip); }

private:
    QString identifier_;
    std::unique_ptr<TableHeaderCell> headerCell_;
    double width_ = defaultWidth;
    double minWidth_ = defaultMinWidth;
    double maxWidth_ = defaultMaxWidth;
    ResizingOptions resizingOptions_ = ResizingOptions(autoresizing | userResizing);
    bool editable_ = true;
    std::optional<SortDescriptor> sortDescriptorPrototype_;
    bool hidden_ = false;
    QString headerToolTip_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TableColumn::ResizingOptions)

} // namespace vardun
