#include "inspectors/MessageHeadersInspector.h"

#include "core/flows/Message.h"
#include "inspectors/MessageSorting.h"

#include <QPointer>

#include <algorithm>

namespace vardun {

std::unique_ptr<MessageHeadersInspector> MessageHeadersInspector::make(const MessageInspectionContext& context)
{
    return std::make_unique<MessageHeadersInspector>(context);
}

MessageHeadersInspector::MessageHeadersInspector(MessageInspectionContext context, QWidget* parent)
    : PairTableInspector(std::move(context), QStringLiteral(": "), parent)
{
    loadView();
}

const KeyValue& MessageHeadersInspector::trailersMarker()
{
    static const KeyValue marker(QStringLiteral("Trailers"), QStringLiteral("after the body"));
    return marker;
}

void MessageHeadersInspector::reset()
{
    completionSubscription_.reset();
    trailers_.clear();
    PairTableInspector::reset();
}

void MessageHeadersInspector::inspect(const std::shared_ptr<Message>& message)
{
    completionSubscription_.reset();
    trailers_ = message ? message->trailers() : std::vector<KeyValue>();
    if (message && !message->isCompleted()) {
        QPointer<MessageHeadersInspector> self(this);
        std::weak_ptr<Message> awaited = message;
        completionSubscription_ = message->completionPublisher().sink([self, awaited](const std::monostate&) {
            if (!self || !self->message() || self->message() != awaited.lock())
                return;
            self->readTrailers();
        });
    }
    PairTableInspector::inspect(message);
}

void MessageHeadersInspector::readTrailers()
{
    std::vector<KeyValue> trailers = message()->trailers();
    if (trailers == trailers_)
        return;
    TextFindableTableViewController& table = *tableViewController();
    const QList<int> selected = table.selectedRows();
    trailers_ = std::move(trailers);
    reloadRows();
    table.reloadTable(TableReloadMode::inPlace);
    // The headers' rows come first and stay where they were.
    QList<int> kept;
    for (const int row : selected) {
        if (row < int(message()->headers().size()))
            kept.append(row);
    }
    table.selectRows(kept);
}

void MessageHeadersInspector::reloadRows()
{
    if (!message()) {
        setKeyValuePairs(std::nullopt);
        return;
    }
    std::vector<const KeyValue*> rows = sortedHeaders(*message(), sortDescriptor());
    if (!trailers_.empty()) {
        rows.push_back(&trailersMarker());
        const std::vector<const KeyValue*> trailers = sortedPairs(trailers_, sortDescriptor());
        rows.insert(rows.end(), trailers.begin(), trailers.end());
    }
    setKeyValuePairs(std::move(rows));
}

std::optional<QString> MessageHeadersInspector::copyText(TextFindableTableViewController& controller,
                                                         const IndexSet& rows)
{
    if (!headers())
        return std::nullopt;
    const std::vector<const KeyValue*>& shown = *headers();
    const auto marker = std::find(shown.begin(), shown.end(), &trailersMarker());
    const std::int64_t markerRow = marker == shown.end() ? std::int64_t(shown.size()) : marker - shown.begin();
    IndexSet headerRows;
    IndexSet trailerRows;
    for (const std::int64_t row : rows) {
        if (row >= 0 && row < markerRow)
            headerRows.insert(row);
        else if (row > markerRow && row < std::int64_t(shown.size()))
            trailerRows.insert(row);
    }
    if (headerRows.empty() && trailerRows.empty())
        return std::nullopt; // the marker alone
    if (trailerRows.empty())
        return PairTableInspector::copyText(controller, headerRows);
    const std::optional<QString> trailerText = PairTableInspector::copyText(controller, trailerRows);
    if (headerRows.empty())
        return trailerText;
    return *PairTableInspector::copyText(controller, headerRows) + QStringLiteral("\n\n") + *trailerText;
}

} // namespace vardun

#include "moc_MessageHeadersInspector.cpp"
