#pragma once

// The hex find bar's byte search. Forwards it looks for the first match that
// starts at or after the selection's end, then wraps to the matches that
// start before the selection's start; backwards, the last match starting
// before the selection's start, then the last one at or after its end. A
// match may run on past where its pass ends, so a match straddling the caret
// is found when the search wraps to it (or backwards at once).
//
// A body may be a gigabyte, so HexByteSearch runs the search on the thread
// pool over a copy of the byte array (which shares the bytes) and reports on
// the thread that started it; a new search or cancel() drops the running one,
// which stops at its next block of about 1 MiB.

#include "hex_view/HexByteArray.h"

#include <QObject>

#include <memory>
#include <optional>

namespace vardun {

struct HexSearchQuery {
    QByteArray needle;
    qint64 minimumSelection = 0;
    qint64 maximumSelection = 0;
    bool forwards = true;
};

// Where the next (or previous) match starts; nothing when there is none or
// when `cancelled` turned true.
std::optional<qint64> findWrapping(const HexByteArray& haystack, const HexSearchQuery& query,
                                   const std::atomic<bool>* cancelled = nullptr);

class HexByteSearch final : public QObject {
    Q_OBJECT

public:
    explicit HexByteSearch(QObject* parent = nullptr);
    ~HexByteSearch() override;

    // Cancels any running search, then searches `haystack` on the thread pool.
    void start(HexByteArray haystack, HexSearchQuery query);
    void cancel();
    bool isRunning() const { return current_ != nullptr; }

signals:
    // Not sent for a cancelled search.
    void finished(std::optional<qint64> index);

private:
    struct Run;
    std::shared_ptr<Run> current_;
};

} // namespace vardun
