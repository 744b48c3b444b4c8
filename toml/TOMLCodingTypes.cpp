#include "toml/TOMLCodingTypes.h"

namespace vardun {

LocalDate TOMLCoding<LocalDate>::decode(const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {c.decode<std::int64_t>("year"), c.decode<std::int64_t>("month"), c.decode<std::int64_t>("day")};
}

void TOMLCoding<LocalDate>::encode(const LocalDate& value, TOMLRecordEncoder& encoder)
{
    auto c = encoder.container();
    c.encode(value.year, "year");
    c.encode(value.month, "month");
    c.encode(value.day, "day");
}

LocalTime TOMLCoding<LocalTime>::decode(const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {c.decode<std::int64_t>("hour"), c.decode<std::int64_t>("minute"), c.decode<std::int64_t>("second"),
            c.decode<std::int64_t>("nanosecond")};
}

void TOMLCoding<LocalTime>::encode(const LocalTime& value, TOMLRecordEncoder& encoder)
{
    auto c = encoder.container();
    c.encode(value.hour, "hour");
    c.encode(value.minute, "minute");
    c.encode(value.second, "second");
    c.encode(value.nanosecond, "nanosecond");
}

LocalDateTime TOMLCoding<LocalDateTime>::decode(const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {c.decode<std::int64_t>("year"),      c.decode<std::int64_t>("month"),  c.decode<std::int64_t>("day"),
            c.decode<std::int64_t>("hour"),      c.decode<std::int64_t>("minute"), c.decode<std::int64_t>("second"),
            c.decode<std::int64_t>("nanosecond")};
}

void TOMLCoding<LocalDateTime>::encode(const LocalDateTime& value, TOMLRecordEncoder& encoder)
{
    auto c = encoder.container();
    c.encode(value.year, "year");
    c.encode(value.month, "month");
    c.encode(value.day, "day");
    c.encode(value.hour, "hour");
    c.encode(value.minute, "minute");
    c.encode(value.second, "second");
    c.encode(value.nanosecond, "nanosecond");
}

} // namespace vardun
