#include "toml/TOMLEncodingContainers.h"

#include <QTextBoundaryFinder>

namespace vardun {

namespace {

CodingPath pathPlus(const CodingPath& path, const TOMLCodingKey& key)
{
    CodingPath result = path;
    result << key;
    return result;
}

std::optional<TOMLValue> slotValue(const toml_writing::Slot& slot)
{
    if (const auto* value = std::get_if<TOMLValue>(&slot))
        return *value;
    return std::get<toml_writing::EncoderStatePtr>(slot)->currentValue();
}

[[noreturn]] void throwUnwritable(const QString& what, const CodingPath& path)
{
    throw TOMLEncodingError::invalidValue(what + QStringLiteral(" cannot be written in TOML"), path);
}

// Cased as Unicode's Cased property has it, for one code point.
bool isCasedCodePoint(char32_t c)
{
    return QChar::isUpper(c) || QChar::isLower(c) || QChar::isTitleCase(c);
}

bool isUpperCaseCharacter(const QString& character)
{
    const QList<uint> codePoints = character.toUcs4();
    if (codePoints.size() == 1 && QChar::isUpper(codePoints.first()))
        return true;
    const bool cased = (codePoints.size() == 1 && isCasedCodePoint(codePoints.first()))
                       || character.toLower() != character;
    return cased && character.toUpper() == character;
}

} // namespace

TOMLEncodingError::TOMLEncodingError(Kind kind, const QString& description, CodingPath path)
    : std::runtime_error(description.toStdString()), kind_(kind), codingPath_(std::move(path))
{
}

TOMLEncodingError TOMLEncodingError::invalidValue(QString message, CodingPath path)
{
    const QString text = QStringLiteral("Invalid value at '%1': %2").arg(codingPathText(path), message);
    return {Kind::invalidValue, text, std::move(path)};
}

TOMLEncodingError TOMLEncodingError::unsupportedType(QString typeName, CodingPath path)
{
    const QString text = QStringLiteral("Unsupported type '%1' at '%2'").arg(typeName, codingPathText(path));
    return {Kind::unsupportedType, text, std::move(path)};
}

TOMLEncodingError TOMLEncodingError::invalidKey(QString key)
{
    return {Kind::invalidKey, QStringLiteral("Invalid TOML key: '%1'").arg(key), {}};
}

QString snakeCased(const QString& key)
{
    QString result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, key);
    qsizetype start = 0;
    bool first = true;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        if (end == start)
            continue;
        const QString character = key.mid(start, end - start);
        if (isUpperCaseCharacter(character)) {
            if (!first)
                result += QLatin1Char('_');
            result += character.toLower();
        } else {
            result += character;
        }
        first = false;
        start = end;
    }
    return result;
}

namespace toml_writing {

void KeyedStorage::set(const QString& key, Slot slot)
{
    const auto found = index.constFind(key);
    if (found != index.constEnd()) {
        items[*found] = std::move(slot);
        return;
    }
    index.insert(key, keys.size());
    keys.push_back(key);
    items.push_back(std::move(slot));
}

EncoderStatePtr EncoderState::child(CodingPath path) const
{
    auto state = std::make_shared<EncoderState>();
    state->codingPath = std::move(path);
    state->userInfo = userInfo;
    state->options = options;
    return state;
}

std::optional<TOMLValue> EncoderState::currentValue() const
{
    if (const auto* plain = std::get_if<TOMLValue>(&value))
        return *plain;
    if (const auto* keyed = std::get_if<std::shared_ptr<KeyedStorage>>(&value)) {
        TOMLTable table;
        for (size_t i = 0; i < (*keyed)->keys.size(); ++i) {
            if (auto entry = slotValue((*keyed)->items[i]))
                table.insert((*keyed)->keys[i], std::move(*entry));
        }
        return TOMLValue::table(std::move(table));
    }
    if (const auto* unkeyed = std::get_if<std::shared_ptr<UnkeyedStorage>>(&value)) {
        TOMLValue::Array elements;
        for (const auto& slot : (*unkeyed)->items) {
            if (auto element = slotValue(slot))
                elements.push_back(std::move(*element));
        }
        return TOMLValue::array(std::move(elements));
    }
    return std::nullopt;
}

QString EncoderState::convertKey(const TOMLCodingKey& key) const
{
    if (options.keyEncodingStrategy == KeyEncodingStrategy::convertToSnakeCase)
        return snakeCased(key.stringValue);
    return key.stringValue;
}

TOMLValue boxDate(const Instant& value, const EncodingOptions& options, const CodingPath& valuePath)
{
    switch (options.dateEncodingStrategy) {
    case DateEncodingStrategy::iso8601: {
        const LocalDateTime utc = utcDateTimeOf(value);
        if (!isWritable(LocalDate {utc.year, utc.month, utc.day}))
            throwUnwritable(QStringLiteral("The date ") + textForm(value), valuePath);
        return TOMLValue::offsetDateTime(value);
    }
    case DateEncodingStrategy::localDateTime:
        return boxLocal(localDateTimeOf(value), valuePath);
    case DateEncodingStrategy::localDate: {
        const LocalDateTime local = localDateTimeOf(value);
        return boxLocal(LocalDate {local.year, local.month, local.day}, valuePath);
    }
    case DateEncodingStrategy::localTime: {
        const LocalDateTime local = localDateTimeOf(value);
        return boxLocal(LocalTime {local.hour, local.minute, local.second, local.nanosecond}, valuePath);
    }
    case DateEncodingStrategy::secondsSince1970:
        return TOMLValue::floating(value.secondsSince1970());
    case DateEncodingStrategy::millisecondsSince1970:
        return TOMLValue::floating(value.secondsSince1970() * 1000);
    }
    return TOMLValue::offsetDateTime(value);
}

TOMLValue boxLocal(const LocalDateTime& value, const CodingPath& valuePath)
{
    if (!isWritable(value))
        throwUnwritable(QStringLiteral("The local date-time ") + textForm(value), valuePath);
    return TOMLValue::localDateTime(value);
}

TOMLValue boxLocal(const LocalDate& value, const CodingPath& valuePath)
{
    if (!isWritable(value))
        throwUnwritable(QStringLiteral("The local date ") + textForm(value), valuePath);
    return TOMLValue::localDate(value);
}

TOMLValue boxLocal(const LocalTime& value, const CodingPath& valuePath)
{
    if (!isWritable(value))
        throwUnwritable(QStringLiteral("The local time ") + textForm(value), valuePath);
    return TOMLValue::localTime(value);
}

TOMLValue boxUnsigned(std::uint64_t value, const CodingPath& valuePath)
{
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw TOMLEncodingError::invalidValue(
            QStringLiteral("The number %1 is too large for a TOML integer").arg(value), valuePath);
    return TOMLValue::integer(static_cast<std::int64_t>(value));
}

void throwNothingEncoded(const QString& typeName, const CodingPath& path)
{
    throw TOMLEncodingError::invalidValue(QStringLiteral("Unable to encode ") + typeName, path);
}

} // namespace toml_writing

