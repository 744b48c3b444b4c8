#include "app/ApplicationIcon.h"

#include "platform/Identifiers.h"

namespace vardun {

QIcon applicationIcon()
{
    // Rendered from the SVG at build time, so that the small sizes need no
    // SVG support at run time.
    QIcon builtIn;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        builtIn.addFile(QStringLiteral(":/vardun/application-icon/%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QString::fromLatin1(platform::kApplicationIdentifier), builtIn);
}

} // namespace vardun
