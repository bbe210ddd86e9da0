#pragma once

#include <array>
#include <cstddef>

namespace mixorder {

struct Rect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int right() const noexcept { return left + width; }
    int bottom() const noexcept { return top + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size
{
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

enum Anchor : unsigned
{
    AnchorLeft = 1,
    AnchorTop = 2,
    AnchorRight = 4,
    AnchorBottom = 8,
};

// The positioned controls of the main window. Labels carry no size: they take their text's size.
enum class Control : std::size_t
{
    MixLocationLabel,
    MixLocation,
    DeliveryDateLabel,
    DeliveryDate,
    BatchSizeLabel,
    BatchSize,
    ShowExported,
    OpenOrdersLabel,
    RemoveButton,
    Navigator,
    RefreshButton,
    OrdersGrid,
    SelectAllButton,
    SelectCurrentButton,
    RemoveCurrentButton,
    RemoveAllButton,
    SelectionLabel,
    SelectionGrid,
    LineItemsLabel,
    LinesGrid,
    MoveUpButton,
    MoveDownButton,
    ExportButton,
    CloseButton,
    Count,
};

inline constexpr std::size_t kControlCount = static_cast<std::size_t>(Control::Count);

// The main window's geometry: design positions, anchors that keep a control's distance to the edges
// it is anchored to, and the window's own resize rules on top of them.
//
// Client sizes are those of the area the controls sit in. A control that a rule moves is anchored
// from its new place on (its distances to the edges are taken anew), so the Export button keeps the
// Close button's row once it has been put there.
class MainWindowLayout final
{
public:
    static constexpr Size kDesignClient{1014, 514};
    static constexpr int kWideThreshold = 600;

    MainWindowLayout();

    // Applies the anchors for the new client size, then the resize rules for the window's outer width.
    void resize(Size client, int outerWidth);

    const Rect& rect(Control control) const noexcept { return m_current[index(control)]; }
    unsigned anchors(Control control) const noexcept { return m_anchors[index(control)]; }
    bool horizontalScrollBar() const noexcept { return m_horizontalScrollBar; }
    Size client() const noexcept { return m_client; }

private:
    static constexpr std::size_t index(Control control) noexcept { return static_cast<std::size_t>(control); }
    void place(Control control, Rect rect);
    void setLeft(Control control, int left);
    void setWidth(Control control, int width);

    std::array<Rect, kControlCount> m_origin{};       // where the control was last put
    std::array<Size, kControlCount> m_originClient{}; // the client size at that time
    std::array<unsigned, kControlCount> m_anchors{};
    std::array<Rect, kControlCount> m_current{};
    Size m_client = kDesignClient;
    bool m_horizontalScrollBar = false;
};

// outerWidth * percent / 100 rounded to the nearest whole pixel (halves away from zero), in integers so
// that no width lands on the wrong side of a half through floating point.
int proportionalWidth(int outerWidth, int percent) noexcept;

} // namespace mixorder
