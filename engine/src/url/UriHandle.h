#pragma once

// The C handle over an engine URI. Kept texts point into the Uri, so the
// Uri never moves once the handle is made.

#include "ostra.h"
#include "url/Uri.h"

struct ostra_uri {
    const ostra::Uri uri;
};

namespace ostra {

// Owned: free with ostra_uri_free.
ostra_uri* makeUriHandle(Uri uri);

} // namespace ostra
