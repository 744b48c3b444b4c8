#pragma once

#include "ostra.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace vardun {

// Where a server is, as the GeoIP database says. Immutable; keeps no engine
// object.
class IPLocation {
public:
    IPLocation(QString country, QString countryISOCode, std::optional<QString> city = std::nullopt,
               std::optional<QString> state = std::nullopt);

    // Takes over the handle and frees it; nothing for a null handle.
    static std::shared_ptr<const IPLocation> fromEngine(ostra_ip_location* handle);

    const QString& country() const { return country_; }
    const QString& countryISOCode() const { return countryISOCode_; }
    const std::optional<QString>& city() const { return city_; }
    const std::optional<QString>& state() const { return state_; }

    // Keys "country", "countryISOCode", "city", "state"; city and state only
    // when present. Decoding needs country and ISO code as texts.
    QJsonObject encode() const;
    static std::optional<IPLocation> decode(const QJsonObject& object);

    // The flag image's file for the ISO code (see CountryFlagImages).
    QString countryFlag() const;
    QString debugDescription() const;

    bool operator==(const IPLocation&) const = default;

private:
    QString country_;
    QString countryISOCode_;
    std::optional<QString> city_;
    std::optional<QString> state_;
};

// Flag images by ISO code: "<code in lower case>.png" in the flags folder,
// looked up once per code; codes without an image get the placeholder. The
// images are the window layer's resources (resources/images/flags.qrc),
// registered with its images at start. Main thread.
class CountryFlagImages {
public:
    static CountryFlagImages& shared();

    QString flag(const QString& isoCode);
    const QString& placeholder() const { return placeholder_; }

    // Where the images are (the application's resources by default).
    void setFolder(const QString& folder);
    int lookups() const { return lookups_; } // resource searches so far

private:
    CountryFlagImages();

    QString folder_;
    QString placeholder_;
    QHash<QString, QString> cache_;
    int lookups_ = 0;
};

// Hands the database file to the engine. Throws EngineError.
void setGeoIPDatabase(const QString& path);

} // namespace vardun
