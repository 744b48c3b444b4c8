#include "url/UriHandle.h"

namespace ostra {

ostra_uri* makeUriHandle(Uri uri)
{
    return new ostra_uri {std::move(uri)};
}

} // namespace ostra
