#include "core/flows/MIME.h"

#include "core/handles/KeptText.h"
#include "core/handles/Utf8Text.h"

namespace vardun {

MIME::MIME(ostra_mime* rawValue) : FFIRepresentation(rawValue) {}

MIME::~MIME()
{
    ostra_mime_free(rawValue_);
}

const QString& MIME::value() const
{
    if (!value_)
        value_ = copyRequiredKeptText(ostra_mime_string(rawValue_));
    return *value_;
}

const QString& MIME::essence() const
{
    if (!essence_)
        essence_ = copyRequiredKeptText(ostra_mime_essence_string(rawValue_));
    return *essence_;
}

const QString& MIME::topLevelType() const
{
    if (!topLevelType_)
        topLevelType_ = copyRequiredKeptText(ostra_mime_top_level_type(rawValue_));
    return *topLevelType_;
}

const QString& MIME::subtype() const
{
    if (!subtype_)
        subtype_ = copyRequiredKeptText(ostra_mime_subtype(rawValue_));
    return *subtype_;
}

std::optional<QString> MIME::suffix() const
{
    if (!suffix_)
        suffix_ = copyKeptText(ostra_mime_suffix(rawValue_));
    return *suffix_;
}

std::optional<QString> MIME::parameter(const QString& name) const
{
    const Utf8Text cName(name);
    return copyKeptText(ostra_mime_get_param(rawValue_, cName.c_str()));
}

} // namespace vardun
