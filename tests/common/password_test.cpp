#include "common/core/password.h"

#include <gtest/gtest.h>

#include <random>

using common::DecodeStoredPassword;
using common::EncodeStoredPassword;

namespace {

TEST(StoredPasswordTest, EachCodeMovesByItsPositionPlusTheOffset)
{
    static_assert(common::StoredPasswordOffset == 3);
    EXPECT_EQ(EncodeStoredPassword(u"secret"), u"wjiym}");
    EXPECT_EQ(EncodeStoredPassword(u"Tg#2024!"), u"Xl)98;>,");
    EXPECT_EQ(DecodeStoredPassword(u"wjiym}"), u"secret");
    EXPECT_EQ(DecodeStoredPassword(std::string_view("wjiym}")), "secret");
    EXPECT_EQ(EncodeStoredPassword(std::string_view("secret")), "wjiym}");
    EXPECT_EQ(DecodeStoredPassword(u""), u"");
    EXPECT_EQ(DecodeStoredPassword(std::string_view()), "");
}

TEST(StoredPasswordTest, CodesWrapWithinSixteenBits)
{
    EXPECT_EQ(DecodeStoredPassword(u"\u0001\u0002"), (std::u16string{char16_t(0xFFFD), char16_t(0xFFFD)}));
    EXPECT_EQ(EncodeStoredPassword(std::u16string{char16_t(0xFFFE)}), std::u16string{char16_t(0x0002)});
}

TEST(StoredPasswordTest, DecodeAndEncodeUndoEachOther)
{
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    for (int round = 0; round < 200; ++round) {
        std::u16string text(static_cast<std::size_t>(round % 40), u'\0');
        for (char16_t& c : text) {
            c = static_cast<char16_t>(unit(random));
        }
        EXPECT_EQ(DecodeStoredPassword(EncodeStoredPassword(text)), text);
        EXPECT_EQ(EncodeStoredPassword(DecodeStoredPassword(text)), text);
    }
}

TEST(StoredPasswordTest, Utf8FormGoesThroughUtf16)
{
    // "é€𝄞": the last character is a surrogate pair, two code units at positions 3 and 4.
    const std::string password = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    const std::u16string expected{char16_t(0xE9 + 4), char16_t(0x20AC + 5), char16_t(0xD834 + 6), char16_t(0xDD1E + 7)};
    EXPECT_EQ(EncodeStoredPassword(std::u16string_view(u"\u00E9\u20AC\U0001D11E")), expected);
    EXPECT_EQ(EncodeStoredPassword(password), "\xC3\xAD\xE2\x82\xB1\xF0\x9E\xA4\xA5");
    // U+10FFFF is DBFF DFFF; shifted, the first unit becomes a low surrogate without its pair and
    // comes out as U+FFFD.
    EXPECT_EQ(EncodeStoredPassword(std::string_view("\xF4\x8F\xBF\xBF")), "\xEF\xBF\xBD\xEE\x80\x84");

    const std::string printable = "P@ss w\xC3\xB6rd 2024!";
    EXPECT_EQ(DecodeStoredPassword(EncodeStoredPassword(printable)), printable);
    // Bytes that are not UTF-8 count as U+FFFD and do not stop the rest.
    EXPECT_EQ(DecodeStoredPassword(std::string_view("\xFF"
                                                    "e")),
              "\xEF\xBF\xB9"
              "`");
}

TEST(PasswordsInMessages, EveryValueIsBlankedWhateverItsSpelling)
{
    const std::pair<const char*, const char*> cases[] = {
        {"PASSWORD=secret", "PASSWORD="},
        {"Password = secret\nnext line", "Password = \nnext line"},
        {"DSN=AS400;UID=JDOE;PWD=secret;SYSTEM=X", "DSN=AS400;UID=JDOE;PWD=;SYSTEM=X"},
        {"DSN=A;pwd={se;cr}et};X=1", "DSN=A;pwd=;X=1"}, // what follows the brace may be the password's rest
        {"DSN=A;PWD={se}}cr;X=1}\nnext line", "DSN=A;PWD=\nnext line"},
        {"DSN=A;PWD={se;cret\nnext line", "DSN=A;PWD="}, // no closing brace: the rest of the text goes
        {"DSN=A;Pwd={se;cret};X=1", "DSN=A;Pwd=;X=1"},
        {"login failed (PWD=secret) for JDOE", "login failed (PWD="}, // the rest of the line goes with it
        {"OLDPWD=kept;MYPASSWORDS=kept", "OLDPWD=kept;MYPASSWORDS=kept"},
        {"no password here", "no password here"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(common::withoutPasswords(text), expected) << text;
    }
    EXPECT_TRUE(common::isPasswordName("pwd"));
    EXPECT_TRUE(common::isPasswordName("Password"));
    EXPECT_FALSE(common::isPasswordName("PASSWORDS"));
}

} // namespace
