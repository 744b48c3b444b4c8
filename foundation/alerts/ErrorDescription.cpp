#include "foundation/alerts/ErrorDescription.h"

#include "foundation/utils/DomainError.h"

namespace vardun {

QString errorDescription(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("Unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& e) {
        return e.errorDescription();
    } catch (const DomainError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString asSentence(const QString& message)
{
    QString sentence = message;
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence;
}

} // namespace vardun
