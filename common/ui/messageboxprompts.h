#pragma once

#include "common/core/prompts.h"

class QWidget;

namespace common {

// Prompts shown as message boxes over the active window (or the visible one while the program has no
// focus), titled with its title, else the application's: messages with the warning icon, errors with
// the critical one.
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
