#pragma once

#include <string>
#include <string_view>

namespace common {

// The transfer client's FTP password is stored scrambled, not encrypted: anyone with the settings
// file can undo it. Never log or show the decoded password.
//
// The rule works on 16-bit code units. The unit at one-based position p is stored raised by
// p + StoredPasswordOffset, wrapping within 16 bits; decoding lowers it by the same amount. The
// stored text and the password have the same length in code units.
inline constexpr int StoredPasswordOffset = 3;

std::u16string DecodeStoredPassword(std::u16string_view stored);
std::u16string EncodeStoredPassword(std::u16string_view password);

// The same over UTF-8 text, through UTF-16. A byte of the input that is not valid UTF-8 counts as
// U+FFFD; a code unit of the result that is half of a surrogate pair without its other half comes out
// as U+FFFD. The two functions undo each other exactly whenever no such unit turns up.
std::string DecodeStoredPassword(std::string_view storedUtf8);
std::string EncodeStoredPassword(std::string_view passwordUtf8);

// A text for a message or a log with every password blanked: the value of each "PWD=" or "PASSWORD="
// (any letter case, blanks allowed around "="; also inside a connection string) is removed up to the
// next ";" or line end. A value in braces goes as a whole, braces included, "}}" counting as part of
// it, and with whatever follows its closing brace up to the next ";" or line end; without its
// closing brace it takes the rest of the text.
std::string withoutPasswords(std::string_view text);

// Whether a parameter or key of this name holds a password ("PWD", "PASSWORD", any letter case).
bool isPasswordName(std::string_view name);

} // namespace common
