#include "core/flows/PercentEncoding.h"

#include "core/handles/EngineError.h"
#include "core/handles/Utf8Text.h"
#include "ostra.h"

namespace vardun {

namespace {

QString convert(const QString& text, ostra_boxed_str (*engine)(const uint8_t*, size_t))
{
    const Utf8Text utf8(text);
    return takeEngineString(engine(utf8.data(), utf8.size()));
}

} // namespace

QString urlQueryPartPercentDecode(const QString& text)
{
    return convert(text, &ostra_percent_decode_for_url_query_part);
}

QString urlQueryPartPercentEncode(const QString& text)
{
    return convert(text, &ostra_percent_encode_for_url_query_part);
}

QString formURLEncodedPartPercentDecode(const QString& text)
{
    return convert(text, &ostra_percent_decode_for_form_urlencoded_part);
}

QString formURLEncodedPartPercentEncode(const QString& text)
{
    return convert(text, &ostra_percent_encode_for_form_urlencoded_part);
}

} // namespace vardun
