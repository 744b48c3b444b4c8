// C entry points of the MIME and resource-type families.

#include "ffi/Boundary.h"
#include "mime/Mime.h"
#include "mime/ResourceType.h"
#include "ostra.h"

extern "C" {

void ostra_mime_free(ostra_mime* mime)
{
    delete mime;
}

ostra_mime* ostra_mime_parse(const uint8_t* text, size_t text_len)
{
    return ostra::guarded(nullptr, static_cast<ostra_mime*>(nullptr), [&]() -> ostra_mime* {
        const std::string_view input = text ? std::string_view(reinterpret_cast<const char*>(text), text_len)
                                            : std::string_view();
        auto mime = ostra::Mime::parse(input);
        return mime ? ostra::makeMimeHandle(std::move(*mime)) : nullptr;
    });
}

ostra_str_ref ostra_mime_string(const ostra_mime* mime)
{
    return mime ? ostra::strRef(mime->mime.string()) : ostra::noStrRef();
}

ostra_str_ref ostra_mime_essence_string(const ostra_mime* mime)
{
    return mime ? ostra::strRef(mime->mime.essence()) : ostra::noStrRef();
}

ostra_str_ref ostra_mime_top_level_type(const ostra_mime* mime)
{
    return mime ? ostra::strRef(mime->mime.type()) : ostra::noStrRef();
}

ostra_str_ref ostra_mime_subtype(const ostra_mime* mime)
{
    return mime ? ostra::strRef(mime->mime.subtype()) : ostra::noStrRef();
}

ostra_str_ref ostra_mime_suffix(const ostra_mime* mime)
{
    return mime && mime->mime.suffix() ? ostra::strRef(*mime->mime.suffix()) : ostra::noStrRef();
}

ostra_str_ref ostra_mime_get_param(const ostra_mime* mime, const char* name)
{
    if (!mime || !name)
        return ostra::noStrRef();
    return ostra::guarded(nullptr, ostra::noStrRef(), [&] {
        const auto value = mime->mime.parameter(name);
        return value ? ostra::strRef(*value) : ostra::noStrRef();
    });
}

ostra_mime* ostra_resource_type_to_mime_type(uint32_t resource_type)
{
    return ostra::guarded(nullptr, static_cast<ostra_mime*>(nullptr), [&]() -> ostra_mime* {
        if (resource_type == 0 || resource_type > ostra::kLastResourceType)
            return nullptr;
        auto mime = ostra::mimeForResourceType(static_cast<ostra::ResourceType>(resource_type));
        return mime ? ostra::makeMimeHandle(std::move(*mime)) : nullptr;
    });
}

} // extern "C"
