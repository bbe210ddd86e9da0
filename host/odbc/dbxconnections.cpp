#include "host/odbc/dbxconnections.h"

#include "common/core/inifile.h"

#include <algorithm>
#include <system_error>

namespace host {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool sameName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

bool readDbxConnectionParams(const std::filesystem::path& windowsFolder, ConnectionParams& params)
{
    if (windowsFolder.empty()) {
        return false;
    }
    const std::filesystem::path file = windowsFolder / kDbxConnectionsFileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    const common::IniFile ini(file);
    if (!ini.sectionExists(kDbxConnectionName)) {
        return false;
    }
    for (const std::string& line : ini.readSection(kDbxConnectionName)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string_view name = trimmed(std::string_view(line).substr(0, equals));
        if (name.empty()) {
            continue;
        }
        const std::string value = line.substr(equals + 1);
        const auto known =
            std::find_if(params.begin(), params.end(), [&](const auto& param) { return sameName(param.first, name); });
        if (known != params.end()) {
            known->second = value;
        } else {
            params.emplace_back(std::string(name), value);
        }
    }
    return true;
}

} // namespace host
