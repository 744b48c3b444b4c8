#include "foundation/utils/EventLoopTurn.h"

#include <QAbstractEventDispatcher>

#include <glib.h>

namespace vardun::EventLoopTurn {
namespace {

std::optional<std::chrono::steady_clock::time_point> turnStarted;

// A source that is never ready: its check runs after every poll of the
// loop, before anything of that turn is dispatched.
gboolean prepare(GSource*, gint* timeout)
{
    *timeout = -1;
    return FALSE;
}

gboolean check(GSource*)
{
    turnStarted = std::chrono::steady_clock::now();
    return FALSE;
}

gboolean dispatch(GSource*, GSourceFunc, gpointer)
{
    return G_SOURCE_CONTINUE;
}

GSourceFuncs watchFunctions = {prepare, check, dispatch, nullptr, nullptr, nullptr};

bool watch()
{
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(); // the main thread's
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
        return false;
    GSource* source = g_source_new(&watchFunctions, sizeof(GSource));
    // Checked before every other source: a source of lower priority than
    // one already ready is not checked in that turn.
    g_source_set_priority(source, G_PRIORITY_HIGH - 1000);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source); // The context keeps it.
    return true;
}

} // namespace

std::optional<std::chrono::steady_clock::time_point> started()
{
    static const bool watching = watch();
    return watching ? turnStarted : std::nullopt;
}

} // namespace vardun::EventLoopTurn
