#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/handles/OSTWebString.h"
#include "ffi/Boundary.h"
#include "text/WebString.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vardun {
namespace {

ostra_error* makeError(const std::string& message, std::vector<std::string> causes = {})
{
    ostra_error* slot = nullptr;
    ostra::setError(&slot, message, std::move(causes));
    return slot;
}

TEST(EngineError, ASetSlotIsTheFailureWhateverTheCallAnswered)
{
    EXPECT_EQ(EngineError::withUnsafeMutablePointer([](ostra_error**) { return 7; }), 7);
    try {
        (void)EngineError::withUnsafeMutablePointer([](ostra_error** err) {
            ostra::setError(err, "listener failed", {"bind 0.0.0.0:8888", "address in use"});
            return 7;
        });
        FAIL() << "expected a throw";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "listener failed");
        EXPECT_EQ(e.messageChain(), "listener failed: bind 0.0.0.0:8888: address in use");
        EXPECT_STREQ(e.what(), "listener failed");
    }
    EXPECT_THROW(EngineError::withUnsafeMutablePointer([](ostra_error** err) { ostra::setError(err, "x"); }),
                 EngineError);
}

TEST(EngineError, GuardTurnsEveryEscapingExceptionIntoTheSlot)
{
    struct Case {
        std::function<int()> body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[]() -> int { throw ostra::EngineFailure("bad input", {"at byte 3"}); }, "bad input"},
        {[]() -> int { throw std::runtime_error("boom"); }, "internal engine error: boom"},
        {[]() -> int { throw 42; }, "internal engine error"},
    };
    for (const auto& c : cases) {
        ostra_error* slot = nullptr;
        EXPECT_EQ(ostra::guarded(&slot, -1, c.body), -1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(EngineError(slot).message().toStdString(), c.message);
    }
}

TEST(EngineX509Error, BracketedCodesBecomeCapitalisedLines)
{
    struct Case {
        const char* message;
        const char* description;
    };
    const std::vector<Case> cases = {
        {"certificate rejected [invalid_ca] and [KEY_MISMATCH]", "Invalid Ca\nKey Mismatch"},
        {"no brackets here", "no brackets here"},
        {"[] empty", ""},
        {"[a][b_c]", "A\nB C"},
        // The engine's own form: the cause follows as a sentence.
        {"[invalid_certificate] the data is not a PEM certificate",
         "Invalid Certificate\nThe data is not a PEM certificate."},
        {"[invalid_pkcs12] the PKCS#12 file cannot be read.", "Invalid Pkcs12\nThe PKCS#12 file cannot be read."},
        {"[invalid_ca]   ", "Invalid Ca"},
    };
    for (const auto& c : cases) {
        EngineX509Error e(makeError(c.message));
        EXPECT_EQ(e.errorDescription().toStdString(), c.description) << c.message;
        EXPECT_EQ(e.message().toStdString(), c.message);
    }
}

TEST(CoreError, OnlyKeychainFailuresCarryASuggestion)
{
    EXPECT_EQ(CoreError::internal("Unable to create runtime configuration.").errorDescription(),
              "Unable to create runtime configuration.");
    EXPECT_FALSE(CoreError::x509("x").recoverySuggestion());
    const auto k = CoreError::keychain("locked", QStringLiteral("Unlock the keyring."));
    EXPECT_EQ(k.kind(), CoreError::Kind::keychain);
    EXPECT_EQ(k.recoverySuggestion(), QStringLiteral("Unlock the keyring."));
}

TEST(EngineStrings, OwnedTextIsReadAsStrictUtf8)
{
    EXPECT_EQ(takeOptionalEngineString(ostra::noString()), std::nullopt);
    EXPECT_EQ(takeOptionalEngineString(ostra::boxString("")), QString());
    EXPECT_EQ(takeOptionalEngineString(ostra::boxString("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(takeOptionalEngineString(ostra::boxString("caf\xe9")), std::nullopt);
    EXPECT_EQ(takeEngineString(ostra::boxString("caf\xe9")), QString());
}

TEST(OSTWebString, StoresAsciiAsBytesAndAnythingElseAsUtf16)
{
    OSTWebString ascii(ostra::makeWebStringFromUtf8("Hello"));
    EXPECT_TRUE(ascii.isASCII());
    EXPECT_EQ(ascii.length(), 5);
    EXPECT_EQ(ascii.characterAtIndex(4), u'o');
    EXPECT_TRUE(ascii.utf16View().isEmpty());

    OSTWebString wide(ostra::makeWebStringFromUtf8("h\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_FALSE(wide.isASCII());
    EXPECT_EQ(wide.length(), 4) << "an emoji is two UTF-16 units";
    EXPECT_EQ(wide.toQString(), QString::fromUtf8("h\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_EQ(wide.utf16View(), QStringView(wide.toQString()));

    EXPECT_TRUE(OSTWebString::fromCharacters(u"abc", 3).isASCII());
    EXPECT_THROW(OSTWebString(nullptr), std::invalid_argument);
}

TEST(OSTWebString, ContractFailuresAndTheByteFastPath)
{
    OSTWebString ascii(ostra::makeWebStringFromUtf8("abcdef"));
    OSTWebString wide(ostra::makeWebStringFromUtf8("\xc3\xa9t\xc3\xa9"));
    OSTWebString empty(ostra::makeWebStringFromUtf8(""));
    char buffer[8] = {};

    EXPECT_THROW(ascii.characterAtIndex(6), std::out_of_range);
    try {
        char16_t chars[8];
        ascii.getCharacters(chars, 4, 3);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid parameter not satisfying: range.location + range.length <= self.length");
    }
    char16_t chars[3];
    wide.getCharacters(chars, 0, 3);
    EXPECT_EQ(std::u16string(chars, 3), u"\u00e9t\u00e9");

    auto emptyResult = empty.getBytes(buffer, 8, OSTWebString::ByteEncoding::utf8, 0, 0);
    ASSERT_TRUE(emptyResult);
    EXPECT_EQ(emptyResult->usedLength, 0);
    EXPECT_FALSE(ascii.getBytes(nullptr, 8, OSTWebString::ByteEncoding::ascii, 0, 6));
    EXPECT_FALSE(ascii.getBytes(buffer, 8, OSTWebString::ByteEncoding::utf8, 0, 6));
    EXPECT_FALSE(wide.getBytes(buffer, 8, OSTWebString::ByteEncoding::isoLatin1, 0, 3));

    auto r = ascii.getBytes(buffer, 3, OSTWebString::ByteEncoding::isoLatin1, 1, 5);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    EXPECT_EQ(r->usedLength, 3);
    EXPECT_EQ(r->remainingLocation, 4);
    EXPECT_EQ(r->remainingLength, 2);
}

} // namespace
} // namespace vardun