TOMLKeyedEncodingContainer TOMLRecordEncoder::container()
{
    return TOMLKeyedEncodingContainer(state_, state_->codingPath);
}

TOMLUnkeyedEncodingContainer TOMLRecordEncoder::unkeyedContainer()
{
    return TOMLUnkeyedEncodingContainer(state_, state_->codingPath);
}

TOMLSingleValueEncodingContainer TOMLRecordEncoder::singleValueContainer()
{
    return TOMLSingleValueEncodingContainer(state_, state_->codingPath);
}

TOMLKeyedEncodingContainer::TOMLKeyedEncodingContainer(toml_writing::EncoderStatePtr encoder, CodingPath codingPath)
    : encoder_(std::move(encoder))
    , codingPath_(std::move(codingPath))
    , storage_(std::make_shared<toml_writing::KeyedStorage>())
{
    encoder_->value = storage_;
}

CodingPath TOMLKeyedEncodingContainer::pathWith(const TOMLCodingKey& key) const
{
    return pathPlus(codingPath_, key);
}

void TOMLKeyedEncodingContainer::store(const TOMLCodingKey& key, toml_writing::Slot slot)
{
    storage_->set(encoder_->convertKey(key), std::move(slot));
    // The container written last is what the encoder holds.
    encoder_->value = storage_;
}

TOMLKeyedEncodingContainer TOMLKeyedEncodingContainer::nestedContainer(const TOMLCodingKey& key)
{
    const auto nested = encoder_->child(pathWith(key));
    TOMLKeyedEncodingContainer container(nested, nested->codingPath);
    store(key, nested);
    return container;
}

TOMLUnkeyedEncodingContainer TOMLKeyedEncodingContainer::nestedUnkeyedContainer(const TOMLCodingKey& key)
{
    const auto nested = encoder_->child(pathWith(key));
    TOMLUnkeyedEncodingContainer container(nested, nested->codingPath);
    store(key, nested);
    return container;
}

TOMLRecordEncoder TOMLKeyedEncodingContainer::superEncoder(const TOMLCodingKey& key)
{
    const auto nested = encoder_->child(pathWith(key));
    store(key, nested);
    return TOMLRecordEncoder(nested);
}

TOMLRecordEncoder TOMLKeyedEncodingContainer::superEncoder()
{
    const auto nested = encoder_->child(codingPath_);
    storage_->set(QStringLiteral("super"), nested);
    encoder_->value = storage_;
    return TOMLRecordEncoder(nested);
}

TOMLUnkeyedEncodingContainer::TOMLUnkeyedEncodingContainer(toml_writing::EncoderStatePtr encoder, CodingPath codingPath)
    : encoder_(std::move(encoder))
    , codingPath_(std::move(codingPath))
    , storage_(std::make_shared<toml_writing::UnkeyedStorage>())
{
    encoder_->value = storage_;
}

CodingPath TOMLUnkeyedEncodingContainer::nextPath() const
{
    return pathPlus(codingPath_, TOMLCodingKey::index(count()));
}

void TOMLUnkeyedEncodingContainer::append(toml_writing::Slot slot)
{
    storage_->items.push_back(std::move(slot));
    encoder_->value = storage_;
}

TOMLKeyedEncodingContainer TOMLUnkeyedEncodingContainer::nestedContainer()
{
    const auto nested = encoder_->child(nextPath());
    TOMLKeyedEncodingContainer container(nested, nested->codingPath);
    append(nested);
    return container;
}

TOMLUnkeyedEncodingContainer TOMLUnkeyedEncodingContainer::nestedUnkeyedContainer()
{
    const auto nested = encoder_->child(nextPath());
    TOMLUnkeyedEncodingContainer container(nested, nested->codingPath);
    append(nested);
    return container;
}

TOMLRecordEncoder TOMLUnkeyedEncodingContainer::superEncoder()
{
    const auto nested = encoder_->child(nextPath());
    append(nested);
    return TOMLRecordEncoder(nested);
}

} // namespace vardun
