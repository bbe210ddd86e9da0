#include "common/core/textutil.h"

namespace common {

std::string upperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        c = upperAscii(c);
    }
    return result;
}

std::string quoted(std::string_view text, char open, char close)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += open;
    for (const char c : text) {
        if (c == close) {
            result += close;
        }
        result += c;
    }
    result += close;
    return result;
}

} // namespace common
