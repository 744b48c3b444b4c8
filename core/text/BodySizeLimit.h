#pragma once

// The body sizes the record limit is chosen from (Settings > Advanced >
// Maximum Body Size), and the one way a body size limit is named to the
// user, so that a notice about a cut body names the limit as the user chose
// it.

#include <QString>

#include <vector>

namespace vardun {

struct BodySizeLimit {
    QString title;
    qint64 bytes = 0;
};

// Smallest first; "Unlimited" (0) is not among them. KB are 1024 bytes, MB
// and GB decimal ("1 MB" is 1,000,000 bytes).
const std::vector<BodySizeLimit>& bodySizeLimits();

// A limit of `bytes` named as the setting names it: a size it offers by its
// title ("64 KB" for 65,536), any other in the same units, to the tenth
// where it is not whole (KB of 1024 below 1 MB, else decimal MB or GB:
// "97.7 KB", "16.8 MB"), a few bytes in bytes. 0 (and below) is
// "Unlimited".
QString bodySizeLimitName(qint64 bytes);

} // namespace vardun
