#include "inspectors/InspectorIdentifier.h"

#include "hosting/InspectorChoice.h"

#include <QMetaType>

namespace vardun {

namespace {

InspectorIdentifier make(const char* rawValue, const char* representation)
{
    return InspectorIdentifier(QString::fromLatin1(rawValue), QString::fromUtf8(representation));
}

} // namespace

#define VARDUN_INSPECTOR_IDENTIFIER(name, rawValue, representation)                                                    \
    const InspectorIdentifier& InspectorIdentifier::name()                                                             \
    {                                                                                                                  \
        static const InspectorIdentifier identifier = make(rawValue, representation);                                  \
        return identifier;                                                                                             \
    }

// The primary inspectors' raw values are the session window's, which names
// them before any inspector exists.
VARDUN_INSPECTOR_IDENTIFIER(noSelection, InspectorIdentifiers::noSelection, "")
VARDUN_INSPECTOR_IDENTIFIER(singleHeaders, InspectorIdentifiers::singleHeaders, "Headers")
VARDUN_INSPECTOR_IDENTIFIER(singleRequest, InspectorIdentifiers::singleRequest, "Request")
VARDUN_INSPECTOR_IDENTIFIER(singleResponse, InspectorIdentifiers::singleResponse, "Response")
VARDUN_INSPECTOR_IDENTIFIER(combinedMessages, InspectorIdentifiers::combinedMessages, "Combined")
VARDUN_INSPECTOR_IDENTIFIER(websocket, InspectorIdentifiers::websocket, "WebSocket")
VARDUN_INSPECTOR_IDENTIFIER(multiStatistics, InspectorIdentifiers::multiStatistics, "Statistics")
VARDUN_INSPECTOR_IDENTIFIER(messageSeparator, "MessageSeparator", messageSeparatorLabel)
VARDUN_INSPECTOR_IDENTIFIER(messageHeaders, "MessageHeadersInspector", "Headers")
VARDUN_INSPECTOR_IDENTIFIER(messageImage, "MessageImageInspector", "Image")
VARDUN_INSPECTOR_IDENTIFIER(messageText, "MessageTextInspector", "Text")
VARDUN_INSPECTOR_IDENTIFIER(messageHex, "MessageHexInspector", "Hex")
VARDUN_INSPECTOR_IDENTIFIER(requestCookies, "RequestCookiesInspector", "Cookies")
VARDUN_INSPECTOR_IDENTIFIER(responseCookies, "ResponseCookiesInspector", "Cookies")
VARDUN_INSPECTOR_IDENTIFIER(urlQuery, "URLQueryInspector", "Query")
VARDUN_INSPECTOR_IDENTIFIER(form, "FormInspector", "Form")
VARDUN_INSPECTOR_IDENTIFIER(multipart, "MultipartInspector", "Multipart")
VARDUN_INSPECTOR_IDENTIFIER(json, "JSONInspector", "JSON")
VARDUN_INSPECTOR_IDENTIFIER(sse, InspectorIdentifiers::sse, "Event Stream")

#undef VARDUN_INSPECTOR_IDENTIFIER

const QList<InspectorIdentifier>& InspectorIdentifier::all()
{
    static const QList<InspectorIdentifier> identifiers {
        noSelection(),
        singleHeaders(),
        singleRequest(),
        singleResponse(),
        combinedMessages(),
        websocket(),
        multiStatistics(),
        messageSeparator(),
        messageHeaders(),
        messageImage(),
        messageText(),
        messageHex(),
        requestCookies(),
        responseCookies(),
        urlQuery(),
        form(),
        multipart(),
        json(),
        sse(),
    };
    return identifiers;
}

NavigationItem navigationItem(const InspectorIdentifier& identifier)
{
    return NavigationItem(QVariant(identifier.rawValue()), identifier.representation());
}

QList<NavigationItem> navigationItems(const QList<InspectorIdentifier>& identifiers)
{
    QList<NavigationItem> items;
    items.reserve(identifiers.size());
    for (const InspectorIdentifier& identifier : identifiers)
        items.append(navigationItem(identifier));
    return items;
}

std::optional<InspectorIdentifier> inspectorIdentifier(const NavigationItem& item)
{
    if (item.identifier().metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString rawValue = item.identifier().toString();
    for (const InspectorIdentifier& known : InspectorIdentifier::all()) {
        if (known.rawValue() == rawValue)
            return known;
    }
    return InspectorIdentifier(rawValue);
}

bool isOffered(const InspectorIdentifier& identifier, const QList<NavigationItem>& items)
{
    for (const NavigationItem& item : items) {
        if (auto offered = inspectorIdentifier(item); offered && *offered == identifier)
            return true;
    }
    return false;
}

} // namespace vardun
