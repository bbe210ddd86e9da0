/*
 * Scratch folders come from mkdtemp and go with their object, while the file helpers move whole
 * files as untranslated bytes.
 */
#include "tests/support/tempfolder.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <stdlib.h>

namespace testsupport {

TempFolder::TempFolder(std::string_view tag)
{
    // mkdtemp overwrites the six trailing X's in place, so the pattern must be a writable string
    // ending in them.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "Creating a temporary folder");
    }
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would terminate the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::error_code ignored;
    // This comes before the open because ofstream creates files but not folders.
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport
