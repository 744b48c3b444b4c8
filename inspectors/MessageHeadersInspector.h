#pragma once

// The "Headers" tab of a request or response (and the pane of the combined
// headers view): the header fields in a two-column Name/Value table, in
// wire order until the user sorts by a column. Name is the key column,
// right-aligned against the values; both columns wrap; none can be hidden.
// A copy of rows gives "Name: value" lines.
//
// A message with trailer fields (chunked bodies, HTTP/2: gRPC's status)
// shows them after its headers, below a marker row ("Trailers", "after the
// body"); a sort orders the headers and the trailers each among themselves.
// Trailers come once the body ended: a message still loading is read again
// when it completes.

#include "foundation/utils/Cancellable.h"
#include "inspectors/MessageTableInspector.h"

namespace vardun {

class MessageHeadersInspector final : public PairTableInspector {
    Q_OBJECT

public:
    static std::unique_ptr<MessageHeadersInspector> make(const MessageInspectionContext& context);

    explicit MessageHeadersInspector(MessageInspectionContext context, QWidget* parent = nullptr);

    // Every row shown: the headers, then the marker and the trailers.
    const std::optional<std::vector<const KeyValue*>>& headers() const { return keyValuePairs(); }
    // The marker row between the headers and the trailers.
    static const KeyValue& trailersMarker();

    void reset() override;
    void inspect(const std::shared_ptr<Message>& message) override;

    // The header lines, then, when the rows hold trailers too, an empty line
    // and the trailer lines; the marker is not copied.
    std::optional<QString> copyText(TextFindableTableViewController& controller, const IndexSet& rows) override;

protected:
    void reloadRows() override;

private:
    void readTrailers();

    // Kept for the rows to point into across re-sorts.
    std::vector<KeyValue> trailers_;
    std::optional<AnyCancellable> completionSubscription_;
};

} // namespace vardun
