#pragma once

// The searchable table of name/value data under the headers, cookie, query
// and form tabs. Its delegate owns the rows: rows are indexes, cells texts
// the delegate gives per column and row; the delegate names the key column,
// says which columns wrap and may be hidden, hears of sort changes and makes
// the copy text of rows. The table adds what every such table needs: cells
// whose font, colours, wrapping and insets follow the table font settings,
// the find bar of its base with a search over every cell (highlighted
// matches, a focused one, next and previous with wrap-around), "Copy" in its
// context menu and for the Copy command, and the clearing of the sort order.
//
// The search itself is TableTextSearch's, over the columns in their current
// order (hidden columns included). Main thread only.

#include "foundation/view_utils/IndexSet.h"
#include "foundation/widgets/TableColumn.h"
#include "foundation/widgets/TableColumnLayout.h"
#include "find/InspectorFormatWatchers.h"
#include "find/TableTextSearch.h"
#include "find/TextFindableInspector.h"
#include "ui_common/TableViewBase.h"
#include "ui_common/WeakDelegate.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMarginsF>

#include <map>
#include <memory>
#include <optional>

namespace vardun {

class TextFindableTableViewController;
class TextFindableTableModel;
class FindableTableCellView;

class TextFindableTableViewControllerDelegate {
public:
    virtual ~TextFindableTableViewControllerDelegate() = default;
    virtual int numberOfRows(TextFindableTableViewController& controller) = 0;
    virtual std::optional<QString> text(TextFindableTableViewController& controller, const TableColumn& column,
                                        int row) = 0;
    // Installed once, in this order, when the view loads.
    virtual QList<std::shared_ptr<TableColumn>> tableColumns(TextFindableTableViewController& controller) = 0;
    // The column whose cells are keys (medium weight, the key colour).
    virtual std::optional<QString> keyColumnIdentifier(TextFindableTableViewController& controller) = 0;
    // Multi-line word-wrapped cells, or one line cut at the tail.
    virtual bool wrapsText(TextFindableTableViewController&, const TableColumn&) { return true; }
    virtual bool canHideColumn(TextFindableTableViewController&, const TableColumn&) { return false; }
    virtual void sortDescriptorsDidChange(TextFindableTableViewController& controller) = 0;
    // What Copy puts on the clipboard for `rows`; none: nothing to copy.
    virtual std::optional<QString> copyText(TextFindableTableViewController& controller, const IndexSet& rows) = 0;
};

enum class TableReloadMode {
    inPlace = 0,     // the content changed; the scroll position stays
    scrollToTop = 1, // a new message, or a reset
    refreshRows = 2, // the same rows in a new order; the search is kept
};

// The table: BaseTableView without grid lines (the list style's mask is
// kept for the rows' look), with content insets at the bottom where the
// find bar lies over it.
class TextFindableTableView final : public BaseTableView {
    Q_OBJECT

public:
    explicit TextFindableTableView(QWidget* parent = nullptr);

    TextFindableTableListStylePolicy::GridStyle gridStyleMask() const { return gridStyleMask_; }
    void setGridStyleMask(TextFindableTableListStylePolicy::GridStyle mask) { gridStyleMask_ = mask; }

    int bottomContentInset() const { return bottomContentInset_; }
    void setBottomContentInset(int inset);

    // The row under the last context click; -1 outside a context menu.
    int clickedRow() const { return clickedRow_; }
    void setClickedRow(int row) { clickedRow_ = row; }

signals:
    // The Copy key: the controller copies rows, not the current cell.
    void copyRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TextFindableTableListStylePolicy::GridStyle gridStyleMask_ =
        TextFindableTableListStylePolicy::GridStyle::dashedHorizontal;
    int bottomContentInset_ = 0;
    int clickedRow_ = -1;
};

class TextFindableTableViewController : public TextFindableInspector, public TextFinderClient {
    Q_OBJECT

public:
    using MatchingResults = TableTextSearch::MatchingResults;

    explicit TextFindableTableViewController(QWidget* parent = nullptr);
    ~TextFindableTableViewController() override;

    TextFindableTableView* tableView() const { return tableView_; }
    TextFindableTableViewControllerDelegate* delegate() const { return delegate_.get(); }
    // A QObject implementing the delegate; held weakly.
    void setDelegate(QObject* delegate) { delegate_.set(delegate); }

