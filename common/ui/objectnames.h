#pragma once

#include <QObject>
#include <QString>

#include <initializer_list>
#include <utility>

namespace common {

// Gives each control its system name as objectName(): support staff, scripts and tests find a control
// by that name (docs/architecture.md lists them). A control the window does not have (nullptr) is
// passed over.
inline void setObjectNames(std::initializer_list<std::pair<QObject*, const char*>> controls)
{
    for (const auto& [control, name] : controls) {
        if (control != nullptr) {
            control->setObjectName(QString::fromLatin1(name));
        }
    }
}

} // namespace common
