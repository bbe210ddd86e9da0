// Where the main window was: its place, size, maximized state and splitters, kept per user in the
// settings folder, apart from the settings that the setup dialog and the administrator edit.
#include "mixorder/ui/trepetef1.h"

#include "common/core/inifile.h"
#include "common/core/programfolder.h"
#include "common/core/settingskeys.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>

#include <exception>
#include <optional>
#include <string>

namespace mixorder {

namespace {

namespace keys = common::keys;

// The largest extent a window has on X11; anything larger was not written by the window.
constexpr int kLargestExtent = 32767;
// How much of the window must lie on some screen for the operator to see it and move it.
constexpr int kVisibleExtent = 48;

std::optional<int> number(const common::IniFile& file, const common::StringKey& key)
{
    return common::parseIniInteger(file.read(key));
}

std::optional<QRect> storedGeometry(const common::IniFile& file)
{
    const std::optional<int> left = number(file, keys::WindowLeft);
    const std::optional<int> top = number(file, keys::WindowTop);
    const std::optional<int> width = number(file, keys::WindowWidth);
    const std::optional<int> height = number(file, keys::WindowHeight);
    if (!left || !top || !width || !height || *width <= 0 || *height <= 0 || *width > kLargestExtent ||
        *height > kLargestExtent || *left < -kLargestExtent || *left > kLargestExtent || *top < -kLargestExtent ||
        *top > kLargestExtent) {
        return std::nullopt;
    }
    const QRect geometry(*left, *top, *width, *height);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry() & geometry;
        if (shown.width() >= kVisibleExtent && shown.height() >= kVisibleExtent) {
            return geometry;
        }
    }
    return std::nullopt; // a screen that is gone, or a place no one can reach
}

// "first,second" as two sizes of a splitter's panes.
std::optional<QList<int>> storedSizes(const common::IniFile& file, const common::StringKey& key)
{
    const std::string text = file.read(key);
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<int> first = common::parseIniInteger(std::string_view(text).substr(0, comma));
    const std::optional<int> second = common::parseIniInteger(std::string_view(text).substr(comma + 1));
    if (!first || !second || *first <= 0 || *second <= 0 || *first > kLargestExtent || *second > kLargestExtent) {
        return std::nullopt;
    }
    return QList<int>{*first, *second};
}

std::string sizesText(const QList<int>& sizes)
{
    return sizes.size() == 2 ? std::to_string(sizes[0]) + "," + std::to_string(sizes[1]) : std::string();
}

common::IniFile placementFile(const common::IniFile& settings)
{
    return common::IniFile(common::SettingsFilePath(keys::MixorderWindowIniName, settings.path().parent_path()));
}

} // namespace

void TRepeteF1::restorePlacement()
{
    const int chrome = menuBar()->sizeHint().height() + StatusBar1->sizeHint().height();
    resize(kDesignClient.width(), kDesignClient.height() + chrome);
    // The design's proportions: the open orders as high as 255 to 185 of the line items, as wide as
    // 650 to 320 of the list.
    m_rows->setSizes({255, 185});
    m_upperColumns->setSizes({650, 320});
    m_lowerColumns->setSizes(m_upperColumns->sizes());

    const common::IniFile file = placementFile(m_state.SettingsFile());
    const std::optional<QRect> geometry = storedGeometry(file);
    if (!geometry) {
        return;
    }
    setGeometry(*geometry);
    // The splitters take their sizes at the size they will be shown at.
    layout()->activate();
    centralWidget()->layout()->activate();
    if (const auto rows = storedSizes(file, keys::WindowRows)) {
        m_rows->setSizes(*rows);
    }
    if (const auto columns = storedSizes(file, keys::WindowColumns)) {
        m_upperColumns->setSizes(*columns);
        m_lowerColumns->setSizes(m_upperColumns->sizes());
    }
    if (file.read(keys::WindowMaximized)) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TRepeteF1::savePlacement()
{
    const QRect geometry = isMaximized() ? normalGeometry() : this->geometry();
    try {
        placementFile(m_state.SettingsFile()).rewrite([&](common::IniText& text) {
            const auto set = [&](const auto& key, const std::string& value) {
                text.setValue(key.section, key.name, value);
            };
            set(keys::WindowLeft, std::to_string(geometry.left()));
            set(keys::WindowTop, std::to_string(geometry.top()));
            set(keys::WindowWidth, std::to_string(geometry.width()));
            set(keys::WindowHeight, std::to_string(geometry.height()));
            set(keys::WindowMaximized, isMaximized() ? "1" : "0");
            set(keys::WindowRows, sizesText(m_rows->sizes()));
            set(keys::WindowColumns, sizesText(m_upperColumns->sizes()));
        });
    } catch (const std::exception& error) {
        m_prompts.showError(error.what());
    }
}

} // namespace mixorder
