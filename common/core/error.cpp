/*
 * Hands the message to std::runtime_error and keeps the help-context number beside it.
 */
#include "common/core/error.h"

namespace common {

Error::Error(const std::string& message, int helpContext) : std::runtime_error(message), m_helpContext(helpContext) {}

} // namespace common
