/*
 * Turns a program file's version record into the about box texts and works out where a centred
 * label starts.
 */
#include "common/core/aboutbox.h"

namespace common {

AboutTexts aboutTextsFor(const std::filesystem::path& programFile, AboutTexts texts)
{
    tAppInfo info;
    GetAppInfo(programFile, info);
    texts.version = "Version " + info.strFileVersion;
    if (!info.strFileDesc.empty()) {
        texts.productName = info.strFileDesc;
    }
    return texts;
}

int centredLeft(int panelWidth, int labelWidth)
{
    return (panelWidth - labelWidth) / 2;
}

} // namespace common
