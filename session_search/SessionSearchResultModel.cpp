#include "session_search/SessionSearchResultModel.h"

#include "core/flows/RequestURL.h"
#include "session_search/SessionSearchTexts.h"

#include <algorithm>

namespace vardun {

namespace {

// The internal id of a row names its parent: 0 for a host row; for a path
// row its host (kind 1); for a match or show-more row its host and path
// (kind 2).
constexpr quintptr kPathKind = 1;
constexpr quintptr kMatchKind = 2;

quintptr pathRowID(size_t host)
{
    return kPathKind | (static_cast<quintptr>(host) << 2);
}

quintptr matchRowID(size_t host, size_t path)
{
    return kMatchKind | (static_cast<quintptr>(host) << 2) | (static_cast<quintptr>(path) << 32);
}

size_t hostOf(quintptr id)
{
    return static_cast<size_t>((id >> 2) & 0x3FFFFFFF);
}

size_t pathOf(quintptr id)
{
    return static_cast<size_t>(id >> 32);
}

} // namespace

SessionSearchResultModel::SessionSearchResultModel(QObject* parent) : QAbstractItemModel(parent)
{
    // A turn of its own for each slice (a timer): a slice posted behind the
    // last would run in the same turn, ahead of painting.
    sliceTimer_.setSingleShot(true);
    sliceTimer_.setInterval(1);
    sliceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sliceTimer_, &QTimer::timeout, this, [this] { applySlice(Clock::now() + sliceBudget_); });
}

SessionSearchResultModel::~SessionSearchResultModel()
{
    groupsMade_.clear();
    groupsPtr_ = &groupsMade_;
    groupsHeld_.reset();
    if (letGo_)
        letGo_(std::move(results_));
}

void SessionSearchResultModel::applyResults(std::shared_ptr<const SessionSearchFlowMatchesList> results,
                                            std::shared_ptr<const std::vector<SessionSearchHostGroup>> groups)
{
    const auto deadline = Clock::now() + sliceBudget_;
    sliceTimer_.stop();
    beginResetModel();
    pagedIn_.clear();
    placeOfFlow_.clear();
    shownHosts_ = 0;
    shownPaths_ = 0;
    auto previous = std::exchange(results_, std::move(results));
    groupsHeld_.reset();
    groupsMade_.clear();
    if (groups && results_) {
        groupsHeld_ = std::move(groups);
        groupsPtr_ = groupsHeld_.get();
    } else {
        if (results_)
            groupsMade_ = SessionSearchHostGroup::groups(*results_);
        groupsPtr_ = &groupsMade_;
    }
    placeOfFlow_.reserve(static_cast<qsizetype>(results_ ? results_->size() : 0));
    endResetModel();
    if (letGo_)
        letGo_(std::move(previous));
    applySlice(deadline);
}

bool SessionSearchResultModel::isApplying() const
{
    const auto& groups = *groupsPtr_;
    return shownHosts_ < groups.size() || (shownHosts_ > 0 && shownPaths_ < groups[shownHosts_ - 1].matchesList.size());
}

