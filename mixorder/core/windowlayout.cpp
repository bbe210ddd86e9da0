/*
 * Computes where the main window's controls sit for a given client size, as plain rectangles. The
 * constructor loads a design table; resize first derives each rectangle from its recorded origin
 * and anchors, then applies rules that depend on the outer width. A rule that moves a control goes
 * through place, which records the new rectangle together with the current client size as the
 * origin for later resizes. The rules run in a set order because later ones read rectangles that
 * earlier ones have just placed.
 */
#include "mixorder/core/windowlayout.h"

namespace mixorder {

namespace {

struct DesignEntry
{
    Control control;
    Rect rect;
    unsigned anchors;
};

constexpr unsigned kTopLeft = AnchorTop | AnchorLeft;

// The constructor looks entries up by their control, so their order is free, but each control
// needs one. A missing entry would be zero-filled, read as MixLocationLabel and overwrite that
// label's position with an empty rectangle.
constexpr std::array<DesignEntry, kControlCount> kDesign{{
    {Control::MixLocationLabel, {26, 2, 0, 0}, kTopLeft},
    {Control::MixLocation, {109, 0, 106, 21}, kTopLeft},
    {Control::DeliveryDateLabel, {227, 2, 0, 0}, kTopLeft},
    {Control::DeliveryDate, {323, 0, 114, 21}, kTopLeft},
    {Control::BatchSizeLabel, {449, 2, 0, 0}, kTopLeft},
    {Control::BatchSize, {518, -2, 120, 21}, kTopLeft},
    {Control::ShowExported, {665, 3, 209, 17}, kTopLeft},
    {Control::OpenOrdersLabel, {24, 35, 0, 0}, kTopLeft},
    {Control::RemoveButton, {264, 25, 75, 25}, kTopLeft},
    {Control::Navigator, {340, 25, 220, 25}, kTopLeft},
    {Control::RefreshButton, {565, 25, 75, 25}, kTopLeft},
    {Control::OrdersGrid, {24, 51, 617, 227}, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom},
    {Control::SelectAllButton, {642, 49, 33, 41}, kTopLeft},
    {Control::SelectCurrentButton, {642, 90, 33, 41}, kTopLeft},
    {Control::RemoveCurrentButton, {642, 131, 33, 41}, kTopLeft},
    {Control::RemoveAllButton, {642, 171, 33, 41}, kTopLeft},
    {Control::SelectionLabel, {784, 34, 0, 0}, kTopLeft},
    {Control::SelectionGrid, {674, 50, 318, 230}, AnchorTop | AnchorLeft | AnchorBottom},
    {Control::LineItemsLabel, {24, 284, 0, 0}, AnchorLeft | AnchorBottom},
    {Control::LinesGrid, {33, 305, 697, 161}, AnchorLeft | AnchorBottom},
    {Control::MoveUpButton, {804, 287, 38, 41}, AnchorRight | AnchorBottom},
    {Control::MoveDownButton, {842, 287, 38, 41}, AnchorRight | AnchorBottom},
    {Control::ExportButton, {804, 334, 76, 25}, AnchorRight | AnchorBottom},
    {Control::CloseButton, {467, 472, 75, 25}, AnchorLeft | AnchorBottom},
}};

// One axis of an anchored control: both edges anchored stretch it, the far edge alone moves it,
// neither keeps its centre at the same proportion of the client.
void anchorAxis(int& position, int& extent, int originPosition, int originExtent, bool nearEdge, bool farEdge,
                int originClient, int client)
{
    // From a client width of 1014 to 1114 the delta is 100: a grid anchored on both sides grows
    // from 617 to 717, and a button anchored right moves from 804 to 904.
    const int delta = client - originClient;
    position = originPosition;
    extent = originExtent;
    if (nearEdge && farEdge) {
        extent = originExtent + delta;
    } else if (farEdge) {
        position = originPosition + delta;
    } else if (!nearEdge && originClient > 0) {
        // Twice the centre is used so that half pixels survive the integer division. Position 100
        // and extent 50 in a client growing from 1000 to 2000 give 250, then 500, then position
        // 225, whose centre is 250.
        const long long centre = 2LL * originPosition + originExtent;
        position = static_cast<int>((centre * client / originClient - originExtent) / 2);
    }
}

} // namespace

int proportionalWidth(int outerWidth, int percent) noexcept
{
    const long long scaled = static_cast<long long>(outerWidth) * percent;
    // Adding 50 before dividing rounds to nearest: 801 at 60 percent is 48060, then 48110, then
    // 481. Integer division truncates towards zero, so negative values are negated first and
    // mirror the positive ones: 25 and -25 at 50 percent give 13 and -13.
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

void MainWindowLayout::place(Control control, Rect rect)
{
    const std::size_t i = index(control);
    m_current[i] = rect;
    m_origin[i] = rect;
    // Pairs the new origin with the client size it was chosen for. Keeping the old size would
    // apply the same size change again at the next resize.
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
    // Must come before the rules below, since place records this size.
    m_client = client;
    for (std::size_t i = 0; i < kControlCount; ++i) {
        const unsigned anchors = m_anchors[i];
        // Starting from the origin instead of the last result keeps rounding from building up over
        // many resizes.
        const Rect& origin = m_origin[i];
        Rect& rect = m_current[i];
        anchorAxis(rect.left, rect.width, origin.left, origin.width, (anchors & AnchorLeft) != 0,
                   (anchors & AnchorRight) != 0, m_originClient[i].width, client.width);
        anchorAxis(rect.top, rect.height, origin.top, origin.height, (anchors & AnchorTop) != 0,
                   (anchors & AnchorBottom) != 0, m_originClient[i].height, client.height);
    }

    if (outerWidth < kWideThreshold) {
        m_horizontalScrollBar = true;
        setLeft(Control::CloseButton, 267);
        Rect exportButton = rect(Control::ExportButton);
        // Placed relative to the Close button, which therefore has to move first: 267 + 200 puts
        // Export at 467.
        exportButton.left = rect(Control::CloseButton).left + 200;
        exportButton.top = rect(Control::CloseButton).top;
        place(Control::ExportButton, exportButton);
        return;
    }

    m_horizontalScrollBar = false;
    setLeft(Control::CloseButton, 467);
    // Replaces the width the anchors gave. At an outer width of 1000 the grid is 600 wide and ends
    // at 624, the buttons start at 627 and end at 660, and the selection grid starts at 662 with a
    // width of 313, leaving 25 pixels of the outer width.
    setWidth(Control::OrdersGrid, proportionalWidth(outerWidth, 60));
    const int buttonsLeft = rect(Control::OrdersGrid).right() + 3;
    for (const Control button : {Control::SelectAllButton, Control::SelectCurrentButton, Control::RemoveCurrentButton,
                                 Control::RemoveAllButton}) {
        setLeft(button, buttonsLeft);
    }
    const int gridLeft = rect(Control::SelectAllButton).right() + 2;
    Rect selection = rect(Control::SelectionGrid);
    selection.left = gridLeft;
    selection.width = outerWidth - gridLeft - 25;
    place(Control::SelectionGrid, selection);
    setLeft(Control::SelectionLabel, gridLeft + 110);
    // The Export button is not moved in this branch, so its left edge comes from the anchors. Move
    // Up has to be placed before Move Down, which starts at its right edge.
    setLeft(Control::MoveUpButton, rect(Control::ExportButton).left);
    setLeft(Control::MoveDownButton, rect(Control::MoveUpButton).right());
    setWidth(Control::LinesGrid, proportionalWidth(outerWidth, 68));
}

} // namespace mixorder
