#include "composer/model/RequestOptions.h"

#include <limits>
#include <utility>

namespace vardun {

#define VARDUN_COMPOSER_KEY(Type, name, defaultValue)                                                                  \
    const SettingsKey<Type>& ComposerKeys::name()                                                                      \
    {                                                                                                                  \
        static const SettingsKey<Type> key(QStringLiteral(#name), QStringLiteral(#name), defaultValue);                \
        return key;                                                                                                    \
    }

VARDUN_COMPOSER_KEY(RequestHTTPVersion, composerHTTPVersion, RequestHTTPVersion::automatic)
VARDUN_COMPOSER_KEY(bool, composerAddDefaultUserAgent, true)
VARDUN_COMPOSER_KEY(bool, composerFollowRedirects, true)
VARDUN_COMPOSER_KEY(bool, composerValidateTLSCertificates, true)
VARDUN_COMPOSER_KEY(std::optional<qint64>, composerTimeoutInSeconds, std::nullopt)

#undef VARDUN_COMPOSER_KEY

namespace {

// A negative stored time-out was never written by us: none.
std::optional<quint64> storedTimeout()
{
    const auto stored = ComposerKeys::composerTimeoutInSeconds().get();
    if (!stored || *stored < 0)
        return std::nullopt;
    return static_cast<quint64>(*stored);
}

} // namespace

RequestOptions::RequestOptions()
    : httpVersion_(ComposerKeys::composerHTTPVersion().get())
    , addDefaultUserAgent_(ComposerKeys::composerAddDefaultUserAgent().get())
    , followRedirects_(ComposerKeys::composerFollowRedirects().get())
    , validateTLSCertificates_(ComposerKeys::composerValidateTLSCertificates().get())
{
    setTimeoutInSeconds(storedTimeout());
}

void RequestOptions::setHTTPVersion(RequestHTTPVersion version)
{
    if (httpVersion_ == version)
        return;
    httpVersion_ = version;
    emit httpVersionChanged();
}

void RequestOptions::setAddDefaultUserAgent(bool enabled)
{
    ComposerKeys::composerAddDefaultUserAgent().set(enabled);
    if (std::exchange(addDefaultUserAgent_, enabled) != enabled)
        emit addDefaultUserAgentChanged();
}

void RequestOptions::setFollowRedirects(bool enabled)
{
    ComposerKeys::composerFollowRedirects().set(enabled);
    if (std::exchange(followRedirects_, enabled) != enabled)
        emit followRedirectsChanged();
}

void RequestOptions::setValidateTLSCertificates(bool enabled)
{
    ComposerKeys::composerValidateTLSCertificates().set(enabled);
    if (std::exchange(validateTLSCertificates_, enabled) != enabled)
        emit validateTLSCertificatesChanged();
}

void RequestOptions::setTimeoutInSeconds(std::optional<quint64> seconds)
{
    // Past the range of the stored integer is as good as no limit.
    if (seconds && *seconds > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        seconds = std::nullopt;
    ComposerKeys::composerTimeoutInSeconds().set(seconds ? std::optional<qint64>(static_cast<qint64>(*seconds))
                                                         : std::nullopt);
    if (std::exchange(timeoutInSeconds_, seconds) != seconds)
        emit timeoutInSecondsChanged();
}

} // namespace vardun

#include "moc_RequestOptions.cpp"
