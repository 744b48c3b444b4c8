#include "toml/TOMLDecoder.h"

#include "toml/CToml.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace vardun {

const DecodingLimits DecodingLimits::defaultLimits {};
const DecodingLimits DecodingLimits::unlimited {
    std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::max()};

namespace {

QString typeMismatchText(const QString& expected, const QString& found, const CodingPath& path)
{
    return QStringLiteral("Type mismatch at '%1': expected %2, found %3").arg(codingPathText(path), expected, found);
}

QString utf8Text(const char* bytes, std::uint64_t length)
{
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, static_cast<qsizetype>(length));
}

// User-perceived characters, counted only as far as the limit needs: a
// character is at least one UTF-16 unit.
bool exceedsCharacters(const QString& text, std::int64_t limit)
{
    if (text.size() <= limit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count > limit)
            return true;
    }
    return false;
}

class TreeConverter {
public:
    explicit TreeConverter(const DecodingLimits& limits) : limits_(limits) {}

    TOMLValue makeValue(const CTomlNode& node, std::int64_t depth) const
    {
        if (depth >= limits_.maxDepth)
            throw TOMLDecodingError::invalidData(
                QStringLiteral("Maximum nesting depth of %1 exceeded").arg(limits_.maxDepth));
        switch (node.type) {
        case CTOML_STRING: {
            QString text = utf8Text(node.data.string_value.bytes, node.data.string_value.length);
            if (exceedsCharacters(text, limits_.maxStringLength))
                throw TOMLDecodingError::invalidData(
                    QStringLiteral("String exceeds maximum length of %1 characters").arg(limits_.maxStringLength));
            return TOMLValue::string(std::move(text));
        }
        case CTOML_INTEGER:
            return TOMLValue::integer(node.data.integer_value);
        case CTOML_FLOAT:
            return TOMLValue::floating(node.data.float_value);
        case CTOML_BOOLEAN:
            return TOMLValue::boolean((*reinterpret_cast<const unsigned char*>(&node.data.boolean_value) & 1) != 0);
        case CTOML_DATE: {
            const auto& d = node.data.date_value;
            return TOMLValue::localDate({d.year, d.month, d.day});
        }
        case CTOML_TIME: {
            const auto& t = node.data.time_value;
            return TOMLValue::localTime({t.hour, t.minute, t.second, t.nanosecond});
        }
        case CTOML_DATE_TIME: {
            const auto& dt = node.data.date_time_value;
            const LocalDateTime local {dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, dt.nanosecond};
            if (!dt.has_offset)
                return TOMLValue::localDateTime(local);
            // Exact for every offset the grammar allows (up to ±23:59).
            if (auto instant = instantAtOffset(local, dt.offset_minutes))
                return TOMLValue::offsetDateTime(*instant);
            return TOMLValue::localDateTime(local);
        }
        case CTOML_ARRAY:
            return makeArray(node.data.array_value, depth);
        case CTOML_TABLE:
            return makeTable(node.data.table_value, depth);
        case CTOML_NONE:
            break;
        }
        return TOMLValue::string(QString());
    }

private:
    TOMLValue makeArray(const CTomlArray& array, std::int64_t depth) const
    {
        if (array.count > static_cast<std::uint64_t>(limits_.maxArrayLength))
            throw TOMLDecodingError::invalidData(
                QStringLiteral("Array exceeds maximum length of %1 elements").arg(limits_.maxArrayLength));
        TOMLValue::Array elements;
        if (!array.items)
            return TOMLValue::array();
        elements.reserve(static_cast<size_t>(array.count));
        for (std::uint64_t i = 0; i < array.count; ++i)
            elements.push_back(makeValue(array.items[i], depth + 1));
        return TOMLValue::array(std::move(elements));
    }

