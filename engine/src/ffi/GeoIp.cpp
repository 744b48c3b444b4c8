// C entry points of server locations.

#include "ffi/Boundary.h"
#include "flow/Flow.h"
#include "geo/GeoIp.h"
#include "ostra.h"

struct ostra_ip_location {
    ostra::geo::Location location;
};

namespace {

ostra_ip_location* wrap(std::optional<ostra::geo::Location> location)
{
    return location ? new ostra_ip_location {std::move(*location)} : nullptr;
}

} // namespace

extern "C" {

bool ostra_geoip_set_database(const char* path, ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        if (!path || !*path)
            throw ostra::EngineFailure("Cannot open the GeoIP database: no file was given.");
        ostra::geo::setDatabase(path);
        return true;
    });
}

ostra_ip_location* ostra_flow_get_destination_location(const ostra_flow* flow)
{
    if (!flow || !flow->flow)
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_ip_location*>(nullptr), [&] {
        const auto ip = flow->flow->destinationIp();
        return ip ? wrap(ostra::geo::lookup(*ip)) : nullptr;
    });
}

ostra_ip_location* ostra_geoip_lookup(const char* ip)
{
    if (!ip)
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_ip_location*>(nullptr),
                          [&] { return wrap(ostra::geo::lookup(ip)); });
}

ostra_str_ref ostra_ip_location_country(const ostra_ip_location* l)
{
    return l ? ostra::strRef(l->location.country) : ostra::noStrRef();
}

ostra_str_ref ostra_ip_location_country_iso_code(const ostra_ip_location* l)
{
    return l ? ostra::strRef(l->location.countryIsoCode) : ostra::noStrRef();
}

ostra_str_ref ostra_ip_location_state(const ostra_ip_location* l)
{
    return l ? ostra::strRef(l->location.state) : ostra::noStrRef();
}

ostra_str_ref ostra_ip_location_city(const ostra_ip_location* l)
{
    return l ? ostra::strRef(l->location.city) : ostra::noStrRef();
}

void ostra_ip_location_free(ostra_ip_location* location)
{
    delete location;
}

} // extern "C"
