#pragma once

// Names of every inspector: the registry's keys, the tab view's identifiers
// and the identifiers of the navigation bars' segments. Two identifiers are
// the same when their raw values are; the label plays no part.

#include "ui_common/NavigationControlBar.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace vardun {

class InspectorIdentifier {
public:
    InspectorIdentifier(QString rawValue, QString representation)
        : rawValue_(std::move(rawValue)), representation_(std::move(representation))
    {
    }
    // The text is both the raw value and the label.
    explicit InspectorIdentifier(const QString& rawValue) : rawValue_(rawValue), representation_(rawValue) {}

    const QString& rawValue() const { return rawValue_; }
    const QString& representation() const { return representation_; }
    const QString& debugDescription() const { return rawValue_; }

    friend bool operator==(const InspectorIdentifier& lhs, const InspectorIdentifier& rhs)
    {
        return lhs.rawValue_ == rhs.rawValue_;
    }

    static const InspectorIdentifier& noSelection();
    static const InspectorIdentifier& singleHeaders();
    static const InspectorIdentifier& singleRequest();
    static const InspectorIdentifier& singleResponse();
    static const InspectorIdentifier& combinedMessages();
    static const InspectorIdentifier& websocket();
    static const InspectorIdentifier& multiStatistics();
    static const InspectorIdentifier& messageSeparator();
    static const InspectorIdentifier& messageHeaders();
    static const InspectorIdentifier& messageImage();
    static const InspectorIdentifier& messageText();
    static const InspectorIdentifier& messageHex();
    static const InspectorIdentifier& requestCookies();
    static const InspectorIdentifier& responseCookies();
    static const InspectorIdentifier& urlQuery();
    static const InspectorIdentifier& form();
    static const InspectorIdentifier& multipart();
    static const InspectorIdentifier& json();
    static const InspectorIdentifier& sse();

    // The 19 in declaration order.
    static const QList<InspectorIdentifier>& all();

private:
    QString rawValue_;
    QString representation_;
};

inline size_t qHash(const InspectorIdentifier& identifier, size_t seed = 0)
{
    return qHash(identifier.rawValue(), seed);
}

// The label of the separator segment, also how the tab strip recognises it.
inline constexpr const char* messageSeparatorLabel = "|";

// A segment for the inspector: its raw value as (text) identifier, its label
// as title.
NavigationItem navigationItem(const InspectorIdentifier& identifier);
// A segment for each, in order.
QList<NavigationItem> navigationItems(const QList<InspectorIdentifier>& identifiers);
// The item's identifier as an inspector identifier (with the known label of
// a static one); none when the item's identifier is not a text.
std::optional<InspectorIdentifier> inspectorIdentifier(const NavigationItem& item);
// Whether some item carries an identifier equal to this one.
bool isOffered(const InspectorIdentifier& identifier, const QList<NavigationItem>& items);

} // namespace vardun
