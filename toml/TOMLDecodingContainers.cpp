#include "toml/TOMLDecodingContainers.h"

#include <QSet>

#include <cmath>

namespace vardun {

namespace {

using toml_reading::Context;

[[noreturn]] void throwMismatch(const char* typeName, const TOMLValue& value, const CodingPath& path)
{
    throw DecodingError::typeMismatch(
        QLatin1String(typeName), path,
        QStringLiteral("Expected %1, found %2").arg(QLatin1String(typeName), QLatin1String(value.kindName())));
}

CodingPath extended(const CodingPath& path, const TOMLCodingKey& key)
{
    CodingPath result = path;
    result << key;
    return result;
}

Context childContext(const Context& parent, const TOMLValue& value, CodingPath path)
{
    return {parent.owner, &value, std::move(path), parent.userInfo, parent.options};
}

const char* const kDictionaryType = "Dictionary<String, Any>";
const char* const kArrayType = "Array<Any>";

TOMLKeyedDecodingContainer keyedOver(const Context& context, const char* typeName, const char* foundText)
{
    if (!context.value->tableValue())
        throw DecodingError::typeMismatch(QLatin1String(typeName), context.codingPath,
                                          QLatin1String(foundText) + QLatin1String(context.value->kindName()));
    return TOMLKeyedDecodingContainer(context);
}

TOMLUnkeyedDecodingContainer unkeyedOver(const Context& context, const char* typeName, const char* foundText)
{
    if (!context.value->arrayValue())
        throw DecodingError::typeMismatch(QLatin1String(typeName), context.codingPath,
                                          QLatin1String(foundText) + QLatin1String(context.value->kindName()));
    return TOMLUnkeyedDecodingContainer(context);
}

} // namespace

QString keyFromSnakeCase(const QString& key)
{
    QString result;
    bool upperNext = false;
    for (const char32_t c : key.toUcs4()) {
        if (c == U'_') {
            upperNext = true;
            continue;
        }
        const QString character = QString::fromUcs4(&c, 1);
        result += upperNext ? character.toUpper() : character;
        upperNext = false;
    }
    return result;
}

namespace toml_reading {

bool readBool(const TOMLValue& value, const CodingPath& path)
{
    if (const bool* boolean = value.booleanValue())
        return *boolean;
    throwMismatch("Bool", value, path);
}

QString readString(const TOMLValue& value, const CodingPath& path)
{
    if (const QString* text = value.stringValue())
        return *text;
    throwMismatch("String", value, path);
}

double readDouble(const TOMLValue& value, const CodingPath& path)
{
    if (const double* number = value.floatValue())
        return *number;
    if (const std::int64_t* integer = value.integerValue())
        return static_cast<double>(*integer);
    throwMismatch("Double", value, path);
}

std::int64_t readInt64(const TOMLValue& value, const CodingPath& path)
{
    if (const std::int64_t* integer = value.integerValue())
        return *integer;
    throwMismatch("Int64", value, path);
}

void throwOutOfRange(std::int64_t value, bool isSigned, size_t size, const CodingPath& path)
{
    throw DecodingError::dataCorrupted(path, QStringLiteral("Number %1 does not fit in %2Int%3")
                                                 .arg(value)
                                                 .arg(isSigned ? QString() : QStringLiteral("U"))
                                                 .arg(size * 8));
}

Instant readDate(const TOMLValue& value, const CodingPath& path, const DecodingOptions& options, bool numbersAreDates)
{
    if (const Instant* instant = value.offsetDateTimeValue())
        return *instant;
    std::optional<LocalDateTime> local;
    if (const LocalDateTime* dateTime = value.localDateTimeValue())
        local = *dateTime;
    else if (const LocalDate* date = value.localDateValue())
        local = LocalDateTime {date->year, date->month, date->day, 0, 0, 0, 0};
    if (local) {
        if (auto instant = instantInLocalTimeZone(*local))
            return *instant;
        throw DecodingError::dataCorrupted(path, QStringLiteral("Invalid date components"));
    }
    const double* number = value.floatValue();
    if (number && numbersAreDates && options.dateDecodingStrategy != DateDecodingStrategy::iso8601) {
        const double seconds = options.dateDecodingStrategy == DateDecodingStrategy::secondsSince1970 ? *number
                                                                                                      : *number / 1000;
        if (auto instant = Instant::fromSecondsSince1970(seconds))
            return *instant;
        throw DecodingError::dataCorrupted(path, QStringLiteral("Number %1 is not a date").arg(*number));
    }
    throwMismatch("Date", value, path);
}

LocalDateTime readLocalDateTime(const TOMLValue& value, const CodingPath& path)
{
    if (const LocalDateTime* dateTime = value.localDateTimeValue())
        return *dateTime;
    throwMismatch("LocalDateTime", value, path);
}

LocalDate readLocalDate(const TOMLValue& value, const CodingPath& path)
{
    if (const LocalDate* date = value.localDateValue())
        return *date;
    throwMismatch("LocalDate", value, path);
}

LocalTime readLocalTime(const TOMLValue& value, const CodingPath& path)
{
    if (const LocalTime* time = value.localTimeValue())
        return *time;
    throwMismatch("LocalTime", value, path);
}

} // namespace toml_reading

TOMLRecordDecoder::TOMLRecordDecoder(TOMLValue value, CodingPath codingPath, TOMLUserInfo userInfo,
                                     DecodingOptions options)
{
    auto owner = std::make_shared<const TOMLValue>(std::move(value));
    context_ = {owner, owner.get(), std::move(codingPath), std::move(userInfo), options};
}

TOMLKeyedDecodingContainer TOMLRecordDecoder::container() const
{
    return keyedOver(context_, kDictionaryType, "Expected table, found ");
}

TOMLUnkeyedDecodingContainer TOMLRecordDecoder::unkeyedContainer() const
{
    return unkeyedOver(context_, kArrayType, "Expected array, found ");
}

TOMLSingleValueDecodingContainer TOMLRecordDecoder::singleValueContainer() const
{
    return TOMLSingleValueDecodingContainer(context_);
}

TOMLKeyedDecodingContainer::TOMLKeyedDecodingContainer(Context context) : context_(std::move(context))
{
    Q_ASSERT(context_.value->tableValue());
}

const TOMLValue* TOMLKeyedDecodingContainer::lookup(const TOMLCodingKey& key) const
{
    if (context_.options.keyDecodingStrategy == KeyDecodingStrategy::useDefaultKeys)
        return table().value(key.stringValue);
    // The table's first key (in byte order, as the parser gives them) that
    // converts to the record's key; a key already in camel case converts to
    // itself.
    const auto& keys = table().keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keyFromSnakeCase(keys[i]) == key.stringValue)
            return &table().values()[i];
    }
    return nullptr;
}

