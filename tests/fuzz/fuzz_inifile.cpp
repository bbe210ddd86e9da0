// Settings files come from administrators' editors and other programs: any bytes must parse, and a
// write must read back as written while every other key keeps its value.
#include "common/core/inifile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::map<std::string, std::vector<std::string>> snapshot(const common::IniText& text)
{
    std::map<std::string, std::vector<std::string>> sections;
    for (const std::string& name : text.sectionNames()) {
        check(text.hasSection(name));
        std::vector<std::string> lines = text.sectionLines(name);
        for (const std::string& line : lines) {
            const std::size_t equals = line.find('=');
            check(equals != std::string::npos);
            check(text.value(name, line.substr(0, equals)) == line.substr(equals + 1));
            (void)common::parseIniInteger(line.substr(equals + 1));
        }
        sections.emplace(name, std::move(lines));
    }
    return sections;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(16);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(64);
    common::IniText text(input.ConsumeRemainingBytesAsString());

    const auto before = snapshot(text);
    try {
        text.setValue(section, key, value);
    } catch (const common::SettingsError&) {
        return 0;
    }
    check(text.value(section, key) == value);

    // Every other key reads as before; the written one is replaced in place or added at the end.
    auto expected = before;
    auto target =
        std::find_if(expected.begin(), expected.end(), [&](const auto& s) { return sameName(s.first, section); });
    if (target == expected.end()) {
        expected.emplace(section, std::vector<std::string>{key + "=" + value});
    } else {
        auto& lines = target->second;
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return sameName(std::string_view(l).substr(0, l.find('=')), key);
        });
        if (line == lines.end()) {
            lines.push_back(key + "=" + value);
        } else {
            *line = line->substr(0, line->find('=') + 1) + value;
        }
    }
    check(snapshot(text) == expected);
    // Parsing the written bytes afresh gives the same.
    check(snapshot(common::IniText(text.bytes())) == expected);
    return 0;
}
