#include "mixorder/core/windowlayout.h"

namespace mixorder {

namespace {

struct DesignEntry
{
    Control control;
    std::string_view name;
    Rect rect;
    unsigned anchors;
};

constexpr unsigned kTopLeft = AnchorTop | AnchorLeft;

constexpr std::array<DesignEntry, kControlCount> kDesign{{
    {Control::Label1, "Label1", {26, 2, 0, 0}, kTopLeft},
    {Control::ComboBox1, "ComboBox1", {109, 0, 106, 21}, kTopLeft},
    {Control::Label5, "Label5", {227, 2, 0, 0}, kTopLeft},
    {Control::DateTimePicker1, "DateTimePicker1", {323, 0, 114, 21}, kTopLeft},
    {Control::Label3, "Label3", {449, 2, 0, 0}, kTopLeft},
    {Control::MaskEdit1, "MaskEdit1", {518, -2, 120, 21}, kTopLeft},
    {Control::CheckBox1, "CheckBox1", {665, 3, 209, 17}, kTopLeft},
    {Control::Label2, "Label2", {24, 35, 0, 0}, kTopLeft},
    {Control::btRemove, "btRemove", {264, 25, 75, 25}, kTopLeft},
    {Control::DBNavigator1, "DBNavigator1", {340, 25, 220, 25}, kTopLeft},
    {Control::btRefresh, "btRefresh", {565, 25, 75, 25}, kTopLeft},
    {Control::DBGrid1, "DBGrid1", {24, 51, 617, 227}, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom},
    {Control::btSelAll, "btSelAll", {642, 49, 33, 41}, kTopLeft},
    {Control::btSelCur, "btSelCur", {642, 90, 33, 41}, kTopLeft},
    {Control::btRmvCur, "btRmvCur", {642, 131, 33, 41}, kTopLeft},
    {Control::btRmvAll, "btRmvAll", {642, 171, 33, 41}, kTopLeft},
    {Control::Label4, "Label4", {784, 34, 0, 0}, kTopLeft},
    {Control::StringGrid1, "StringGrid1", {674, 50, 318, 230}, AnchorTop | AnchorLeft | AnchorBottom},
    {Control::Label6, "Label6", {24, 284, 0, 0}, AnchorLeft | AnchorBottom},
    {Control::DBGrid2, "DBGrid2", {33, 305, 697, 161}, AnchorLeft | AnchorBottom},
    {Control::btMoveUp, "btMoveUp", {804, 287, 38, 41}, AnchorRight | AnchorBottom},
    {Control::btMoveDown, "btMoveDown", {842, 287, 38, 41}, AnchorRight | AnchorBottom},
    {Control::btExport, "btExport", {804, 334, 76, 25}, AnchorRight | AnchorBottom},
    {Control::BitBtn2, "BitBtn2", {467, 472, 75, 25}, AnchorLeft | AnchorBottom},
}};

// One axis of an anchored control: both edges anchored stretch it, the far edge alone moves it,
// neither keeps its centre at the same proportion of the client.
void anchorAxis(int& position, int& extent, int originPosition, int originExtent, bool nearEdge, bool farEdge,
                int originClient, int client)
{
    const int delta = client - originClient;
    position = originPosition;
    extent = originExtent;
    if (nearEdge && farEdge) {
        extent = originExtent + delta;
    } else if (farEdge) {
        position = originPosition + delta;
    } else if (!nearEdge && originClient > 0) {
        const long long centre = 2LL * originPosition + originExtent;
        position = static_cast<int>((centre * client / originClient - originExtent) / 2);
    }
}

} // namespace

int proportionalWidth(int outerWidth, int percent) noexcept
{
    const long long scaled = static_cast<long long>(outerWidth) * percent;
    return static_cast<int>(scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100));
}

MainWindowLayout::MainWindowLayout()
{
    for (const DesignEntry& entry : kDesign) {
        const std::size_t i = index(entry.control);
        m_origin[i] = entry.rect;
        m_current[i] = entry.rect;
        m_anchors[i] = entry.anchors;
        m_originClient[i] = kDesignClient;
    }
}

std::string_view MainWindowLayout::name(Control control) noexcept
{
    const std::size_t i = index(control);
    return i < kControlCount ? kDesign[i].name : std::string_view();
}

void MainWindowLayout::place(Control control, Rect rect)
{
    const std::size_t i = index(control);
    m_current[i] = rect;
    m_origin[i] = rect;
    m_originClient[i] = m_client;
}

void MainWindowLayout::setLeft(Control control, int left)
{
    Rect rect = m_current[index(control)];
    rect.left = left;
    place(control, rect);
}

void MainWindowLayout::setWidth(Control control, int width)
{
    Rect rect = m_current[index(control)];
    rect.width = width;
    place(control, rect);
}

void MainWindowLayout::resize(Size client, int outerWidth)
{
    m_client = client;
    for (std::size_t i = 0; i < kControlCount; ++i) {
        const unsigned anchors = m_anchors[i];
        const Rect& origin = m_origin[i];
        Rect& rect = m_current[i];
        anchorAxis(rect.left, rect.width, origin.left, origin.width, (anchors & AnchorLeft) != 0,
                   (anchors & AnchorRight) != 0, m_originClient[i].width, client.width);
        anchorAxis(rect.top, rect.height, origin.top, origin.height, (anchors & AnchorTop) != 0,
                   (anchors & AnchorBottom) != 0, m_originClient[i].height, client.height);
    }

    if (outerWidth < kWideThreshold) {
        m_horizontalScrollBar = true;
        setLeft(Control::BitBtn2, 267);
        Rect exportButton = rect(Control::btExport);
        exportButton.left = rect(Control::BitBtn2).left + 200;
        exportButton.top = rect(Control::BitBtn2).top;
        place(Control::btExport, exportButton);
        return;
    }

    m_horizontalScrollBar = false;
    setLeft(Control::BitBtn2, 467);
    setWidth(Control::DBGrid1, proportionalWidth(outerWidth, 60));
    const int buttonsLeft = rect(Control::DBGrid1).right() + 3;
    for (const Control button : {Control::btSelAll, Control::btSelCur, Control::btRmvCur, Control::btRmvAll}) {
        setLeft(button, buttonsLeft);
    }
    const int gridLeft = rect(Control::btSelAll).right() + 2;
    Rect selection = rect(Control::StringGrid1);
    selection.left = gridLeft;
    selection.width = outerWidth - gridLeft - 25;
    place(Control::StringGrid1, selection);
    setLeft(Control::Label4, gridLeft + 110);
    setLeft(Control::btMoveUp, rect(Control::btExport).left);
    setLeft(Control::btMoveDown, rect(Control::btMoveUp).right());
    setWidth(Control::DBGrid2, proportionalWidth(outerWidth, 68));
}

} // namespace mixorder