QList<TOMLCodingKey> TOMLKeyedDecodingContainer::allKeys() const
{
    QList<TOMLCodingKey> keys;
    QSet<QString> seen;
    for (const auto& key : table().keys()) {
        const QString text = context_.options.keyDecodingStrategy == KeyDecodingStrategy::useDefaultKeys
                                 ? key
                                 : keyFromSnakeCase(key);
        if (!seen.contains(text)) {
            seen.insert(text);
            keys << TOMLCodingKey(text);
        }
    }
    return keys;
}

Context TOMLKeyedDecodingContainer::contextFor(const TOMLCodingKey& key) const
{
    const TOMLValue* value = lookup(key);
    if (!value)
        throw DecodingError::keyNotFound(key, context_.codingPath,
                                         QStringLiteral("Key '%1' not found").arg(key.stringValue));
    return childContext(context_, *value, extended(context_.codingPath, key));
}

TOMLKeyedDecodingContainer TOMLKeyedDecodingContainer::nestedContainer(const TOMLCodingKey& key) const
{
    return keyedOver(contextFor(key), kDictionaryType, "Expected Dictionary<String, Any>, found ");
}

TOMLUnkeyedDecodingContainer TOMLKeyedDecodingContainer::nestedUnkeyedContainer(const TOMLCodingKey& key) const
{
    return unkeyedOver(contextFor(key), kArrayType, "Expected Array<Any>, found ");
}

TOMLRecordDecoder TOMLKeyedDecodingContainer::superDecoder() const
{
    return TOMLRecordDecoder(context_);
}

TOMLRecordDecoder TOMLKeyedDecodingContainer::superDecoder(const TOMLCodingKey& key) const
{
    return TOMLRecordDecoder(contextFor(key));
}

TOMLUnkeyedDecodingContainer::TOMLUnkeyedDecodingContainer(Context context) : context_(std::move(context))
{
    Q_ASSERT(context_.value->arrayValue());
}

Context TOMLUnkeyedDecodingContainer::nextContext()
{
    const TOMLCodingKey key = TOMLCodingKey::index(currentIndex_);
    if (isAtEnd())
        throw DecodingError::valueNotFound(QStringLiteral("Any"), extended(context_.codingPath, key),
                                           QStringLiteral("Unkeyed container is at end"));
    const TOMLValue& element = array()[static_cast<size_t>(currentIndex_)];
    ++currentIndex_;
    return childContext(context_, element, extended(context_.codingPath, key));
}

TOMLKeyedDecodingContainer TOMLUnkeyedDecodingContainer::nestedContainer()
{
    return keyedOver(nextContext(), kDictionaryType, "Expected Dictionary<String, Any>, found ");
}

TOMLUnkeyedDecodingContainer TOMLUnkeyedDecodingContainer::nestedUnkeyedContainer()
{
    return unkeyedOver(nextContext(), kArrayType, "Expected Array<Any>, found ");
}

TOMLRecordDecoder TOMLUnkeyedDecodingContainer::superDecoder()
{
    return TOMLRecordDecoder(nextContext());
}

} // namespace vardun
