#include "inspectors/MessageHeadersInspector.h"

#include "core/flows/Message.h"
#include "inspectors/MessageSorting.h"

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

void MessageHeadersInspector::reloadRows()
{
    if (!message())
        setKeyValuePairs(std::nullopt);
    else
        setKeyValuePairs(sortedHeaders(*message(), sortDescriptor()));
}

} // namespace vardun
