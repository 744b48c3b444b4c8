#include "sidebar/model/SidebarItem.h"

#include "core/flows/RequestURL.h"

#include <QHash>

#include <algorithm>

namespace vardun {

QString rawValue(SidebarCategoryKey key)
{
    switch (key) {
    case SidebarCategoryKey::applications:
        return QStringLiteral("Applications");
    case SidebarCategoryKey::clients:
        return QStringLiteral("Clients");
    case SidebarCategoryKey::hosts:
        return QStringLiteral("Hosts");
    }
    return {};
}

std::optional<SidebarCategoryKey> sidebarCategoryKey(const QString& text)
{
    for (auto key : {SidebarCategoryKey::applications, SidebarCategoryKey::clients, SidebarCategoryKey::hosts})
        if (rawValue(key) == text)
            return key;
    return std::nullopt;
}

SidebarItemKey SidebarItemKey::custom(const QUuid& id)
{
    SidebarItemKey key(Kind::custom);
    key.id_ = id;
    return key;
}

SidebarItemKey SidebarItemKey::application(Application application)
{
    SidebarItemKey key(Kind::application);
    key.application_ = std::move(application);
    return key;
}

SidebarItemKey SidebarItemKey::client(QString ip)
{
    SidebarItemKey key(Kind::client);
    key.text_ = std::move(ip);
    return key;
}

SidebarItemKey SidebarItemKey::host(QString host)
{
    SidebarItemKey key(Kind::host);
    key.text_ = std::move(host);
    return key;
}

bool SidebarItemKey::operator==(const SidebarItemKey& other) const
{
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::custom:
        return id_ == other.id_;
    case Kind::application:
        return *application_ == *other.application_;
    case Kind::client:
    case Kind::host:
        return text_ == other.text_;
    case Kind::all:
    case Kind::starred:
    case Kind::macOS:
    case Kind::simulator:
        return true;
    }
    return false;
}

size_t SidebarItemKey::hashValue() const
{
    const size_t discriminator = ::qHash(static_cast<quintptr>(kind_));
    switch (kind_) {
    case Kind::custom:
        return ::qHash(id_, discriminator);
    case Kind::application:
        // The two fields its equality compares, as Application hashes them.
        return application_->hashValue(discriminator);
    case Kind::client:
    case Kind::host:
        return ::qHash(text_, discriminator);
    case Kind::all:
    case Kind::starred:
    case Kind::macOS:
    case Kind::simulator:
        break;
    }
    return discriminator;
}

SidebarHostScope SidebarHostScope::application(Application application)
{
    SidebarHostScope scope(Kind::application);
    scope.application_ = std::move(application);
    return scope;
}

SidebarHostScope SidebarHostScope::client(QString ip)
{
    SidebarHostScope scope(Kind::client);
    scope.client_ = std::move(ip);
    return scope;
}

SidebarItemEntry SidebarItemEntry::custom(const QUuid& id)
{
    SidebarItemEntry entry(Kind::custom);
    entry.id_ = id;
    return entry;
}

SidebarItemEntry SidebarItemEntry::application(Application application)
{
    SidebarItemEntry entry(Kind::application);
    entry.application_ = std::move(application);
    return entry;
}

SidebarItemEntry SidebarItemEntry::client(QString ip)
{
    SidebarItemEntry entry(Kind::client);
    entry.client_ = std::move(ip);
    return entry;
}

SidebarItemEntry SidebarItemEntry::rootHost(SidebarHost host, SidebarHostScope scope)
{
    SidebarItemEntry entry(Kind::rootHost);
    entry.host_ = std::move(host);
    entry.scope_ = std::move(scope);
    return entry;
}

SidebarItemEntry SidebarItemEntry::leafHost(SidebarHost host, SidebarHostScope scope)
{
    SidebarItemEntry entry(Kind::leafHost);
    entry.host_ = std::move(host);
    entry.scope_ = std::move(scope);
    return entry;
}

quint64 nextSidebarNodeID()
{
    static quint64 next = 0; // main thread only
    return ++next;
}

SidebarItemMap::SidebarItemMap(const SidebarItemMap& other)
{
    *this = other;
}

SidebarItemMap& SidebarItemMap::operator=(const SidebarItemMap& other)
{
    if (this == &other)
        return *this;
    clear();
    for (const auto& [key, item] : other)
        append(key, item);
    return *this;
}

