#include "rules_window/RulesWindowLog.h"

#include "foundation/alerts/ErrorDescription.h"

namespace vardun {

platform::Logger& rulesEditorLog()
{
    static platform::Logger logger("Rules.Editor");
    return logger;
}

void logRulesEditorError(const QString& message, const std::exception_ptr& error)
{
    rulesEditorLog().error(message + QStringLiteral(": ") + errorDescription(error));
}

} // namespace vardun
