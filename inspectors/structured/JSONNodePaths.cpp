#include "inspectors/structured/JSONNodePaths.h"


#include <algorithm>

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

QColor structuredKeyColor(const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return dark ? QColor(0x67, 0xB7, 0xA4) : QColor(0x32, 0x6D, 0x74);
}

} // namespace vardun
