#include "platform/ShellQuoting.h"

#include <algorithm>
#include <string_view>

namespace vardun::platform {

namespace {

bool isShellSafe(QChar c)
{
    if (c.unicode() >= 128)
        return false;
    const char ch = static_cast<char>(c.unicode());
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
           || std::string_view("_@%+=:,./-").find(ch) != std::string_view::npos;
}

} // namespace

QString shellQuoted(const QString& text)
{
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), isShellSafe))
        return text;
    QString out = text;
    // Inside single quotes nothing is special, newlines included; a quote
    // ends the quoting, is escaped, and the quoting starts again.
    out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString shellCommandLine(const QString& program, const QStringList& arguments)
{
    QStringList words {shellQuoted(program)};
    for (const QString& argument : arguments)
        words << shellQuoted(argument);
    return words.join(QLatin1Char(' '));
}

} // namespace vardun::platform
