#include "inspectors/structured/JSONNodePaths.h"

#include "foundation/widgets/Images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>

namespace vardun {

std::vector<std::shared_ptr<JSONNode>> pathNodes(const std::shared_ptr<JSONNode>& node)
{
    std::vector<std::shared_ptr<JSONNode>> nodes;
    for (std::shared_ptr<JSONNode> at = node; at; at = at->parent())
        nodes.push_back(at);
    std::reverse(nodes.begin(), nodes.end());
    return nodes;
}

QString jsonPath(const std::shared_ptr<JSONNode>& node)
{
    const std::vector<std::shared_ptr<JSONNode>> nodes = pathNodes(node);
    const auto isMember = [](const std::shared_ptr<JSONNode>& at) { return !at->isRoot() && !at->isArrayElement(); };
    const bool brackets = std::any_of(nodes.begin(), nodes.end(), [&](const std::shared_ptr<JSONNode>& at) {
        return isMember(at) && !at->isKeyValidIdentifier();
    });
    QString path;
    for (const std::shared_ptr<JSONNode>& at : nodes) {
        if (!isMember(at))
            path += at->key();
        else if (!brackets)
            path += u'.' + at->key();
        else if (at->isKeyValidIdentifier())
            path += QStringLiteral("[\"") + at->key() + QStringLiteral("\"]");
        else
            path += u'[' + at->keyLiteral() + u']'; // Quoted and escaped.
    }
    return path;
}

std::optional<QString> selectionSearchText(const std::shared_ptr<JSONNode>& node)
{
    if (!node || (node->isRoot() && node->isContainer()))
        return std::nullopt;
    if (node->isContainer())
        return node->key();
    QString value = node->displayValue();
    if (node->valueType() == JSONValueType::string)
        value = value.mid(1, std::max<qsizetype>(0, value.size() - 2)).left(64);
    return node->key() + QStringLiteral(": ") + value;
}

QColor structuredValueColor(JSONValueType type, const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    switch (type) {
    case JSONValueType::null:
    case JSONValueType::boolean:
        return dark ? QColor(0xFC, 0x5F, 0xA3) : QColor(0x9B, 0x23, 0x93);
    case JSONValueType::number:
        return dark ? QColor(0xD0, 0xBF, 0x69) : QColor(0x1C, 0x00, 0xCF);
    case JSONValueType::string:
        return dark ? QColor(0xFC, 0x6A, 0x5D) : QColor(0xC4, 0x1A, 0x16);
    default:
        return palette.color(QPalette::PlaceholderText);
    }
}

namespace {

struct TypeBadge {
    const char* imageName;
    const char* glyph;
};

TypeBadge typeBadge(JSONValueType type)
{
    switch (type) {
    case JSONValueType::null:
        return {"StructuredNull", "N"};
    case JSONValueType::boolean:
        return {"StructuredBoolean", "B"};
    case JSONValueType::number:
        return {"StructuredNumber", "#"};
    case JSONValueType::string:
        return {"StructuredString", "S"};
    case JSONValueType::object:
        return {"StructuredObject", "{}"};
    case JSONValueType::array:
    default:
        return {"StructuredArray", "[]"};
    }
}

QIcon drawnBadge(const char* glyph, const QColor& color)
{
    constexpr int side = 16;
    constexpr qreal ratio = 2;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(1.5, 1.5, side - 3, side - 3);
    QColor fill = color;
    fill.setAlphaF(0.16f);
    QPainterPath path;
    path.addRoundedRect(tile, 3, 3);
    painter.fillPath(path, fill);
    painter.setPen(QPen(color, 1));
    painter.drawPath(path);
    QFont font;
    font.setPixelSize(std::strlen(glyph) > 1 ? 8 : 9);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(tile, Qt::AlignCenter, QString::fromLatin1(glyph));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon structuredIcon(JSONValueType type, const QPalette& palette)
{
    // The tile takes the value's colour; containers, whose values are grey,
    // take the key colour.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    static QHash<int, QIcon> icons;
    const int key = static_cast<int>(type) * 2 + (dark ? 1 : 0);
    if (const auto found = icons.constFind(key); found != icons.constEnd())
        return *found;
    const TypeBadge badge = typeBadge(type);
    const std::optional<Image> image = namedImage(QString::fromLatin1(badge.imageName), {});
    const bool container = type == JSONValueType::object || type == JSONValueType::array;
    const QColor color = container ? structuredKeyColor(palette) : structuredValueColor(type, palette);
    return *icons.insert(key, image ? image->icon : drawnBadge(badge.glyph, color));
}

QColor structuredKeyColor(const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return dark ? QColor(0x67, 0xB7, 0xA4) : QColor(0x32, 0x6D, 0x74);
}

} // namespace vardun
