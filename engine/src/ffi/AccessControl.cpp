// C entry points of access control.

#include "access/AccessControl.h"
#include "ffi/Boundary.h"
#include "ostra.h"
#include "runtime/Runtime.h"

struct ostra_access_control_snapshot {
    ostra::access::Snapshot snapshot;
};

using ostra::access::Decision;

extern "C" {

ostra_access_control_snapshot* ostra_access_control_snapshot_new(void)
{
    return ostra::guarded(nullptr, static_cast<ostra_access_control_snapshot*>(nullptr),
                          [] { return new ostra_access_control_snapshot(); });
}

void ostra_access_control_snapshot_free(ostra_access_control_snapshot* snapshot)
{
    delete snapshot;
}

void ostra_access_control_snapshot_set_default_decision(ostra_access_control_snapshot* snapshot, uint32_t decision)
{
    // An unknown code leaves the default as it was.
    const auto parsed = ostra::access::decisionFromCode(decision);
    if (snapshot && parsed)
        snapshot->snapshot.setDefaultDecision(*parsed);
}

bool ostra_access_control_snapshot_add_entry(ostra_access_control_snapshot* snapshot, const char* network,
                                             uint32_t decision, ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        if (!snapshot)
            throw ostra::EngineFailure("no access control snapshot");
        if (!network)
            throw ostra::EngineFailure("not an IP address or subnet: (null)");
        const auto parsed = ostra::access::decisionFromCode(decision);
        if (!parsed || *parsed == Decision::none)
            throw ostra::EngineFailure("not an access decision: " + std::to_string(decision));
        snapshot->snapshot.addEntry(network, *parsed);
        return true;
    });
}

void ostra_access_control_set_snapshot(const ostra_access_control_snapshot* snapshot)
{
    ostra::guardedVoid(nullptr, [&] {
        if (snapshot)
            ostra::runtime::Runtime::current().accessControl().setSnapshot(
                std::make_shared<const ostra::access::Snapshot>(snapshot->snapshot));
    });
}

bool ostra_access_control_resolve_request(ostra_uuid request_id, uint32_t decision)
{
    return ostra::guarded(nullptr, false, [&] {
        return ostra::runtime::Runtime::current().accessControl().resolve(request_id, decision);
    });
}

} // extern "C"
