#include "core/services/IPLocation.h"

#include "core/handles/EngineError.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace vardun {

namespace {

std::optional<QString> strictText(ostra_str_ref ref)
{
    if (!ref.ptr)
        return std::nullopt;
    QString text = QString::fromUtf8(ref.ptr, static_cast<qsizetype>(ref.len));
    // Strict UTF-8: a lossy decode does not survive the round trip.
    if (text.toUtf8() != QByteArray::fromRawData(ref.ptr, static_cast<qsizetype>(ref.len)))
        return std::nullopt;
    return text;
}

} // namespace

IPLocation::IPLocation(QString country, QString countryISOCode, std::optional<QString> city,
                       std::optional<QString> state)
    : country_(std::move(country))
    , countryISOCode_(std::move(countryISOCode))
    , city_(std::move(city))
    , state_(std::move(state))
{
}

std::shared_ptr<const IPLocation> IPLocation::fromEngine(ostra_ip_location* handle)
{
    if (!handle)
        return nullptr;
    auto country = strictText(ostra_ip_location_country(handle));
    auto iso = strictText(ostra_ip_location_country_iso_code(handle));
    auto state = strictText(ostra_ip_location_state(handle));
    auto city = strictText(ostra_ip_location_city(handle));
    ostra_ip_location_free(handle);
    // The engine always names the country; an empty text stands in otherwise.
    return std::make_shared<const IPLocation>(country.value_or(QString()), iso.value_or(QString()), std::move(city),
                                              std::move(state));
}

QJsonObject IPLocation::encode() const
{
    QJsonObject object;
    object.insert("country", country_);
    object.insert("countryISOCode", countryISOCode_);
    if (city_)
        object.insert("city", *city_);
    if (state_)
        object.insert("state", *state_);
    return object;
}

std::optional<IPLocation> IPLocation::decode(const QJsonObject& object)
{
    const QJsonValue country = object.value("country");
    const QJsonValue iso = object.value("countryISOCode");
    if (!country.isString() || !iso.isString())
        return std::nullopt;
    auto optionalText = [&](const char* key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    return IPLocation(country.toString(), iso.toString(), optionalText("city"), optionalText("state"));
}

QString IPLocation::countryFlag() const
{
    return CountryFlagImages::shared().flag(countryISOCode_);
}

QString IPLocation::debugDescription() const
{
    return QString::fromUtf8(QJsonDocument(encode()).toJson(QJsonDocument::Indented));
}

CountryFlagImages& CountryFlagImages::shared()
{
    static CountryFlagImages images;
    return images;
}

CountryFlagImages::CountryFlagImages()
    : folder_(QStringLiteral(":/Flags")), placeholder_(QStringLiteral(":/UnknownFlag.svg"))
{
}

void CountryFlagImages::setFolder(const QString& folder)
{
    folder_ = folder;
    cache_.clear();
}

QString CountryFlagImages::flag(const QString& isoCode)
{
    if (isoCode.isEmpty())
        return placeholder_;
    auto found = cache_.constFind(isoCode);
    if (found != cache_.constEnd())
        return *found;
    ++lookups_;
    // Codes come from a database file: only plain letters name a file.
    bool plain = isoCode.size() <= 8;
    for (QChar c : isoCode)
        plain = plain && c.isLetterOrNumber() && c.unicode() < 128;
    // Databases give upper-case codes; the image files are named in lower case.
    const QString path = folder_ + QLatin1Char('/') + isoCode.toLower() + QStringLiteral(".png");
    const QString image = plain && QFileInfo(path).isFile() ? path : placeholder_;
    cache_.insert(isoCode, image);
    return image;
}

void setGeoIPDatabase(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    ostra_error* err = nullptr;
    ostra_geoip_set_database(utf8.constData(), &err);
    if (err)
        throw EngineError(err);
}

} // namespace vardun
