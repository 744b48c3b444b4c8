#pragma once

#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

namespace vardun {

// What the user's system thinks of a CA certificate.
struct CACertificateStatus {
    qint64 rawValue = 0;

    static constexpr qint64 installedBit = 1;
    static constexpr qint64 trustedBit = 2;
    static constexpr qint64 expiredBit = 4;
    static CACertificateStatus installed() { return {installedBit}; }
    static CACertificateStatus trusted() { return {trustedBit}; }
    static CACertificateStatus expired() { return {expiredBit}; }

    CACertificateStatus() = default;
    constexpr CACertificateStatus(qint64 raw) : rawValue(raw) {}
    CACertificateStatus(std::initializer_list<CACertificateStatus> options)
    {
        for (auto o : options)
            rawValue |= o.rawValue;
    }

    bool contains(CACertificateStatus o) const { return (rawValue & o.rawValue) == o.rawValue; }
    void insert(CACertificateStatus o) { rawValue |= o.rawValue; }
    bool isEmpty() const { return rawValue == 0; }
    bool isValidAndTrusted() const { return contains(trusted()) && !contains(expired()); }
    bool operator==(const CACertificateStatus&) const = default;

    // The names shown for the options, in order; changeable.
    static std::vector<std::pair<CACertificateStatus, QString>>& debugDescriptions();
    // "[Installed, Trusted]"; "[]" for none.
    QString description() const;
};

} // namespace vardun
