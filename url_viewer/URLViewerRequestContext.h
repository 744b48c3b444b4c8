#pragma once

#include <QString>

namespace vardun {

// What the URL viewer shows of the flow a URL came from.
struct URLViewerRequestContext {
    qint64 requestNumber = 0;
    QString sessionTitle;
    bool operator==(const URLViewerRequestContext&) const = default;
};

} // namespace vardun
