#include "hex_view/HexByteSearch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vardun {

struct HexByteSearch::Run {
    std::atomic<bool> cancelled {false};
};

std::optional<qint64> findWrapping(const HexByteArray& haystack, const HexSearchQuery& query,
                                   const std::atomic<bool>* cancelled)
{
    if (query.needle.isEmpty())
        return std::nullopt;
    const qint64 length = haystack.length();
    const HexRange beforeSelection {0, query.minimumSelection};
    const HexRange afterSelection {query.maximumSelection, length - query.maximumSelection};
    const HexRange& first = query.forwards ? afterSelection : beforeSelection;
    const HexRange& wrapped = query.forwards ? beforeSelection : afterSelection;
    if (auto found = haystack.indexOf(query.needle, first, query.forwards, cancelled))
        return found;
    if (cancelled && cancelled->load())
        return std::nullopt;
    return haystack.indexOf(query.needle, wrapped, query.forwards, cancelled);
}

HexByteSearch::HexByteSearch(QObject* parent) : QObject(parent) {}

HexByteSearch::~HexByteSearch()
{
    cancel();
}

void HexByteSearch::start(HexByteArray haystack, HexSearchQuery query)
{
    cancel();
    auto run = std::make_shared<Run>();
    current_ = run;
    // Only read on this thread, where the answer is delivered.
    QPointer<HexByteSearch> self(this);
    QThreadPool::globalInstance()->start([run, self, haystack = std::move(haystack), query = std::move(query)] {
        const std::optional<qint64> found = findWrapping(haystack, query, &run->cancelled);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [run, self, found] {
                if (!self || run->cancelled.load() || self->current_ != run)
                    return;
                self->current_.reset();
                emit self->finished(found);
            },
            Qt::QueuedConnection);
    });
}

void HexByteSearch::cancel()
{
    if (current_)
        current_->cancelled.store(true);
    current_.reset();
}

} // namespace vardun

#include "moc_HexByteSearch.cpp"
