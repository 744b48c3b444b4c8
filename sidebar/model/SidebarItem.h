#pragma once

// The sidebar's rows: categories (the group rows Applications, Clients,
// Hosts) and items (every selectable row), the keys that identify an item
// among its siblings and the entries that say what it stands for.

#include "core/flows/ClientApplication.h"
#include "filtering/FilterIconColor.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vardun {

class RequestURL;

// The colour an icon is drawn in; the windows resolve it.
struct SidebarIconColor {
    enum class Kind { accent, filter, named };

    Kind kind = Kind::accent;
    FilterIconColor filterColor = FilterIconColor::red;
    QString name; // of a named colour

    static SidebarIconColor accent() { return {}; }
    static SidebarIconColor filter(FilterIconColor color) { return {Kind::filter, color, {}}; }
    static SidebarIconColor named(QString name) { return {Kind::named, FilterIconColor::red, std::move(name)}; }

    bool operator==(const SidebarIconColor&) const = default;
};

// The System row's image, bundled with the application.
inline constexpr const char* kSidebarSystemImage = "SystemProcesses";

// The colour behind host rows' letters.
inline constexpr const char* kSidebarGrayBezel = "SidebarGrayBezel";

// A row's icon: a symbol in a colour, a letter on a colour, or an image.
struct SidebarIcon {
    enum class Kind { symbol, letter, image };

    Kind kind = Kind::symbol;
    QString text; // the symbol name or the letter
    SidebarIconColor color;
    ApplicationIcon image;

    static SidebarIcon symbol(QString symbolName, SidebarIconColor color)
    {
        return {Kind::symbol, std::move(symbolName), std::move(color), {}};
    }
    static SidebarIcon letter(QString letter, SidebarIconColor color)
    {
        return {Kind::letter, std::move(letter), std::move(color), {}};
    }
    static SidebarIcon fromImage(ApplicationIcon image) { return {Kind::image, {}, {}, std::move(image)}; }

    bool operator==(const SidebarIcon&) const = default;
};

enum class SidebarCategoryKey { applications, clients, hosts };

// "Applications", "Clients", "Hosts".
QString rawValue(SidebarCategoryKey key);
// Exactly those three texts (case matters); anything else gives nothing.
std::optional<SidebarCategoryKey> sidebarCategoryKey(const QString& rawValue);

// The identity of an item among its siblings. The discriminators are in
// the order their hashes feed them.
class SidebarItemKey {
public:
    enum class Kind { all, starred, custom, macOS, simulator, application, client, host };

    static SidebarItemKey all() { return SidebarItemKey(Kind::all); }
    static SidebarItemKey starred() { return SidebarItemKey(Kind::starred); }
    static SidebarItemKey macOS() { return SidebarItemKey(Kind::macOS); }
    static SidebarItemKey simulator() { return SidebarItemKey(Kind::simulator); }
    static SidebarItemKey custom(const QUuid& id);
    static SidebarItemKey application(Application application);
    static SidebarItemKey client(QString ip);
    static SidebarItemKey host(QString host);

    Kind kind() const { return kind_; }
    const QUuid& customID() const { return id_; }
    const Application* application() const { return application_ ? &*application_ : nullptr; }
    // The client's or the host's text.
    const QString& text() const { return text_; }

    bool operator==(const SidebarItemKey& other) const;
    size_t hashValue() const;

private:
    explicit SidebarItemKey(Kind kind) : kind_(kind) {}

    Kind kind_;
    QUuid id_;
    std::optional<Application> application_;
    QString text_;
};

struct SidebarItemKeyHash {
    size_t operator()(const SidebarItemKey& key) const noexcept { return key.hashValue(); }
};

// One host row's text and whether it is an IP literal.
struct SidebarHost {
    QString host;
    bool isIPAddress = false;

    bool operator==(const SidebarHost&) const = default;
};

// Under which part of the tree a host row sits, so whose traffic it counts.
class SidebarHostScope {
public:
    enum class Kind { application, client, hosts, starred };

    static SidebarHostScope application(Application application);
    static SidebarHostScope client(QString ip);
    static SidebarHostScope hosts() { return SidebarHostScope(Kind::hosts); }
    static SidebarHostScope starred() { return SidebarHostScope(Kind::starred); }

    Kind kind() const { return kind_; }
    const Application* applicationValue() const { return application_ ? &*application_ : nullptr; }
    const QString& clientValue() const { return client_; }

    bool operator==(const SidebarHostScope&) const = default;

private:
    explicit SidebarHostScope(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<Application> application_;
    QString client_;
};

// What an item stands for: it decides the item's filter, menu, deletion,
// dragging and order. Comparable, not hashable.
class SidebarItemEntry {
public:
    enum class Kind { custom, application, client, rootHost, leafHost, all, starred, macOS, simulator };

    static SidebarItemEntry all() { return SidebarItemEntry(Kind::all); }
    static SidebarItemEntry starred() { return SidebarItemEntry(Kind::starred); }
    static SidebarItemEntry macOS() { return SidebarItemEntry(Kind::macOS); }
    static SidebarItemEntry simulator() { return SidebarItemEntry(Kind::simulator); }
    static SidebarItemEntry custom(const QUuid& id);
    static SidebarItemEntry application(Application application);
    static SidebarItemEntry client(QString ip);
    static SidebarItemEntry rootHost(SidebarHost host, SidebarHostScope scope);
    static SidebarItemEntry leafHost(SidebarHost host, SidebarHostScope scope);

    Kind kind() const { return kind_; }
    bool isHost() const { return kind_ == Kind::rootHost || kind_ == Kind::leafHost; }
    const QUuid& customID() const { return id_; }
    const Application* application() const { return application_ ? &*application_ : nullptr; }
    const QString& client() const { return client_; }
    // Of a root or leaf host; absent otherwise.
    const SidebarHost* host() const { return host_ ? &*host_ : nullptr; }
    const SidebarHostScope* scope() const { return scope_ ? &*scope_ : nullptr; }

    bool operator==(const SidebarItemEntry&) const = default;

private:
    explicit SidebarItemEntry(Kind kind) : kind_(kind) {}

    Kind kind_;
    QUuid id_;
    std::optional<Application> application_;
    QString client_;
    std::optional<SidebarHost> host_;
    std::optional<SidebarHostScope> scope_;
};

class SidebarItem;

// The identity of a row or group row: a number never given twice in the
// process (nothing stores it), cheaper than a UUID for the hundreds of
// thousands of rows a large session makes.
quint64 nextSidebarNodeID();

// An ordered dictionary of rows: its order is the display order. Lookups
// by key are hashed; the order holds pointers to the hashed entries, so
// inserting in the middle of thousands of rows moves only pointers.
class SidebarItemMap {
public:
    using Element = std::pair<const SidebarItemKey, std::shared_ptr<SidebarItem>>;

    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using pointer = const Element*;
        using reference = const Element&;

        Iterator() = default;
        explicit Iterator(std::vector<Element*>::const_iterator it) : it_(it) {}
        const Element& operator*() const { return **it_; }
        const Element* operator->() const { return *it_; }
        Iterator& operator++()
        {
            ++it_;
            return *this;
        }
        Iterator operator++(int)
        {
            auto old = *this;
            ++it_;
            return old;
        }
        bool operator==(const Iterator&) const = default;

    private:
        std::vector<Element*>::const_iterator it_;
    };

    SidebarItemMap() = default;
    SidebarItemMap(const SidebarItemMap& other);
    SidebarItemMap& operator=(const SidebarItemMap& other);
    SidebarItemMap(SidebarItemMap&&) noexcept = default;
    SidebarItemMap& operator=(SidebarItemMap&&) noexcept = default;

    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const Element& at(size_t index) const { return *order_.at(index); }
    Iterator begin() const { return Iterator(order_.begin()); }
    Iterator end() const { return Iterator(order_.end()); }

    // Null when absent.
    SidebarItem* find(const SidebarItemKey& key) const;
    std::shared_ptr<SidebarItem> value(const SidebarItemKey& key) const;
    bool contains(const SidebarItemKey& key) const { return lookup_.contains(key); }
    // A linear scan.
    std::optional<size_t> indexOf(const SidebarItemKey& key) const;

