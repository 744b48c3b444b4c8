#pragma once

#include <QDateTime>
#include <QString>

namespace vardun {

// When a cookie expires: at an instant, or with the browser session.
class HTTPCookieExpiration {
public:
    enum class Kind { dateTime, session };

    static HTTPCookieExpiration dateTime(QDateTime date)
    {
        return HTTPCookieExpiration(Kind::dateTime, std::move(date));
    }
    static HTTPCookieExpiration session() { return HTTPCookieExpiration(Kind::session, QDateTime()); }

    Kind kind() const { return kind_; }
    // The instant (UTC) of dateTime; invalid for session.
    const QDateTime& date() const { return date_; }

    // "Session", or the instant as ISO 8601 in UTC ("2015-10-21T07:28:00Z").
    QString description() const;

    friend bool operator==(const HTTPCookieExpiration&, const HTTPCookieExpiration&) = default;

private:
    HTTPCookieExpiration(Kind kind, QDateTime date) : kind_(kind), date_(std::move(date)) {}

    Kind kind_;
    QDateTime date_;
};

} // namespace vardun
