#include "core/flows/JSONNode.h"

#include "core/handles/EngineError.h"
#include "core/handles/EngineRegex.h"
#include "core/handles/EngineTextMatcher.h"
#include "core/handles/Utf8Text.h"

namespace vardun {

JSONNode::JSONNode(QString key, std::shared_ptr<JSONValue> value, qsizetype index, std::weak_ptr<JSONNode> parent)
    : key_(std::move(key)), value_(std::move(value)), index_(index), parent_(std::move(parent))
{
}

std::shared_ptr<JSONNode> JSONNode::makeRoot(std::shared_ptr<JSONValue> value)
{
    const bool container = value->type() == JSONValueType::object || value->type() == JSONValueType::array;
    QString key = container ? QStringLiteral("$") : QString();
    return std::shared_ptr<JSONNode>(new JSONNode(std::move(key), std::move(value), 0, {}));
}

bool JSONNode::isContainer() const
{
    return valueType() == JSONValueType::object || valueType() == JSONValueType::array;
}

bool JSONNode::isArrayElement() const
{
    const auto p = parent();
    return p && p->valueType() == JSONValueType::array;
}

QString JSONNode::displayKey() const
{
    if (!key_.isEmpty() && isScalar() && !isArrayElement())
        return key_ + QLatin1Char(':');
    return key_;
}

QString JSONNode::displayValue() const
{
    const JSONData& data = value_->data();
    if (const auto* b = std::get_if<JSONBoolean>(&data))
        return b->value ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto* n = std::get_if<JSONNumber>(&data))
        return n->text;
    if (const auto* s = std::get_if<JSONString>(&data))
        return s->preview;
    if (const auto* o = std::get_if<JSONObject>(&data))
        return QLatin1Char('{') + QString::number(o->members.size()) + QLatin1Char('}');
    if (const auto* a = std::get_if<JSONArray>(&data))
        return QLatin1Char('{') + QString::number(a->values.size()) + QLatin1Char('}');
    return QStringLiteral("null");
}

QString JSONNode::keyLiteral() const
{
    const auto p = parent();
    if (!p || p->valueType() != JSONValueType::object || isKeyValidIdentifier())
        return key_;
    // Escaped as JSON escapes, so that the path reads back to this key.
    QString literal;
    literal.reserve(key_.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : key_) {
        switch (c.unicode()) {
        case '"':
            literal += QLatin1String("\\\"");
            break;
        case '\\':
            literal += QLatin1String("\\\\");
            break;
        case '\b':
            literal += QLatin1String("\\b");
            break;
        case '\f':
            literal += QLatin1String("\\f");
            break;
        case '\n':
            literal += QLatin1String("\\n");
            break;
        case '\r':
            literal += QLatin1String("\\r");
            break;
        case '\t':
            literal += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                literal += c;
        }
    }
    literal += QLatin1Char('"');
    return literal;
}

bool JSONNode::isKeyValidIdentifier() const
{
    const Utf8Text utf8(key_);
    return ostra_json_key_is_valid_identifier(utf8.data(), utf8.size());
}

qsizetype JSONNode::childCount() const
{
    const JSONData& data = value_->data();
    if (const auto* o = std::get_if<JSONObject>(&data))
        return static_cast<qsizetype>(o->members.size());
    if (const auto* a = std::get_if<JSONArray>(&data))
        return static_cast<qsizetype>(a->values.size());
    return 0;
}

std::shared_ptr<JSONNode> JSONNode::child(qsizetype index)
{
    if (const auto it = children_.find(index); it != children_.end())
        return it->second;
    if (index < 0 || index >= childCount())
        return nullptr;
    const JSONData& data = value_->data();
    std::shared_ptr<JSONNode> node;
    if (const auto* a = std::get_if<JSONArray>(&data)) {
        node.reset(new JSONNode(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'),
                                a->values[static_cast<size_t>(index)], index, weak_from_this()));
    } else {
        const auto& member = std::get<JSONObject>(data).members[static_cast<size_t>(index)];
        node.reset(new JSONNode(member.key, member.value, index, weak_from_this()));
    }
    children_.emplace(index, node);
    return node;
}

bool JSONNode::isValueMatches(const EngineRegex& regex) const
{
    return ostra_json_value_matches(value_->rawValue(), regex.rawValue());
}

bool JSONNode::isValueMatches(const EngineTextMatcher& matcher) const
{
    if (const EngineRegex* regex = matcher.regex())
        return isValueMatches(*regex);
    return ostra_json_value_matches_literal(value_->rawValue(), matcher.text()->rawValue());
}

QString JSONNode::toString() const
{
    return takeEngineString(ostra_json_to_string(value_->rawValue()));
}

QString JSONNode::toFormattedString(const TextFormattingOptions& options) const
{
    return takeEngineString(ostra_json_to_string_formatted(value_->rawValue(), options.engineValue()));
}

OSTWebString JSONNode::toFormattedWebString(const TextFormattingOptions& options) const
{
    ostra_web_string* text = ostra_json_to_web_string_formatted(value_->rawValue(), options.engineValue());
    if (!text) // an engine fault: show nothing rather than fail
        return OSTWebString::fromCharacters(u"", 0);
    return OSTWebString(text);
}

std::shared_ptr<JSONNode> JSONNode::query(const QString& expression) const
{
    const Utf8Text utf8(expression);
    ostra_json_value* result = nullptr;
    try {
        EngineError::withUnsafeMutablePointer(
            [&](ostra_error** err) { result = ostra_json_query(value_->rawValue(), utf8.c_str(), err); });
    } catch (const EngineError&) {
        // A rejected expression reads like one that finds nothing.
        ostra_json_value_free(result);
        return nullptr;
    }
    if (!result)
        return nullptr;
    auto root = makeRoot(std::make_shared<JSONValue>(result));
    return root->childCount() >= 1 ? root : nullptr;
}

JSONNodeIterator JSONNode::makeIterator()
{
    return JSONNodeIterator(shared_from_this());
}

JSONNodeIterator JSONNode::begin()
{
    JSONNodeIterator it = makeIterator();
    ++it;
    return it;
}

JSONNodeIterator::JSONNodeIterator(std::shared_ptr<JSONNode> start)
{
    stack_.push_back(std::move(start));
}

std::shared_ptr<JSONNode> JSONNodeIterator::next()
{
    if (stack_.empty())
        return nullptr;
    std::shared_ptr<JSONNode> node = std::move(stack_.back());
    stack_.pop_back();
    if (node->isContainer()) {
        // Last child first, so that the first is visited next.
        for (qsizetype i = node->childCount() - 1; i >= 0; --i) {
            if (auto child = node->child(i))
                stack_.push_back(std::move(child));
        }
    }
    return node;
}

} // namespace vardun