SidebarItem* SidebarItemMap::find(const SidebarItemKey& key) const
{
    auto it = lookup_.find(key);
    return it == lookup_.end() ? nullptr : it->second.get();
}

std::shared_ptr<SidebarItem> SidebarItemMap::value(const SidebarItemKey& key) const
{
    auto it = lookup_.find(key);
    return it == lookup_.end() ? nullptr : it->second;
}

std::optional<size_t> SidebarItemMap::indexOf(const SidebarItemKey& key) const
{
    auto it = lookup_.find(key);
    if (it == lookup_.end())
        return std::nullopt;
    const Element* element = &*it;
    for (size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == element)
            return i;
    return std::nullopt;
}

void SidebarItemMap::insert(SidebarItemKey key, std::shared_ptr<SidebarItem> item, size_t index)
{
    auto [it, inserted] = lookup_.try_emplace(std::move(key), item);
    if (!inserted) {
        it->second = std::move(item);
        return;
    }
    index = std::min(index, order_.size());
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(index), &*it);
}

void SidebarItemMap::append(SidebarItemKey key, std::shared_ptr<SidebarItem> item)
{
    insert(std::move(key), std::move(item), order_.size());
}

bool SidebarItemMap::remove(const SidebarItemKey& key)
{
    const auto index = indexOf(key);
    if (!index)
        return false;
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(*index));
    lookup_.erase(key);
    return true;
}

void SidebarItemMap::retain(const std::function<bool(const Element&)>& keep)
{
    std::vector<Element*> kept;
    std::vector<SidebarItemKey> gone;
    for (Element* element : order_) {
        if (keep(*element))
            kept.push_back(element);
        else
            gone.push_back(element->first);
    }
    order_ = std::move(kept);
    for (const auto& key : gone)
        lookup_.erase(key);
}

void SidebarItemMap::clear()
{
    order_.clear();
    lookup_.clear();
}

SidebarItem::SidebarItem(SidebarIcon icon, QString title, SidebarItemEntry entry)
    : icon_(std::move(icon)), title_(std::move(title)), entry_(std::move(entry))
{
}

QString sidebarHostLetter(const SidebarHost& host)
{
    if (host.isIPAddress)
        return QStringLiteral("#");
    if (host.host.isEmpty())
        return {};
    // The whole first character, also when it takes two code units.
    const qsizetype length = host.host.at(0).isHighSurrogate() && host.host.size() > 1 ? 2 : 1;
    return host.host.left(length).toUpper();
}

std::shared_ptr<SidebarItem> SidebarItem::hostItem(SidebarHost host, bool isRoot, SidebarHostScope scope)
{
    auto icon = SidebarIcon::letter(sidebarHostLetter(host), SidebarIconColor::named(kSidebarGrayBezel));
    QString title = host.host;
    auto entry = isRoot ? SidebarItemEntry::rootHost(std::move(host), std::move(scope))
                        : SidebarItemEntry::leafHost(std::move(host), std::move(scope));
    return std::make_shared<SidebarItem>(std::move(icon), std::move(title), std::move(entry));
}

std::shared_ptr<SidebarItem> SidebarItem::rootHostItem(const RequestURL& url, SidebarHostScope scope)
{
    return hostItem({url.rootHost().value_or(QString()), url.hostIsIPAddress()}, true, std::move(scope));
}

std::shared_ptr<SidebarItem> SidebarItem::leafHostItem(const RequestURL& url, SidebarHostScope scope)
{
    return hostItem({url.hostPort().value_or(QString()), url.hostIsIPAddress()}, false, std::move(scope));
}

std::shared_ptr<SidebarItem> SidebarItem::macOSItem()
{
    // Drawn for the application: icon themes differ in whether they have one.
    return std::make_shared<SidebarItem>(SidebarIcon::fromImage(ApplicationIcon::named(kSidebarSystemImage)),
                                         QStringLiteral("System"), SidebarItemEntry::macOS());
}

QString SidebarItem::debugDescription() const
{
    return QStringLiteral("SidebarItem: \"%1\"").arg(title_);
}

const std::shared_ptr<SidebarCategory>& SidebarCategories::at(SidebarCategoryKey key) const
{
    switch (key) {
    case SidebarCategoryKey::applications:
        return applications;
    case SidebarCategoryKey::clients:
        return clients;
    case SidebarCategoryKey::hosts:
        break;
    }
    return hosts;
}

QString SidebarCategory::debugDescription() const
{
    return QStringLiteral("SidebarCategory: ") + title_;
}

} // namespace vardun
