/*
 * Checks where the main window's controls land after a resize. A test passes resize() a client
 * size and the full window width, then compares rectangles in pixels. The window width picks the
 * rule: at 599 there is a horizontal scroll bar and Close and Export move, while from 600 up two
 * grids take a percentage of it and their neighbours follow. A layout object carries state from
 * one resize to the next, which the test with two calls relies on.
 */
#include "mixorder/core/windowlayout.h"

#include <gtest/gtest.h>

namespace {

using mixorder::Control;
using mixorder::MainWindowLayout;
using mixorder::Rect;

constexpr mixorder::Size kDesign = MainWindowLayout::kDesignClient;

TEST(WindowLayout, DesignPositions)
{
    const MainWindowLayout layout;
    EXPECT_EQ(layout.rect(Control::OrdersGrid), (Rect{24, 51, 617, 227}));
    EXPECT_EQ(layout.rect(Control::ExportButton), (Rect{804, 334, 76, 25}));
    EXPECT_EQ(layout.rect(Control::CloseButton), (Rect{467, 472, 75, 25}));
    EXPECT_EQ(layout.rect(Control::BatchSize), (Rect{518, -2, 120, 21}));
}

TEST(WindowLayout, BelowSixHundredOnlyCloseAndExportMove)
{
    MainWindowLayout layout;
    const MainWindowLayout before;
    // 599 is the last width under the limit; the client is 8 pixels narrower than the window.
    layout.resize({591, kDesign.height}, 599);
    EXPECT_TRUE(layout.horizontalScrollBar());
    EXPECT_EQ(layout.rect(Control::CloseButton), (Rect{267, 472, 75, 25}));
    // Export takes the place Close has in the design, and Close steps 200 pixels left of it.
    EXPECT_EQ(layout.rect(Control::ExportButton), (Rect{467, 472, 76, 25}));
    // Anchors still apply: the grid anchored on four sides shrinks with the client.
    EXPECT_EQ(layout.rect(Control::OrdersGrid).width, 617 - (kDesign.width - 591));
    EXPECT_EQ(layout.rect(Control::LinesGrid), before.rect(Control::LinesGrid));
    EXPECT_EQ(layout.rect(Control::SelectionGrid), before.rect(Control::SelectionGrid));
    EXPECT_EQ(layout.rect(Control::MoveUpButton).left, 804 - (kDesign.width - 591));
}

struct WideCase
{
    int width;
    int ordersGrid;
    int linesGrid;
};

class WideLayout : public ::testing::TestWithParam<WideCase>
{};

TEST_P(WideLayout, ProportionalLayout)
{
    const auto& c = GetParam();
    MainWindowLayout layout;
    layout.resize({c.width - 8, kDesign.height}, c.width);
    EXPECT_FALSE(layout.horizontalScrollBar());
    EXPECT_EQ(layout.rect(Control::CloseButton).left, 467);
    EXPECT_EQ(layout.rect(Control::OrdersGrid).width, c.ordersGrid);
    EXPECT_EQ(layout.rect(Control::LinesGrid).width, c.linesGrid);
    // At width 600 the buttons start at 24 + 360 + 3 = 387, the selection grid at 422, and its
    // width is 600 - 422 - 25 = 153.
    const int buttons = 24 + c.ordersGrid + 3;
    for (const Control button : {Control::SelectAllButton, Control::SelectCurrentButton, Control::RemoveCurrentButton,
                                 Control::RemoveAllButton}) {
        EXPECT_EQ(layout.rect(button).left, buttons);
    }
    const int gridLeft = buttons + 33 + 2;
    EXPECT_EQ(layout.rect(Control::SelectionGrid).left, gridLeft);
    EXPECT_EQ(layout.rect(Control::SelectionGrid).width, c.width - gridLeft - 25);
    EXPECT_EQ(layout.rect(Control::SelectionLabel).left, gridLeft + 110);
    EXPECT_EQ(layout.rect(Control::MoveUpButton).left, layout.rect(Control::ExportButton).left);
    EXPECT_EQ(layout.rect(Control::MoveDownButton).left, layout.rect(Control::ExportButton).left + 38);
}

// The grids get 60 and 68 percent: 601 gives 360.6 and 408.68, so 361 and 409.
INSTANTIATE_TEST_SUITE_P(Widths, WideLayout,
                         ::testing::Values(WideCase{600, 360, 408}, WideCase{601, 361, 409}, WideCase{1022, 613, 695},
                                           WideCase{1603, 962, 1090}));

TEST(WindowLayout, ExportKeepsTheCloseRowAfterWideningAgain)
{
    MainWindowLayout layout;
    layout.resize({590, kDesign.height}, 598);
    layout.resize({1200, kDesign.height + 100}, 1208);
    const Rect close = layout.rect(Control::CloseButton);
    EXPECT_EQ(close, (Rect{467, 572, 75, 25}));
    const Rect exportButton = layout.rect(Control::ExportButton);
    EXPECT_EQ(exportButton.top, close.top);
    // Export is anchored right from where the narrow layout put it, not from its design position.
    EXPECT_EQ(exportButton.left, 467 + (1200 - 590));
    EXPECT_EQ(layout.rect(Control::MoveUpButton).left, exportButton.left);
    EXPECT_EQ(layout.rect(Control::MoveUpButton).top, 287 + 100);
}

TEST(WindowLayout, ProportionalWidthRoundsToTheNearestPixel)
{
    // 600.6 goes up and 601.2 goes down, so neither truncation nor rounding up would pass.
    EXPECT_EQ(mixorder::proportionalWidth(1001, 60), 601);
    EXPECT_EQ(mixorder::proportionalWidth(1002, 60), 601);
    EXPECT_EQ(mixorder::proportionalWidth(1003, 68), 682);
}

} // namespace
