#include "app/TerminationController.h"

#include <QEventLoop>
#include <QPointer>

#include <iterator>
#include <optional>
#include <utility>

namespace vardun {

struct TerminationController::Walk {
    size_t next = 0;
    std::function<void(bool)> reply;

    void finish(bool mayEnd)
    {
        if (auto done = std::exchange(reply, nullptr))
            done(mayEnd);
    }
};

TerminationController::TerminationController(Owners owners, std::function<void()> cleanUp, std::function<void()> quit)
    : owners_(std::move(owners)), cleanUp_(std::move(cleanUp)), quit_(std::move(quit))
{
}

TerminationController::~TerminationController() = default;

void TerminationController::requestTermination()
{
    if (terminated_)
        return;
    if (applicationShouldTerminate() != Reply::now)
        return;
    terminateAsRequested();
}

void TerminationController::terminateAsRequested()
{
    if (terminated_)
        return;
    endsAsRequested_ = true;
    applicationWillTerminate();
    quit_();
}

TerminationController::Reply TerminationController::applicationShouldTerminate()
{
    if (replyPending_)
        return Reply::cancel;
    struct Call {
        bool returned = false;
        std::optional<bool> answer;
    };
    auto call = std::make_shared<Call>();
    confirm([this, call](bool mayEnd) {
        if (!call->returned) {
            call->answer = mayEnd;
            return;
        }
        if (mayEnd)
            terminateAsRequested();
    });
    call->returned = true;
    if (!call->answer)
        return Reply::later;
    return *call->answer ? Reply::now : Reply::cancel;
}

bool TerminationController::confirmTerminationBlocking()
{
    if (replyPending_)
        return false;
    auto answer = std::make_shared<std::optional<bool>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting = &loop;
    confirm([answer, waiting](bool mayEnd) {
        *answer = mayEnd;
        if (waiting)
            waiting->quit();
    });
    if (!answer->has_value())
        loop.exec();
    return answer->value_or(false);
}

void TerminationController::applicationWillTerminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    if (cleanUp_)
        cleanUp_();
}

void TerminationController::confirm(std::function<void(bool mayEnd)> reply)
{
    replyPending_ = true;
    auto walk = std::make_shared<Walk>();
    walk->reply = [this, reply = std::move(reply)](bool mayEnd) {
        replyPending_ = false;
        reply(mayEnd);
    };
    askNext(walk);
}

void TerminationController::askNext(const std::shared_ptr<Walk>& walk)
{
    UnsavedWorkOwner* const order[] = {owners_.filterEditors.get(), owners_.rulesWindow.get(), owners_.composers.get(),
                                       owners_.sessions.get()};
    while (walk->next < std::size(order)) {
        const size_t asked = walk->next++;
        UnsavedWorkOwner* owner = order[asked];
        if (!owner || !owner->hasUnsavedWork())
            continue;
        std::weak_ptr<bool> alive = alive_;
        owner->confirmTermination([this, alive, walk, asked](bool mayEnd) {
            // A second answer from the same owner changes nothing.
            if (!alive.lock() || walk->next != asked + 1 || !walk->reply)
                return;
            if (mayEnd)
                askNext(walk);
            else
                walk->finish(false);
        });
        return;
    }
    walk->finish(true);
}

} // namespace vardun
