#pragma once

// The flow table's model: one row per row of a FlowList (a handle on the
// flow; nothing is copied per row), one column per FlowListTableColumn.
//
// A cell's text is built when the table first asks for it and kept in a
// bounded cache keyed by flow id and column. Nothing walks the rows to
// invalidate it: a version number is bumped instead. The style version
// (fonts, columns) outdates every entry; the live version outdates only
// entries built while their flow was still unfinished, so finished rows are
// never built again. Main thread only.

#include "core/flows/ClientApplication.h"
#include "core/text/StyledText.h"
#include "flow_list/FlowListTableColumn.h"
#include "flow_list/model/FlowList.h"
#include "flow_list/model/FlowListCellContents.h"
#include "foundation/utils/GradualRelease.h"
#include "foundation/widgets/TableColumnLayout.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QHash>
#include <QIcon>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class FlowListTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        // StyledText of the styled columns.
        styledTextRole = Qt::UserRole + 0x7200,
        // FlowListCellKind as int.
        cellKindRole,
        // The status indicator's image name (QString).
        imageNameRole,
        // The status indicator's FlowListTint.
        tintRole,
    };

    // At most this many cells are kept built: a few screens' worth, and
    // never fewer than two screens of the rows the views show.
    static constexpr int cacheCapacity = 8192;
    int cellCacheCapacity() const { return static_cast<int>(cells_.maxCost()); }
    // How many rows a view shows at most: the cells kept must hold them. A
    // window a thousand rows tall with more than eight columns of text
    // would otherwise build every cell again on every repaint (a cache
    // that evicts the oldest, read in the same order each time, never hits).
    void setVisibleRowCount(int rows);

    explicit FlowListTableModel(std::shared_ptr<FlowList> flowList, QObject* parent = nullptr);

    const std::shared_ptr<FlowList>& flowList() const { return flowList_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the cell's text (a styled cell's plain text); FontRole,
    // TextAlignmentRole, DecorationRole (the client's icon, the location's
    // flag) and the roles above.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // What the cell painter draws of a cell, read in one call instead of a
    // data() call per role. The text, styled text and font live in the
    // model: use them before the model is asked for anything else.
    struct PaintedCell {
        FlowListCellKind kind = FlowListCellKind::text;
        const QString* text = nullptr;
        const StyledText* styled = nullptr; // styled columns' cells
        const QFont* font = nullptr;
        Qt::Alignment alignment;
        QIcon icon;                       // text+image cells
        QString imageName;                // status indicators
        std::optional<FlowListTint> tint; // status indicators
    };
    std::optional<PaintedCell> paintedCell(const QModelIndex& index) const;

    // Columns in model order (the header may show them in another).
    TableColumnLayout& columnLayout() { return columnLayout_; }
    const TableColumnLayout& columnLayout() const { return columnLayout_; }
    FlowListTableColumn* tableColumn(int section) const;
    void appendColumn(std::shared_ptr<FlowListTableColumn> column);
    void removeColumn(int section);
    void setColumns(const QList<std::shared_ptr<FlowListTableColumn>>& columns);

    // Rows. Each tells the views in one step.
    void appendFlows(std::vector<FlowList::FlowPtr> flows);
    void removeFlowRows(const RowSet& rows);
    void removeAllFlows();
    // Installs an order computed elsewhere (see FlowList::setOrder).
    void setOrder(std::vector<int32_t> order);
    // The same without a reset: every row's content changed, the views keep
    // their rows (numbers), scroll position and selection, and repaint only
    // what they show. The caller selects the flows again.
    void setOrderInPlace(std::vector<int32_t> order);

    // The rows' content may have changed: unfinished flows' cells are built
    // again when next drawn, and the views repaint those of `rows` (the
    // visible ones) whose drawing may be out of date: a row last drawn with
    // another flow (a re-sort), another style, or with a cell that could
    // still change (its flow unfinished), or not known to be drawn. A row
    // drawn complete with the same flow is left alone.
    void refreshRows(const RowSet& rows);
    // How many rows the last refreshRows() told the views to repaint.
    int lastRefreshedRowCount() const { return lastRefreshedRowCount_; }
    // While refreshRows() tells the views: each row keeps its flow, so what
    // a view shows of it is still that row's, if out of date.
    bool isRefreshingRows() const { return refreshingRows_; }

    // Font size and monospacing of the cells and the styled texts.
    const FontOptions& fontOptions() const { return fontOptions_; }
    void setFontOptions(const FontOptions& options);

    // How many cells were built (not served from the cache) so far.
    quint64 builtCellCount() const { return builtCellCount_; }

private:
    struct CellKey {
        QUuid flowID;
        const void* column;
        bool operator==(const CellKey&) const = default;
        friend size_t qHash(const CellKey& key, size_t seed = 0) { return qHashMulti(seed, key.flowID, key.column); }
    };
    struct CachedCell {
        QString text;
        std::optional<StyledText> styled;
        quint64 styleVersion = 0;
        quint64 liveVersion = 0;
        bool builtComplete = false; // The value had settled: the cell never changes.
        qint64 day = 0;             // Start times: the day they were built on (the format depends on it).
    };

    // What a row was last drawn with. Kept by row: cleared when rows move
    // (removals, resets, columns), bounded to a few screens.
    struct DrawnRow {
        uint64_t serial = 0;
        quint64 styleVersion = 0;
        bool settled = true; // every cell drawn could no longer change
    };
    static constexpr qsizetype drawnRowsHeldAtMost = 16'384;
    void noteDrawn(int row, bool settled) const;
    void forgetDrawnRows() { drawnRows_.clear(); }

    const CachedCell& cell(const Flow& flow, const FlowListTableColumn& column) const;
    const QFont& font(const FlowListTableColumn& column) const;
    QIcon clientIcon(const Flow& flow) const;
    QIcon locationFlag(const Flow& flow) const;
    void styleChanged();
    void fitCellCache();

    // Removed flows let go of per turn of the loop (a flow's end frees its
    // messages and bodies).
    static constexpr size_t removedFlowsReleasedPerTurn = 4'096;
    // How long a slice of the list's growth ahead may hold the loop.
    static constexpr std::chrono::milliseconds growthStepBudget {5};
    void growSoon();

    std::shared_ptr<FlowList> flowList_;
    // A zero timer rather than a posted call: paints and timers run
    // between the slices of the list's growth.
    QTimer growthTimer_;
    ReleaseQueue<FlowList::FlowPtr> replacedFlows_;
    TableColumnLayout columnLayout_;
    FontOptions fontOptions_;
    quint64 styleVersion_ = 1;
    quint64 liveVersion_ = 1;
    mutable QCache<CellKey, CachedCell> cells_ {cacheCapacity};
    mutable QHash<const void*, QFont> fonts_;
    mutable QHash<QString, QIcon> icons_; // Few: one per client application and country.
    mutable std::optional<std::pair<ApplicationIcon, QIcon>> lastClientIcon_;
    mutable quint64 builtCellCount_ = 0;
    mutable QHash<int, DrawnRow> drawnRows_;
    mutable qint64 drawnDay_ = 0;
    int lastRefreshedRowCount_ = 0;
    bool refreshingRows_ = false;
    int visibleRowCount_ = 0;
};

} // namespace vardun

Q_DECLARE_METATYPE(vardun::StyledText)
Q_DECLARE_METATYPE(vardun::FlowListTint)