    TOMLValue makeTable(const CTomlTable& table, std::int64_t depth) const
    {
        if (table.count > static_cast<std::uint64_t>(limits_.maxTableKeys))
            throw TOMLDecodingError::invalidData(
                QStringLiteral("Table exceeds maximum of %1 keys").arg(limits_.maxTableKeys));
        TOMLTable result;
        if (!table.keys || !table.values)
            return TOMLValue::table();
        for (std::uint64_t i = 0; i < table.count; ++i) {
            QString key = utf8Text(table.keys[i].bytes, table.keys[i].length);
            result.insert(key, makeValue(table.values[i], depth + 1));
        }
        return TOMLValue::table(std::move(result));
    }

    const DecodingLimits& limits_;
};

} // namespace

TOMLDecodingError::TOMLDecodingError(Kind kind, const QString& description)
    : std::runtime_error(description.toStdString()), kind_(kind)
{
}

TOMLDecodingError TOMLDecodingError::invalidSyntax(std::int64_t line, std::int64_t column, QString message)
{
    TOMLDecodingError error(
        Kind::invalidSyntax,
        QStringLiteral("Invalid TOML syntax at line %1, column %2: %3").arg(line).arg(column).arg(message));
    error.line_ = line;
    error.column_ = column;
    error.message_ = std::move(message);
    return error;
}

TOMLDecodingError TOMLDecodingError::typeMismatch(QString expected, QString found, CodingPath path)
{
    return {Kind::typeMismatch, typeMismatchText(expected, found, path)};
}

TOMLDecodingError TOMLDecodingError::keyNotFound(TOMLCodingKey key, QStringList availableKeys)
{
    return {Kind::keyNotFound, QStringLiteral("Key '%1' not found. Available keys: %2")
                                   .arg(key.stringValue, availableKeys.join(QStringLiteral(", ")))};
}

TOMLDecodingError TOMLDecodingError::valueNotFound(QString type, CodingPath path)
{
    return {Kind::valueNotFound, QStringLiteral("Value of type %1 not found at '%2'").arg(type, codingPathText(path))};
}

TOMLDecodingError TOMLDecodingError::dataCorrupted(QString message, CodingPath path)
{
    TOMLDecodingError error(Kind::dataCorrupted,
                            QStringLiteral("Data corrupted at '%1': %2").arg(codingPathText(path), message));
    error.message_ = std::move(message);
    return error;
}

TOMLDecodingError TOMLDecodingError::invalidData(QString message)
{
    TOMLDecodingError error(Kind::invalidData, QStringLiteral("Invalid data: ") + message);
    error.message_ = std::move(message);
    return error;
}

TOMLDecodingError TOMLDecodingError::inputTooLarge(std::int64_t maxInputSize)
{
    return invalidData(QStringLiteral("Input exceeds maximum size of %1 bytes").arg(maxInputSize));
}

QString TOMLDecoder::textOf(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw TOMLDecodingError::invalidData(QStringLiteral("Unable to convert data to UTF-8 string"));
    return text;
}

TOMLValue TOMLDecoder::parseDocument(const QString& text) const
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > limits.maxInputSize)
        throw TOMLDecodingError::inputTooLarge(limits.maxInputSize);
    CTomlParseResult result = ctoml_parse(bytes.constData(), static_cast<size_t>(bytes.size()),
                                          static_cast<std::uint64_t>(std::max<std::int64_t>(limits.maxDepth, 0)));
    // The tree is copied out before the bridge's memory goes, on every path.
    struct Release {
        CTomlParseResult* result;
        ~Release() { ctoml_free_result(result); }
    } release {&result};
    if (!result.success) {
        if (!result.error_message)
            throw TOMLDecodingError::invalidData(QStringLiteral("Unknown parse error"));
        const QString message = QString::fromUtf8(result.error_message);
        if (result.error_line > 0 || result.error_column > 0)
            throw TOMLDecodingError::invalidSyntax(result.error_line, result.error_column, message);
        throw TOMLDecodingError::invalidData(message);
    }
    return TreeConverter(limits).makeValue(result.root, 0);
}

} // namespace vardun