void SessionSearchResultModel::applySlice(Clock::time_point deadline)
{
    const auto& groups = *groupsPtr_;
    // Indexes flows of `host` from `first` on, 256 at a time until the
    // deadline or the host's last; answers how many. The rows follow at
    // once, with one insertion for all of them.
    auto place = [&](size_t host, size_t first) {
        const auto& list = groups[host].matchesList;
        size_t p = first;
        do {
            const size_t end = std::min(list.size(), p + 256);
            for (; p < end; ++p)
                placeOfFlow_.insert(list[p]->flow, {host, p});
        } while (p < list.size() && Clock::now() < deadline);
        return p - first;
    };
    bool placedSome = false;
    if (shownHosts_ > 0 && shownPaths_ < groups[shownHosts_ - 1].matchesList.size()) {
        placedSome = true;
        // The rest of the host a slice before left.
        const size_t host = shownHosts_ - 1;
        const size_t first = shownPaths_;
        const size_t count = place(host, first);
        beginInsertRows(index(static_cast<int>(host), 0), static_cast<int>(first), static_cast<int>(first + count - 1));
        shownPaths_ += count;
        endInsertRows();
    }
    const bool lastHostWhole = shownHosts_ == 0 || shownPaths_ == groups[shownHosts_ - 1].matchesList.size();
    if (lastHostWhole && shownHosts_ < groups.size() && (!placedSome || Clock::now() < deadline)) {
        // Whole hosts while the slice lasts, the last perhaps in part: one
        // insertion of their rows.
        const size_t first = shownHosts_;
        size_t host = first;
        size_t placed = 0;
        do {
            placed = place(host, 0);
            ++host;
        } while (host < groups.size() && placed == groups[host - 1].matchesList.size() && Clock::now() < deadline);
        beginInsertRows({}, static_cast<int>(first), static_cast<int>(host - 1));
        shownHosts_ = host;
        shownPaths_ = placed;
        endInsertRows();
    }
    if (isApplying())
        sliceTimer_.start();
}

size_t SessionSearchResultModel::shownPathCount(size_t host) const
{
    if (host + 1 < shownHosts_)
        return (*groupsPtr_)[host].matchesList.size();
    return host + 1 == shownHosts_ ? shownPaths_ : 0;
}

std::optional<SessionSearchOutlineItem> SessionSearchResultModel::item(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return std::nullopt;
    const quintptr id = index.internalId();
    const auto row = static_cast<size_t>(index.row());
    if (id == 0)
        return row < shownHosts_ ? std::optional(SessionSearchOutlineItem::host((*groupsPtr_)[row])) : std::nullopt;
    const size_t host = hostOf(id);
    if (host >= shownHosts_)
        return std::nullopt;
    if ((id & 3) == kPathKind) {
        if (row >= shownPathCount(host))
            return std::nullopt;
        return SessionSearchOutlineItem::path((*groupsPtr_)[host].matchesList[row]->flow);
    }
    const size_t path = pathOf(id);
    if (path >= shownPathCount(host))
        return std::nullopt;
    const auto& flow = *(*groupsPtr_)[host].matchesList[path];
    const int64_t n = flow.matchCount();
    const bool all = pagedIn_.contains(flow.flow) || n <= kSessionSearchInitialMatchLimit;
    if (!all && static_cast<int64_t>(row) == kSessionSearchInitialMatchLimit)
        return SessionSearchOutlineItem::showMore(flow.flow, n - kSessionSearchInitialMatchLimit);
    return SessionSearchOutlineItem::match(flow.flow, static_cast<int64_t>(row));
}

const SessionSearchHostGroup* SessionSearchResultModel::hostGroup(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() != 0 || static_cast<size_t>(index.row()) >= shownHosts_)
        return nullptr;
    return &(*groupsPtr_)[static_cast<size_t>(index.row())];
}

const SessionSearchFlowMatches* SessionSearchResultModel::flowMatches(const QModelIndex& index) const
{
    auto node = item(index);
    if (!node || node->kind == SessionSearchOutlineItem::Kind::host)
        return nullptr;
    return flowMatches(node->id);
}

const SessionSearchFlowMatches* SessionSearchResultModel::flowMatches(const QUuid& flowID) const
{
    auto it = placeOfFlow_.constFind(flowID);
    if (it == placeOfFlow_.constEnd())
        return nullptr;
    return (*groupsPtr_)[it->first].matchesList[it->second];
}

QModelIndex SessionSearchResultModel::pathIndex(const QUuid& flowID) const
{
    auto it = placeOfFlow_.constFind(flowID);
    if (it == placeOfFlow_.constEnd())
        return {};
    return createIndex(static_cast<int>(it->second), 0, pathRowID(it->first));
}

