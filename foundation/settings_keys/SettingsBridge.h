#pragma once

#include "foundation/settings_keys/AccessControlEntry.h"
#include "foundation/settings_keys/RangedInt.h"
#include "foundation/settings_keys/RawValueEnum.h"
#include "foundation/utils/OrderedSet.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace vardun {

// Converts a settings value to its stored form and back. `toStored` answering
// nothing removes the entry; `fromStored` answering nothing makes the key read
// its default. Stored forms: bool, qlonglong, double, QString and lists of
// them (what the preferences file keeps with its type).
template <class T, class Enable = void>
struct SettingsBridge;

template <>
struct SettingsBridge<bool> {
    static std::optional<QVariant> toStored(bool v) { return QVariant(v); }
    static std::optional<bool> fromStored(const QVariant& v)
    {
        if (v.typeId() != QMetaType::Bool)
            return std::nullopt;
        return v.toBool();
    }
};

template <>
struct SettingsBridge<qint64> {
    static std::optional<QVariant> toStored(qint64 v) { return QVariant(static_cast<qlonglong>(v)); }
    static std::optional<qint64> fromStored(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
            return v.toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return static_cast<qint64>(u);
        }
        case QMetaType::Double: {
            // A hand-edited file may say 12.0; a fraction is no integer.
            const double d = v.toDouble();
            if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.007199254740992e15)
                return std::nullopt;
            return static_cast<qint64>(d);
        }
        default:
            return std::nullopt;
        }
    }
};

// Whole numbers are numbers too; text, and values that are not finite,
// read as the default.
template <>
struct SettingsBridge<double> {
    static std::optional<QVariant> toStored(double v)
    {
        if (!std::isfinite(v))
            return std::nullopt;
        return QVariant(v);
    }
    static std::optional<double> fromStored(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            const double d = v.toDouble();
            if (!std::isfinite(d))
                return std::nullopt;
            return d;
        }
        default:
            return std::nullopt;
        }
    }
};

template <>
struct SettingsBridge<QString> {
    static std::optional<QVariant> toStored(const QString& v) { return QVariant(v); }
    static std::optional<QString> fromStored(const QVariant& v)
    {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return v.toString();
    }
};

template <class E>
struct SettingsBridge<E, std::enable_if_t<RawValueEnum<E>>> {
    static std::optional<QVariant> toStored(E v) { return QVariant(rawValue(v)); }
    static std::optional<E> fromStored(const QVariant& v)
    {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return fromRawValue<E>(v.toString());
    }
};

// Stored as the integer raw value; an integer without a case reads as nothing.
template <class E>
struct SettingsBridge<E, std::enable_if_t<IntRawValueEnum<E>>> {
    static std::optional<QVariant> toStored(E v) { return QVariant(static_cast<qlonglong>(intRawValue(v))); }
    static std::optional<E> fromStored(const QVariant& v)
    {
        auto i = SettingsBridge<qint64>::fromStored(v);
        if (!i)
            return std::nullopt;
        return fromIntRawValue<E>(*i);
    }
};

// Clamps into the type's range when written and when read.
template <class T>
struct SettingsBridge<T, std::enable_if_t<RangedIntRepresentable<T>>> {
    static std::optional<QVariant> toStored(const T& v)
    {
        return QVariant(static_cast<qlonglong>(clampedIntValue<T>(v.intValue)));
    }
    static std::optional<T> fromStored(const QVariant& v)
    {
        auto i = SettingsBridge<qint64>::fromStored(v);
        if (!i)
            return std::nullopt;
        return T(clampedIntValue<T>(*i));
    }
};

// An optional value: no value is no entry.
template <class T>
struct SettingsBridge<std::optional<T>> {
    static std::optional<QVariant> toStored(const std::optional<T>& v)
    {
        if (!v)
            return std::nullopt;
        return SettingsBridge<T>::toStored(*v);
    }
    static std::optional<std::optional<T>> fromStored(const QVariant& v)
    {
        auto inner = SettingsBridge<T>::fromStored(v);
        if (!inner)
            return std::nullopt;
        return std::optional<T>(std::move(*inner));
    }
};

// Each entry as its own compact JSON text.
template <>
struct SettingsBridge<AccessControlEntry> {
    static std::optional<QVariant> toStored(const AccessControlEntry& v) { return QVariant(v.toJson()); }
    static std::optional<AccessControlEntry> fromStored(const QVariant& v)
    {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return AccessControlEntry::fromJson(v.toString());
    }
};

namespace detail {

template <class T>
inline constexpr bool isNativelyStored =
    std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_floating_point_v<T> || std::is_same_v<T, QString>;

template <class T>
std::optional<T> nativeFromStored(const QVariant& v)
{
    if constexpr (std::is_same_v<T, bool>) {
        return SettingsBridge<bool>::fromStored(v);
    } else if constexpr (std::is_integral_v<T>) {
        auto i = SettingsBridge<qint64>::fromStored(v);
        if (!i || *i < std::numeric_limits<T>::min()
            || static_cast<qulonglong>(*i) > static_cast<qulonglong>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(*i);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)
            return std::nullopt;
        return static_cast<T>(v.toDouble());
    } else {
        if (v.typeId() != qMetaTypeId<T>())
            return std::nullopt;
        return v.value<T>();
    }
}

template <class T>
std::optional<QVariantList> listToStored(const std::vector<T>& elements)
{
    QVariantList list;
    for (const auto& e : elements) {
        if constexpr (isNativelyStored<T>) {
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
                list.append(QVariant(static_cast<qlonglong>(e)));
            else
                list.append(QVariant::fromValue(e));
        } else if (auto s = SettingsBridge<T>::toStored(e)) {
            list.append(*s);
        }
    }
    return list;
}

// Natively stored elements: every element must convert or the whole value
// reads as nothing. Bridged elements: those that fail are left out.
template <class T>
std::optional<std::vector<T>> listFromStored(const QVariant& v)
{
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    std::vector<T> out;
    for (const QVariant& e : v.toList()) {
        if constexpr (isNativelyStored<T>) {
            auto value = nativeFromStored<T>(e);
            if (!value)
                return std::nullopt;
            out.push_back(std::move(*value));
        } else if (auto value = SettingsBridge<T>::fromStored(e)) {
            out.push_back(std::move(*value));
        }
    }
    return out;
}

} // namespace detail

// A list of records: element by element; elements that fail are dropped.
template <class T>
struct SettingsBridge<std::vector<T>> {
    static std::optional<QVariant> toStored(const std::vector<T>& v) { return QVariant(*detail::listToStored(v)); }
    static std::optional<std::vector<T>> fromStored(const QVariant& v) { return detail::listFromStored<T>(v); }
};

// Ordered sets are always stored as arrays; a repeated element keeps its
// first position.
template <class T>
struct SettingsBridge<OrderedSet<T>> {
    static std::optional<QVariant> toStored(const OrderedSet<T>& v)
    {
        return QVariant(*detail::listToStored(v.elements()));
    }
    static std::optional<OrderedSet<T>> fromStored(const QVariant& v)
    {
        auto list = detail::listFromStored<T>(v);
        if (!list)
            return std::nullopt;
        return OrderedSet<T>(list->begin(), list->end());
    }
};

} // namespace vardun
