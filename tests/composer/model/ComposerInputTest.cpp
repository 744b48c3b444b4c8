// What the request line and the options tab make of what is typed and
// pasted.

#include "composer/model/ComposerInput.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace vardun {
namespace {

TEST(ComposerInput, PastedCurlCommands)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases {
        {"\n\n  curl http://h.test/ \n\n", QStringLiteral("curl http://h.test/")},
        {"curl\thttp://h.test/", QStringLiteral("curl\thttp://h.test/")},
        {"curl\n  -X POST http://h.test/", QStringLiteral("curl\n  -X POST http://h.test/")},
        {"curl", std::nullopt},
        {"  curl  ", std::nullopt},
        {"curlx http://h.test/", std::nullopt},
        {"Curl http://h.test/", std::nullopt},
        {"http://h.test/ curl", std::nullopt},
    };
    for (const auto& [pasted, command] : cases) {
        SCOPED_TRACE(pasted.toStdString());
        EXPECT_EQ(curlCommandFromPasted(pasted), command);
    }
}

TEST(ComposerInput, URLTextLosesSpacesAndTabsOnly)
{
    EXPECT_EQ(trimmedURLText(QStringLiteral(" \thttp://h.test/ \t")), QStringLiteral("http://h.test/"));
    EXPECT_EQ(trimmedURLText(QStringLiteral("   ")), QString());
    EXPECT_EQ(trimmedURLText(QStringLiteral("\nhttp://h.test/\n")), QStringLiteral("\nhttp://h.test/\n"));
}

TEST(ComposerInput, TimeoutTextAndStepper)
{
    using Timeout = std::optional<quint64>;
    const std::vector<std::pair<QString, std::optional<Timeout>>> typed {
        {"30", Timeout(30)},     {"+7", Timeout(7)},   {"", Timeout()},
        {"abc", std::nullopt},   {"0", std::nullopt},  {"-5", std::nullopt},
        {"+", std::nullopt},     {" 5", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"7200", Timeout(7200)},
    };
    for (const auto& [text, timeout] : typed) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(timeoutFromText(text), timeout);
    }
    EXPECT_EQ(timeoutText(std::nullopt), QString());
    EXPECT_EQ(timeoutText(12), QStringLiteral("12"));

    EXPECT_EQ(incrementedTimeout(std::nullopt, 1), Timeout(1));
    EXPECT_EQ(incrementedTimeout(std::nullopt, 5), Timeout(5));
    EXPECT_EQ(incrementedTimeout(3598, 5), Timeout(3600));
    EXPECT_EQ(incrementedTimeout(7200, 1), Timeout(3600));
    EXPECT_EQ(decrementedTimeout(std::nullopt, 1), Timeout());
    EXPECT_EQ(decrementedTimeout(3, 5), Timeout());
    EXPECT_EQ(decrementedTimeout(1, 1), Timeout());
    EXPECT_EQ(decrementedTimeout(7200, 1), Timeout(7199));
}

} // namespace
} // namespace vardun
