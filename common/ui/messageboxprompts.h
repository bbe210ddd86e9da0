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
    bool confirm(std::string_view question) override;
};

} // namespace common
