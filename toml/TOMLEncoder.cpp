#include "toml/TOMLEncoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vardun {

namespace {

bool isBareKeyCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// Unicode scalar order of the composed forms: the order of their UTF-8 bytes.
std::vector<size_t> keyOrder(const TOMLTable& table, bool sortedKeys)
{
    std::vector<size_t> order(table.keys().size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (sortedKeys) {
        std::vector<QByteArray> composed;
        composed.reserve(order.size());
        for (const auto& key : table.keys())
            composed.push_back(key.normalized(QString::NormalizationForm_C).toUtf8());
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return composed[a] < composed[b]; });
    }
    return order;
}

bool isArrayOfTables(const TOMLValue& value)
{
    const TOMLValue::Array* array = value.arrayValue();
    return array && !array->empty()
           && std::all_of(array->begin(), array->end(), [](const TOMLValue& e) { return e.tableValue() != nullptr; });
}

QString headerPath(const QStringList& path)
{
    QStringList keys;
    for (const auto& key : path)
        keys << TOMLEncoder::formatKey(key);
    return keys.join(QLatin1Char('.'));
}

QString floatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString TOMLEncoder::textOf(const std::optional<TOMLValue>& root) const
{
    if (!root)
        throw TOMLEncodingError::invalidValue(QStringLiteral("No value encoded"), {});
    QString text;
    writeTable(*root, text, {}, outputFormatting.contains(OutputFormatting::sortedKeys));
    return text;
}

void TOMLEncoder::writeTable(const TOMLValue& value, QString& output, const QStringList& path, bool sortedKeys)
{
    const TOMLTable* table = value.tableValue();
    if (!table)
        return;
    std::vector<size_t> plain, sections, arraySections;
    for (const size_t i : keyOrder(*table, sortedKeys)) {
        const TOMLValue& entry = table->values()[i];
        if (isArrayOfTables(entry))
            arraySections.push_back(i);
        else if (entry.tableValue())
            sections.push_back(i);
        else
            plain.push_back(i);
    }
    for (const size_t i : plain) {
        output += formatKey(table->keys()[i]) + QStringLiteral(" = ")
                  + formatInlineValue(table->values()[i], sortedKeys) + QLatin1Char('\n');
    }
    for (const size_t i : sections) {
        const QStringList sectionPath = path + QStringList {table->keys()[i]};
        output += QStringLiteral("\n[") + headerPath(sectionPath) + QStringLiteral("]\n");
        writeTable(table->values()[i], output, sectionPath, sortedKeys);
    }
    for (const size_t i : arraySections) {
        const QStringList sectionPath = path + QStringList {table->keys()[i]};
        for (const auto& element : *table->values()[i].arrayValue()) {
            output += QStringLiteral("\n[[") + headerPath(sectionPath) + QStringLiteral("]]\n");
            writeTable(element, output, sectionPath, sortedKeys);
        }
    }
}

QString TOMLEncoder::formatInlineValue(const TOMLValue& value, bool sortedKeys)
{
    switch (value.kind()) {
    case TOMLValue::Kind::string:
        return QLatin1Char('"') + escapeString(*value.stringValue()) + QLatin1Char('"');
    case TOMLValue::Kind::integer:
        return QString::number(*value.integerValue());
    case TOMLValue::Kind::floating:
        return floatText(*value.floatValue());
    case TOMLValue::Kind::boolean:
        return *value.booleanValue() ? QStringLiteral("true") : QStringLiteral("false");
    case TOMLValue::Kind::offsetDateTime:
        return textForm(*value.offsetDateTimeValue());
    case TOMLValue::Kind::localDateTime:
        return textForm(*value.localDateTimeValue());
    case TOMLValue::Kind::localDate:
        return textForm(*value.localDateValue());
    case TOMLValue::Kind::localTime:
        return textForm(*value.localTimeValue());
    case TOMLValue::Kind::array: {
        QStringList elements;
        for (const auto& element : *value.arrayValue())
            elements << formatInlineValue(element, sortedKeys);
        return QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case TOMLValue::Kind::table: {
        const TOMLTable& table = *value.tableValue();
        QStringList entries;
        for (const size_t i : keyOrder(table, sortedKeys))
            entries << formatKey(table.keys()[i]) + QStringLiteral(" = ")
                           + formatInlineValue(table.values()[i], sortedKeys);
        return QStringLiteral("{ ") + entries.join(QStringLiteral(", ")) + QStringLiteral(" }");
    }
    }
    return {};
}

QString TOMLEncoder::formatKey(const QString& key)
{
    if (!key.isEmpty() && std::all_of(key.begin(), key.end(), isBareKeyCharacter))
        return key;
    return QLatin1Char('"') + escapeString(key) + QLatin1Char('"');
}

QString TOMLEncoder::escapeString(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x08:
            out += QStringLiteral("\\b");
            break;
        case 0x09:
            out += QStringLiteral("\\t");
            break;
        case 0x0A:
            out += QStringLiteral("\\n");
            break;
        case 0x0C:
            out += QStringLiteral("\\f");
            break;
        case 0x0D:
            out += QStringLiteral("\\r");
            break;
        case 0x22:
            out += QStringLiteral("\\\"");
            break;
        case 0x5C:
            out += QStringLiteral("\\\\");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\u")
                       + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace vardun
