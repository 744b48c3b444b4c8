#include "core/handles/EngineError.h"

#include "foundation/alerts/ErrorDescription.h"

#include <QRegularExpression>
#include "core/handles/Utf8Text.h"

namespace vardun {

std::optional<QString> takeOptionalEngineString(ostra_boxed_str boxed)
{
    if (!boxed.ptr)
        return std::nullopt;
    auto text = decodeUtf8(boxed.ptr, static_cast<qsizetype>(boxed.len));
    ostra_boxed_str_free(boxed.ptr, boxed.len);
    return text;
}

QString takeEngineString(ostra_boxed_str boxed)
{
    return takeOptionalEngineString(boxed).value_or(QString());
}

EngineError::EngineError(ostra_error* rawValue) : rawValue_(rawValue, &ostra_error_free) {}

EngineError::~EngineError() = default;

QString EngineError::message() const
{
    return takeEngineString(ostra_error_msg(rawValue_.get()));
}

QString EngineError::messageChain() const
{
    return takeEngineString(ostra_error_msg_chain(rawValue_.get()));
}

QString EngineError::errorDescription() const
{
    return message();
}

const char* EngineError::what() const noexcept
{
    try {
        if (what_.empty())
            what_ = errorDescription().toStdString();
        return what_.c_str();
    } catch (...) {
        return "engine error";
    }
}

QString EngineX509Error::errorDescription() const
{
    static const QRegularExpression codes(QStringLiteral("\\[(.*?)\\]"));
    const QString text = message();
    QStringList lines;
    auto it = codes.globalMatch(text);
    while (it.hasNext()) {
        QString code = it.next().captured(1);
        code.replace(QLatin1Char('_'), QLatin1Char(' '));
        QStringList words = code.split(QLatin1Char(' '));
        for (QString& word : words) {
            word = word.toLower();
            if (!word.isEmpty())
                word[0] = word[0].toUpper();
        }
        lines.append(words.join(QLatin1Char(' ')));
    }
    if (lines.isEmpty())
        return text;
    // The engine's own form, "[code] what went wrong": the words of the code
    // alone ("Invalid Certificate") leave the user guessing, so the cause
    // follows on a line of its own, as a sentence.
    static const QRegularExpression engineForm(QStringLiteral("^\\[[^\\]]*\\]\\s*([^\\[\\]]+)$"));
    const auto match = engineForm.match(text);
    if (QString cause = asSentence(match.captured(1).trimmed());
        lines.size() == 1 && !lines[0].isEmpty() && !cause.isEmpty()) {
        if (!cause.endsWith(QLatin1Char('.')))
            cause += QLatin1Char('.');
        lines.append(cause);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace vardun