    // Installs the delegate's columns and follows the list font settings;
    // once.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return viewLoaded_; }

    // The columns in model order.
    const TableColumnLayout& columnLayout() const { return columnLayout_; }
    // The columns in their current (shown) order, hidden ones included.
    QList<std::shared_ptr<TableColumn>> orderedColumns() const;

    const QList<SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    // A change tells the delegate.
    void setSortDescriptors(QList<SortDescriptor> descriptors);
    // The first descriptor, if any.
    std::optional<SortDescriptor> firstSortDescriptor() const;

    // The name the column layout is kept under in the preferences; setting
    // it restores a kept layout.
    const QString& autosaveName() const { return autosaveName_; }
    void setAutosaveName(const QString& name);
    void setAllowsColumnReordering(bool allows);
    void sizeLastColumnToFit();

    void reloadTable(TableReloadMode mode);

    // The selected rows in ascending order.
    QList<int> selectedRows() const;
    // Selects exactly `rows`.
    void selectRows(const QList<int>& rows);

    // Search state.
    const std::optional<TextSearchArgs>& searchArgs() const { return search_.args(); }
    const std::optional<MatchingResults>& matchingResults() const { return search_.results(); }
    const std::optional<FocusLocation>& focusLocation() const { return search_.focus(); }
    std::optional<int> focusIndex() const { return search_.focusIndex(); }
    int totalMatchCount() const { return search_.totalMatchCount(); }

    const TextFindableTableListStylePolicy::ResolvedStyle& listStyle() const { return listStyle_; }
    const inspector::ListFontOptionsWatcher& listFontOptionsWatcher() const { return listFontOptionsWatcher_; }
    // The text insets of key or other cells at the current list style.
    QMarginsF cellInsets(bool isKey) const;

    // TextFinderClient.
    bool isSearchEnabled() const override { return true; }
    TextSearchResult search(const QString& text, const TextSearchOptions& options) override;
    void cancelSearch() override { clearMatches(); }
    void revealCurrentMatch() override { centerSelection(); }
    int findNextMatch() override;
    int findPreviousMatch() override;
    void findBarWillBeHidden() override { focusTable(); }
    void reserveSpaceForFindBar() override;
    void releaseSpaceForFindBar() override;

    bool validateMenuItem(QAction* item) override;

    // For the model: a cell's text, key style, highlights.
    std::optional<QString> cellText(int row, int logicalColumn);
    bool isKeyColumn(int logicalColumn);
    const QList<TextRange>* highlightedRanges(int row, int logicalColumn) const;
    std::optional<TextRange> focusedRange(int row, int logicalColumn) const;
    int visualIndex(int logicalColumn) const;

public slots:
    void copy(QObject* sender);
    void copyRow(QObject* sender);
    void clearSorting(QObject* sender);
    void scrollToBeginningOfDocument(QObject* sender);

protected:
    void layoutSubviews() override;
    void changeEvent(QEvent* event) override;

private:
    void applyListStyle();
    int performSearch(const QString& text, const TextSearchOptions& options);
    void clearMatches();
    // The focus one match on, or back, round to the other end.
    void moveFocus(bool forwards);
    void revealFocus();
    void refreshMatches();
    void copySelectedRows();
    void centerSelection();
    void focusTable();
    void reloadRows(const IndexSet& rows);
    void reloadAllRows();
    void headerClicked(int logicalIndex);
    QMenu* columnsMenu();
    void toggleColumnVisibility(int logicalIndex);
    void updateSortIndicator();
    void saveLayout();
    void showContextMenu(const QPoint& position);

    WeakDelegate<TextFindableTableViewControllerDelegate> delegate_;
    TextFindableTableView* tableView_; // A child of the controller.
    TextFindableTableModel* model_;
    // One per column (model order): key or value style, wrapping or not.
    std::vector<FindableTableCellView*> cellViews_;
    TableColumnLayout columnLayout_;
    QList<SortDescriptor> sortDescriptors_;
    QString autosaveName_;
    bool viewLoaded_ = false;
    bool restoringLayout_ = false;
    TableTextSearch search_;
    inspector::ListFontOptionsWatcher listFontOptionsWatcher_;
    AnyCancellable listFontOptionsSubscription_;
    TextFindableTableListStylePolicy::ResolvedStyle listStyle_;
};

} // namespace vardun
