#pragma once

#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
#include "tests/support/demotoday.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

namespace fs = std::filesystem;

// A demo host generated once per test program and copied into a folder of its own for each test, so
// that tests which change host data do not see each other's changes.
class DemoHostCopy final
{
public:
    explicit DemoHostCopy(const std::string& tag) : DemoHostCopy(tag, 60, 5) {}
    // A host of another size; each size is generated once per test program.
    DemoHostCopy(const std::string& tag, int orders, int linesPerOrder) : m_folder("tg-" + tag)
    {
        // Removed when the test program ends.
        static const TempFolder s_pristine("tg-" + tag + "-pristine");
        const fs::path pristine =
            s_pristine / ("demohost-" + std::to_string(orders) + "x" + std::to_string(linesPerOrder));
        if (!fs::exists(pristine)) {
            host::DemoHostOptions options;
            options.orders = orders;
            options.linesPerOrder = linesPerOrder;
            options.seed = 7;
            options.today = kDemoToday;
            host::createDemoHost(pristine, options);
        }
        fs::copy(pristine, m_folder / "demohost", fs::copy_options::recursive);
    }
    DemoHostCopy(const DemoHostCopy&) = delete;
    DemoHostCopy& operator=(const DemoHostCopy&) = delete;

    // The program folder: demohost/ and Mixorder.INI.
    const fs::path& folder() const noexcept { return m_folder.path(); }
    fs::path ini() const { return m_folder / "Mixorder.INI"; }

    void writeIni(const std::string& lines) const { std::ofstream(ini(), std::ios::binary) << "[REPETE]\r\n" << lines; }

    // Reads one integer (or number) from the demo library directly, as an administrator would.
    double scalar(const std::string& sql, const std::string& library = "COYDATA") const
    {
        host::DemoHostDatabase db(m_folder / "demohost");
        db.open({{"ROLE", library}});
        auto cursor = db.query(sql);
        if (!cursor->next()) {
            ADD_FAILURE() << "no row for " << sql;
            return -1;
        }
        return cursor->number(0);
    }

    void execute(const std::string& sql, const std::string& library = "COYDATA") const
    {
        host::DemoHostDatabase db(m_folder / "demohost");
        db.open({{"ROLE", library}});
        db.execute(sql);
    }

private:
    TempFolder m_folder;
};

} // namespace testsupport
