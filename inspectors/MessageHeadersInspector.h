#pragma once

// The "Headers" tab of a request or response (and the pane of the combined
// headers view): the header fields in a two-column Name/Value table, in
// wire order until the user sorts by a column. Name is the key column,
// right-aligned against the values; both columns wrap; none can be hidden.
// A copy of rows gives "Name: value" lines.

#include "inspectors/MessageTableInspector.h"

namespace vardun {

class MessageHeadersInspector final : public PairTableInspector {
    Q_OBJECT

public:
    static std::unique_ptr<MessageHeadersInspector> make(const MessageInspectionContext& context);

    explicit MessageHeadersInspector(MessageInspectionContext context, QWidget* parent = nullptr);

    const std::optional<std::vector<const KeyValue*>>& headers() const { return keyValuePairs(); }

protected:
    void reloadRows() override;
};

} // namespace vardun
