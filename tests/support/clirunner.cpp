/*
 * Runs the command line code inside the test process: the text is cut into words, the working
 * folder is switched for the length of the call, and both outputs are collected in strings
 * returned with the exit code.
 */
#include "tests/support/clirunner.h"

#include "mixorder/cli/commands.h"

#include <sstream>
#include <vector>

namespace testsupport {

namespace {

// Quotes have no meaning here, so an argument cannot contain a blank; repeated blanks yield no
// empty words.
std::vector<std::string> splitAtBlanks(std::string_view text)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Changes the working folder and changes it back at the end.
class WorkingFolder final
{
public:
    explicit WorkingFolder(const std::filesystem::path& folder)
    {
        if (!folder.empty()) {
            m_saved = std::filesystem::current_path();
            std::filesystem::current_path(folder);
        }
    }
    ~WorkingFolder()
    {
        // An empty m_saved means the folder was not changed. The error_code form is used because
        // an exception leaving a destructor would end the program.
        if (!m_saved.empty()) {
            std::error_code ignored;
            std::filesystem::current_path(m_saved, ignored);
        }
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_saved;
};

} // namespace

CliRun runCli(std::string_view arguments, const std::filesystem::path& workingFolder)
{
    const WorkingFolder working(workingFolder);
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.exitCode = mixorder::cli::runMixorderCli(splitAtBlanks(arguments), out, err, [] { return kDemoToday; });
    run.out = out.str();
    run.err = err.str();
    return run;
}

} // namespace testsupport
