#pragma once

#include "common/core/errorinformation.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace common {

// The "Error Information" dialog: shows the report of a failed host call (ErrInfo) modally.
class TerrInfo final : public QDialog, public ErrorInfoDisplay
{
    Q_OBJECT

public:
    explicit TerrInfo(QWidget* parent = nullptr);

    void resetCursor() override;
    void showModal(const ErrorInfoState& state) override;
    // Puts the state into the controls without showing the dialog.
    void mirror(const ErrorInfoState& state);

    QLabel* errNumber;
    QLabel* errDesc;
    QLabel* caRC;
    QLabel* Label1;
    QListWidget* caMessages;
    QPushButton* okBtn;
};

} // namespace common
