#include "core/services/IPOrSubnet.h"

#include <gtest/gtest.h>

#include <vector>

namespace vardun {
namespace {

TEST(IPOrSubnet, AsksTheEngineForNonEmptyText)
{
    struct Case {
        QString text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"127.0.0.1", true},
        {"::1", true},
        {"192.168.1.0/24", true},
        {"2001:db8::/32", true},
        {"192.168.1.0/33", false},
        {"example.com", false},
        {QString::fromUtf8("\xef\xbc\x91.2.3.4"), false}, // a full-width digit is no digit
        {QString(QChar(0xd800)) + "::1", false},          // a lone surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidIPOrSubnet(c.text), c.expected) << c.text.toStdString();
}

} // namespace
} // namespace vardun
