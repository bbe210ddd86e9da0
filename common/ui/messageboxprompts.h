#pragma once

#include "common/core/prompts.h"

class QWidget;

namespace common {

// Prompts shown as message boxes over the active window, titled with the application's title.
class MessageBoxPrompts final : public Prompts
{
public:
    void showMessage(std::string_view text) override;
    void showError(std::string_view text) override;
    // The details under the box's "Show Details..." button.
    void showFailure(std::string_view cause, std::string_view details) override;
    bool confirm(std::string_view question) override;
};

} // namespace common
