#include "platform/DesktopEntryExec.h"

namespace vardun::platform {

QStringList desktopEntryExecArguments(const QString& execValue)
{
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        const QChar c = execValue[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < execValue.size() && QStringView(u"\"`$\\").contains(execValue[i + 1]))
                current.append(execValue[++i]);
            else if (c == u'"')
                quoted = false;
            else
                current.append(c);
        } else if (c == u' ' || c == u'\t') {
            if (inArgument) {
                args.append(current);
                current.clear();
                inArgument = false;
            }
        } else {
            if (c == u'"')
                quoted = true;
            else
                current.append(c);
            inArgument = true;
        }
    }
    if (inArgument)
        args.append(current);
    return args;
}

QStringList expandDesktopEntryExec(const QStringList& exec, const DesktopEntryExecValues& values,
                                   const std::optional<DesktopEntryDocument>& document)
{
    const auto isFileCode = [](QChar code) { return code == u'f' || code == u'F'; };
    const auto isURICode = [](QChar code) { return code == u'u' || code == u'U'; };
    QStringList command;
    bool documentGiven = false;
    for (const QString& argument : exec) {
        if (argument.size() == 2 && argument[0] == u'%' && (isFileCode(argument[1]) || isURICode(argument[1]))) {
            if (document) {
                command << (isFileCode(argument[1]) ? document->path : document->uri);
                documentGiven = true;
            }
            continue;
        }
        if (argument == QLatin1String("%i")) {
            if (!values.icon.isEmpty())
                command << QStringLiteral("--icon") << values.icon;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] != u'%' || i + 1 == argument.size()) {
                expanded.append(argument[i]);
                continue;
            }
            const QChar code = argument[++i];
            if (code == u'%') {
                expanded.append(u'%');
            } else if (code == u'c') {
                expanded.append(values.name);
            } else if (code == u'k') {
                expanded.append(values.entryPath);
            } else if (document && (isFileCode(code) || isURICode(code))) {
                expanded.append(isFileCode(code) ? document->path : document->uri);
                documentGiven = true;
            }
        }
        // Written empty ("") it stays; emptied by its codes it goes.
        if (!expanded.isEmpty() || argument.isEmpty())
            command << expanded;
    }
    if (document && !documentGiven && !command.isEmpty())
        command << document->path;
    return command;
}

} // namespace vardun::platform
