#pragma once

#include "common/core/argumentlist.h"
#include "filehop/core/transfersettings.h"

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace filehop::cli {

// A line of standard input, read without echo and after `prompt` (on `err`) when it is a terminal; a
// CR before the line end is dropped.
std::string readHiddenLine(std::istream& in, std::ostream& err, std::string_view prompt);

// The places filehop-cli looks for the password in before "PWD": the credentials folder systemd names
// in $CREDENTIALS_DIRECTORY, and `store`.
PasswordSources cliPasswordSources(SecretStore* store);

// `settings show` and `settings set KEY=VALUE...` on the program folder's "FILEHOP.INI". Returns the
// exit code: 0, 1 when the file or the secret store cannot be written, 2 for an unknown setting or a
// refused value (nothing is written then). "password=-" reads the password from `in`.
int settingsCommand(const std::filesystem::path& programFolder, common::ArgumentList& args,
                    const PasswordSources& sources, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace filehop::cli
