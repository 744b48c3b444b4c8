#pragma once

// The user's custom filters, one list for the whole application, kept in
// memory and mirrored in "Filters.json" in the application's data folder.
// Main thread only.

#include "foundation/utils/Subject.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vardun {

class FilterRule;

class CustomFilterManager {
public:
    using FilterList = std::vector<std::shared_ptr<FilterRule>>;

    // The application's store, over applicationSupportDirectory()/Filters.json.
    static CustomFilterManager& shared();
    explicit CustomFilterManager(std::filesystem::path file);
    CustomFilterManager(const CustomFilterManager&) = delete;
    CustomFilterManager& operator=(const CustomFilterManager&) = delete;

    const std::filesystem::path& fileURL() const { return file_; }
    // The current list; every assignment reaches the subscribers at once.
    // A caller that assigns a whole new list calls save() after it and
    // puts its former list back when that throws.
    CurrentValueSubject<FilterList>& filtersSubject() { return filters_; }
    FilterList filters() const { return filters_.value(); }

    // The list in memory when it is not empty; else the file's filters; else
    // (no file) the default list, "My Custom", not written until the first
    // change. Filters that cannot be read are left out one by one
    // (skippedFilters()); a file that cannot be read or is not an array of
    // filters throws and leaves the list empty. Either way the file is kept
    // aside at once ("Filters.json.broken-<time>") and what was read is
    // written in its place, so that the user can be told where it is.
    FilterList load();
    // Why each filter of the last read was left out; empty when none was.
    const QStringList& skippedFilters() const { return skipped_; }

    // What a read could not keep, and where the file as it was is.
    struct Damage {
        bool wholeFile = false; // nothing could be read
        QStringList problems;   // the file's, or each filter's left out
        std::filesystem::path keptAt;
    };
    // The damage the reads met, handed out once: the first caller tells the
    // user, the others find none.
    std::optional<Damage> takeDamage() { return std::exchange(damage_, std::nullopt); }

    // `index` from 0 to the count. A failed write puts the former list back
    // (subscribers see it come back) and throws.
    void insert(std::shared_ptr<FilterRule> filter, size_t index);
    // Every filter with the id of one given; the file is written also when
    // none was there. A failed write puts the former list back and throws.
    void deleteFilters(const FilterList& filters);
    // Writes the current list; a failure leaves the list as it is.
    void save();

    // The default list's one filter.
    static std::shared_ptr<FilterRule> makeDefaultFilter();

private:
    void write();
    // Keeps the damaged file aside, notes the damage and writes `kept` in
    // its place.
    void setAside(bool wholeFile, QStringList problems, const FilterList& kept);
    void commit(FilterList list, const FilterList& former);

    std::filesystem::path file_;
    CurrentValueSubject<FilterList> filters_ {FilterList {}};
    QStringList skipped_;
    // The file on disk holds what the list does not: keep it before writing.
    bool keepsFileAside_ = false;
    std::optional<Damage> damage_;
    bool damageNoted_ = false;
};

} // namespace vardun