std::optional<SessionSearchSelection> SessionSearchResultModel::selection(const QModelIndex& index) const
{
    auto node = item(index);
    if (!node || node->kind == SessionSearchOutlineItem::Kind::host)
        return std::nullopt;
    return sessionSearchSelection(*node, flowMatches(node->id));
}

void SessionSearchResultModel::pageIn(const QUuid& flowID)
{
    const auto* flow = flowMatches(flowID);
    if (!flow || pagedIn_.contains(flowID))
        return;
    const int64_t n = flow->matchCount();
    if (n <= kSessionSearchInitialMatchLimit) {
        pagedIn_.insert(flowID);
        return;
    }
    // The show-more row becomes the eleventh match; the rest follow it.
    const QModelIndex parent = pathIndex(flowID);
    const int showMoreRow = static_cast<int>(kSessionSearchInitialMatchLimit);
    if (n > kSessionSearchInitialMatchLimit + 1)
        beginInsertRows(parent, showMoreRow + 1, static_cast<int>(n) - 1);
    pagedIn_.insert(flowID);
    if (n > kSessionSearchInitialMatchLimit + 1)
        endInsertRows();
    const QModelIndex changed = index(showMoreRow, 0, parent);
    emit dataChanged(changed, changed);
}

QModelIndex SessionSearchResultModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, 0, quintptr(0));
    const quintptr id = parent.internalId();
    if (id == 0)
        return createIndex(row, 0, pathRowID(static_cast<size_t>(parent.row())));
    if ((id & 3) == kPathKind)
        return createIndex(row, 0, matchRowID(hostOf(id), static_cast<size_t>(parent.row())));
    return {};
}

QModelIndex SessionSearchResultModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const quintptr id = child.internalId();
    if (id == 0)
        return {};
    if ((id & 3) == kPathKind)
        return createIndex(static_cast<int>(hostOf(id)), 0, quintptr(0));
    return createIndex(static_cast<int>(pathOf(id)), 0, pathRowID(hostOf(id)));
}

int SessionSearchResultModel::pathRowCount(size_t host, size_t path) const
{
    const auto& flow = *(*groupsPtr_)[host].matchesList[path];
    const int64_t n = flow.matchCount();
    if (pagedIn_.contains(flow.flow) || n <= kSessionSearchInitialMatchLimit)
        return static_cast<int>(n);
    return static_cast<int>(kSessionSearchInitialMatchLimit) + 1;
}

int SessionSearchResultModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(shownHosts_);
    if (parent.column() != 0)
        return 0;
    const quintptr id = parent.internalId();
    const auto row = static_cast<size_t>(parent.row());
    if (id == 0)
        return static_cast<int>(shownPathCount(row));
    if ((id & 3) == kPathKind) {
        const size_t host = hostOf(id);
        if (row >= shownPathCount(host))
            return 0;
        return pathRowCount(host, row);
    }
    return 0;
}

int SessionSearchResultModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant SessionSearchResultModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    auto node = item(index);
    if (!node)
        return {};
    using Kind = SessionSearchOutlineItem::Kind;
    switch (node->kind) {
    case Kind::host:
        return hostGroup(index)->host;
    case Kind::path: {
        const auto* flow = flowMatches(node->id);
        return flow && flow->url ? flow->url->pathAndQuery() : QString();
    }
    case Kind::match: {
        const auto* flow = flowMatches(node->id);
        auto found = flow ? flow->match(node->number) : std::nullopt;
        return found ? found->second.context : QString();
    }
    case Kind::showMore:
        return sessionSearchShowMoreText(node->number);
    }
    return {};
}

Qt::ItemFlags SessionSearchResultModel::flags(const QModelIndex& index) const
{
    auto node = item(index);
    if (!node)
        return Qt::NoItemFlags;
    using Kind = SessionSearchOutlineItem::Kind;
    if (node->kind == Kind::match || node->kind == Kind::showMore)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled;
}

} // namespace vardun

#include "moc_SessionSearchResultModel.cpp"
