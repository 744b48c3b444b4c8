#include "toml/TOMLValue.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <cmath>

namespace vardun {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar, and
// back (astronomical years: the year before 1 is 0); exact for any year a
// 64-bit second count reaches.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

LocalDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - ((value % divisor != 0) && ((value < 0) != (divisor < 0)));
}

bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t daysInMonth(std::int64_t year, std::int64_t month)
{
    static constexpr std::int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The calendar of QDate has no year 0: the year before 1 is -1.
int qtYear(std::int64_t astronomicalYear)
{
    return static_cast<int>(astronomicalYear <= 0 ? astronomicalYear - 1 : astronomicalYear);
}
std::int64_t astronomicalYear(int qtYear)
{
    return qtYear < 0 ? qtYear + 1 : qtYear;
}

QString padded(std::int64_t value, int width)
{
    QString digits = QString::number(value < 0 ? -value : value).rightJustified(width, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString fraction(std::int64_t nanosecond)
{
    if (nanosecond < 1)
        return {};
    QString digits = padded(nanosecond, 9);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return QLatin1Char('.') + digits;
}

QString timeDigits(std::int64_t hour, std::int64_t minute, std::int64_t second)
{
    return padded(hour, 2) + QLatin1Char(':') + padded(minute, 2) + QLatin1Char(':') + padded(second, 2);
}

} // namespace

std::optional<Instant> Instant::fromSecondsSince1970(double seconds)
{
    // Beyond ±2^62 seconds no calendar is of use.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 4.6e18)
        return std::nullopt;
    const double whole = std::floor(seconds);
    auto nanoseconds = static_cast<std::int64_t>(std::llround((seconds - whole) * kNanosecondsPerSecond));
    auto result = static_cast<std::int64_t>(whole);
    if (nanoseconds >= kNanosecondsPerSecond) {
        nanoseconds -= kNanosecondsPerSecond;
        ++result;
    }
    return Instant {result, static_cast<std::int32_t>(nanoseconds)};
}

double Instant::secondsSince1970() const
{
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / kNanosecondsPerSecond;
}

size_t qHash(const LocalDate& value, size_t seed)
{
    return qHashMulti(seed, value.year, value.month, value.day);
}

size_t qHash(const LocalTime& value, size_t seed)
{
    return qHashMulti(seed, value.hour, value.minute, value.second, value.nanosecond);
}

size_t qHash(const LocalDateTime& value, size_t seed)
{
    return qHashMulti(seed, value.year, value.month, value.day, value.hour, value.minute, value.second,
                      value.nanosecond);
}

QString textForm(const LocalDate& value)
{
    return padded(value.year, 4) + QLatin1Char('-') + padded(value.month, 2) + QLatin1Char('-') + padded(value.day, 2);
}

QString textForm(const LocalTime& value)
{
    return timeDigits(value.hour, value.minute, value.second) + fraction(value.nanosecond);
}

QString textForm(const LocalDateTime& value)
{
    return textForm(LocalDate {value.year, value.month, value.day}) + QLatin1Char('T')
           + timeDigits(value.hour, value.minute, value.second) + fraction(value.nanosecond);
}

QString textForm(const Instant& value)
{
    const LocalDateTime utc = utcDateTimeOf(value);
    return textForm(LocalDate {utc.year, utc.month, utc.day}) + QLatin1Char('T')
           + timeDigits(utc.hour, utc.minute, utc.second) + QLatin1Char('.') + padded(utc.nanosecond / 1'000'000, 3)
           + QLatin1Char('Z');
}

bool isWritable(const LocalDate& value)
{
    return value.year >= 0 && value.year <= 9999 && value.month >= 1 && value.month <= 12 && value.day >= 1
           && value.day <= daysInMonth(value.year, value.month);
}

bool isWritable(const LocalTime& value)
{
    return value.hour >= 0 && value.hour <= 23 && value.minute >= 0 && value.minute <= 59 && value.second >= 0
           && value.second <= 59 && value.nanosecond >= 0 && value.nanosecond < kNanosecondsPerSecond;
}

bool isWritable(const LocalDateTime& value)
{
    return isWritable(LocalDate {value.year, value.month, value.day})
           && isWritable(LocalTime {value.hour, value.minute, value.second, value.nanosecond});
}

std::optional<Instant> instantInLocalTimeZone(const LocalDateTime& value)
{
    if (value.year < -100'000 || value.year > 100'000 || value.nanosecond < 0
        || value.nanosecond >= kNanosecondsPerSecond)
        return std::nullopt;
    const QDate date(qtYear(value.year), static_cast<int>(value.month), static_cast<int>(value.day));
    const QTime time(static_cast<int>(value.hour), static_cast<int>(value.minute), static_cast<int>(value.second));
    const QDateTime local(date, time, Qt::LocalTime);
    if (!date.isValid() || !time.isValid() || !local.isValid())
        return std::nullopt;
    return Instant {local.toSecsSinceEpoch(), static_cast<std::int32_t>(value.nanosecond)};
}

LocalDateTime localDateTimeOf(const Instant& value)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(value.seconds, Qt::LocalTime);
    const QDate date = local.date();
    const QTime time = local.time();
    return {astronomicalYear(date.year()),
            date.month(),
            date.day(),
            time.hour(),
            time.minute(),
            time.second(),
            value.nanoseconds};
}

std::optional<Instant> instantAtOffset(const LocalDateTime& value, std::int64_t offsetMinutes)
{
    if (!isWritable(value) || offsetMinutes <= -24 * 60 || offsetMinutes >= 24 * 60)
        return std::nullopt;
    const std::int64_t seconds = daysFromCivil(value.year, value.month, value.day) * kSecondsPerDay + value.hour * 3600
                                 + value.minute * 60 + value.second - offsetMinutes * 60;
    return Instant {seconds, static_cast<std::int32_t>(value.nanosecond)};
}

LocalDateTime utcDateTimeOf(const Instant& value)
{
    const std::int64_t days = floorDivide(value.seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = value.seconds - days * kSecondsPerDay;
    const LocalDate date = civilFromDays(days);
    return {date.year,        date.month,       date.day, secondOfDay / 3600, secondOfDay / 60 % 60,
            secondOfDay % 60, value.nanoseconds};
}

TOMLCodingKey TOMLCodingKey::index(std::int64_t index)
{
    TOMLCodingKey key(QStringLiteral("Index ") + QString::number(index));
    key.intValue = index;
    return key;
}

QString codingPathText(const CodingPath& path)
{
    QStringList texts;
    for (const auto& key : path)
        texts << key.stringValue;
    return texts.join(QLatin1Char('.'));
}

const TOMLValue* TOMLTable::value(const QString& key) const
{
    const auto found = index_.constFind(key);
    return found == index_.constEnd() ? nullptr : &values_[*found];
}

void TOMLTable::insert(const QString& key, TOMLValue value)
{
    const auto found = index_.constFind(key);
    if (found != index_.constEnd()) {
        values_[*found] = std::move(value);
        return;
    }
    index_.insert(key, keys_.size());
    keys_.push_back(key);
    values_.push_back(std::move(value));
}

bool TOMLTable::operator==(const TOMLTable& other) const
{
    if (size() != other.size())
        return false;
    for (size_t i = 0; i < keys_.size(); ++i) {
        const TOMLValue* theirs = other.value(keys_[i]);
        if (!theirs || !(values_[i] == *theirs))
            return false;
    }
    return true;
}

TOMLValue TOMLValue::string(QString value)
{
    return TOMLValue(Storage(std::in_place_type<QString>, std::move(value)));
}
TOMLValue TOMLValue::integer(std::int64_t value)
{
    return TOMLValue(Storage(std::in_place_type<std::int64_t>, value));
}
TOMLValue TOMLValue::floating(double value)
{
    return TOMLValue(Storage(std::in_place_type<double>, value));
}
TOMLValue TOMLValue::boolean(bool value)
{
    return TOMLValue(Storage(std::in_place_type<bool>, value));
}
TOMLValue TOMLValue::offsetDateTime(Instant value)
{
    return TOMLValue(Storage(std::in_place_type<Instant>, value));
}
TOMLValue TOMLValue::localDateTime(LocalDateTime value)
{
    return TOMLValue(Storage(std::in_place_type<LocalDateTime>, value));
}
TOMLValue TOMLValue::localDate(LocalDate value)
{
    return TOMLValue(Storage(std::in_place_type<LocalDate>, value));
}
TOMLValue TOMLValue::localTime(LocalTime value)
{
    return TOMLValue(Storage(std::in_place_type<LocalTime>, value));
}
TOMLValue TOMLValue::array(Array value)
{
    return TOMLValue(Storage(std::in_place_type<Array>, std::move(value)));
}
TOMLValue TOMLValue::table(TOMLTable value)
{
    return TOMLValue(Storage(std::in_place_type<TOMLTable>, std::move(value)));
}
TOMLValue TOMLValue::table()
{
    return table(TOMLTable());
}

const char* TOMLValue::kindName() const
{
    switch (kind()) {
    case Kind::string:
        return "string";
    case Kind::integer:
        return "integer";
    case Kind::floating:
        return "float";
    case Kind::boolean:
        return "boolean";
    case Kind::offsetDateTime:
        return "offset date-time";
    case Kind::localDateTime:
        return "local date-time";
    case Kind::localDate:
        return "local date";
    case Kind::localTime:
        return "local time";
    case Kind::array:
        return "array";
    case Kind::table:
        return "table";
    }
    return "";
}

bool TOMLValue::operator==(const TOMLValue& other) const
{
    // The variant's own equality compares doubles as IEEE numbers and the
    // rest by their own equality.
    return storage_ == other.storage_;
}

} // namespace vardun