    // A key already present keeps its place and takes the new row.
    void insert(SidebarItemKey key, std::shared_ptr<SidebarItem> item, size_t index);
    void append(SidebarItemKey key, std::shared_ptr<SidebarItem> item);
    bool remove(const SidebarItemKey& key);
    // Keeps the rows for which `keep` answers true, in their order.
    void retain(const std::function<bool(const Element&)>& keep);
    void clear();

private:
    // Entries of lookup_: its nodes stay where they are until erased.
    std::vector<Element*> order_;
    std::unordered_map<SidebarItemKey, std::shared_ptr<SidebarItem>, SidebarItemKeyHash> lookup_;
};

// A selectable row. Equal by identity: a row rebuilt for the same entry is
// another row, so code that must find a row again compares entries.
class SidebarItem {
public:
    SidebarItem(SidebarIcon icon, QString title, SidebarItemEntry entry);

    // Host rows for a URL: the root host (or the host with its port), an
    // empty text for a URL without host; the letter "#" for an IP literal,
    // else the text's first character upper-cased.
    static std::shared_ptr<SidebarItem> rootHostItem(const RequestURL& url, SidebarHostScope scope);
    static std::shared_ptr<SidebarItem> leafHostItem(const RequestURL& url, SidebarHostScope scope);
    static std::shared_ptr<SidebarItem> hostItem(SidebarHost host, bool isRoot, SidebarHostScope scope);
    // The row of the machine's system processes, titled "System".
    static std::shared_ptr<SidebarItem> macOSItem();

    quint64 id() const { return id_; }
    const SidebarIcon& icon() const { return icon_; }
    const QString& title() const { return title_; }
    const SidebarItemEntry& entry() const { return entry_; }
    bool isHidden() const { return isHidden_; }
    void setHidden(bool hidden) { isHidden_ = hidden; }
    SidebarItemMap& subitems() { return subitems_; }
    const SidebarItemMap& subitems() const { return subitems_; }
    SidebarItemMap& children() { return subitems_; }

    bool operator==(const SidebarItem& other) const { return id_ == other.id_; }
    // SidebarItem: "title"
    QString debugDescription() const;

private:
    quint64 id_ = nextSidebarNodeID();
    SidebarIcon icon_;
    QString title_;
    SidebarItemEntry entry_;
    bool isHidden_ = false;
    SidebarItemMap subitems_;
};

// A group row. Equal by identity.
class SidebarCategory {
public:
    explicit SidebarCategory(QString title) : title_(std::move(title)) {}

    quint64 id() const { return id_; }
    const QString& title() const { return title_; }
    SidebarItemMap& items() { return items_; }
    const SidebarItemMap& items() const { return items_; }
    SidebarItemMap& children() { return items_; }

    bool operator==(const SidebarCategory& other) const { return id_ == other.id_; }
    // SidebarCategory: title
    QString debugDescription() const;

private:
    quint64 id_ = nextSidebarNodeID();
    QString title_;
    SidebarItemMap items_;
};

// The three group rows of a sidebar, made once, in their order.
struct SidebarCategories {
    std::shared_ptr<SidebarCategory> applications = std::make_shared<SidebarCategory>(QStringLiteral("Applications"));
    std::shared_ptr<SidebarCategory> clients = std::make_shared<SidebarCategory>(QStringLiteral("Clients"));
    std::shared_ptr<SidebarCategory> hosts = std::make_shared<SidebarCategory>(QStringLiteral("Hosts"));

    const std::shared_ptr<SidebarCategory>& at(SidebarCategoryKey key) const;
    std::array<std::shared_ptr<SidebarCategory>, 3> inOrder() const { return {applications, clients, hosts}; }
    static constexpr std::array<SidebarCategoryKey, 3> keys {SidebarCategoryKey::applications,
                                                             SidebarCategoryKey::clients, SidebarCategoryKey::hosts};
};

// Where a row sits: its parent row when that is an item, the category
// above it at any depth (none for the library's rows).
struct SidebarItemLocation {
    std::shared_ptr<SidebarItem> item;
    std::shared_ptr<SidebarItem> parentItem;
    std::shared_ptr<SidebarCategory> category;
};

// The first character of a host text upper-cased, "#" for an IP literal.
QString sidebarHostLetter(const SidebarHost& host);

} // namespace vardun

template <>
struct std::hash<vardun::SidebarItemKey> {
    size_t operator()(const vardun::SidebarItemKey& key) const noexcept { return key.hashValue(); }
};
