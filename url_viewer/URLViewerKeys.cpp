#include "url_viewer/URLViewerKeys.h"

namespace vardun {

#define VARDUN_URL_VIEWER_KEY(Type, name, defaultValue)                                                                \
    const SettingsKey<Type>& URLViewerKeys::name()                                                                     \
    {                                                                                                                  \
        static const SettingsKey<Type> key(QStringLiteral(#name), QStringLiteral(#name), defaultValue);                \
        return key;                                                                                                    \
    }

VARDUN_URL_VIEWER_KEY(bool, urlViewerHighlightEnabled, true)
VARDUN_URL_VIEWER_KEY(double, urlViewerFontSize, 20.0)
VARDUN_URL_VIEWER_KEY(bool, urlViewerFloatingWindowEnabled, false)
VARDUN_URL_VIEWER_KEY(bool, urlViewerSortQueryEnabled, false)
VARDUN_URL_VIEWER_KEY(bool, urlViewerPercentDecodingEnabled, false)

#undef VARDUN_URL_VIEWER_KEY

} // namespace vardun
