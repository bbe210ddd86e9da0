#pragma once

#include "common/core/appinfo.h"

#include <filesystem>
#include <string>

namespace common {

// The texts of the about box, worked out from the program file's version record at every showing.
struct AboutTexts
{
    std::string productName = "Tillgrove Interface";
    std::string version = "Version 1.0";
};

// "Version " + the file version; the description replaces the product name when it is not empty.
// Throws AppInfoError (message "AppInfo", a line feed and the cause) when the record cannot be read.
AboutTexts aboutTextsFor(const std::filesystem::path& programFile, AboutTexts texts = {});

// Left edge of a label centred in a panel: (panel width - label width) / 2, the remainder dropped
// (towards zero, so a label wider than the panel gets a negative left edge).
int centredLeft(int panelWidth, int labelWidth);

} // namespace common
