#pragma once

#include "common/core/aboutbox.h"
#include "common/core/prompts.h"

#include <QDialog>

#include <filesystem>

class QFrame;
class QLabel;
class QPushButton;

namespace common {

// The about box: the product logo, the program's description and its version, read from the
// program file's version record at every showing.
class TAboutBox final : public QDialog
{
    Q_OBJECT

public:
    // `programFile`: the executable whose record is shown (the running program by default).
    explicit TAboutBox(Prompts& prompts, std::filesystem::path programFile = {}, QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QPushButton* OKButton;

    // Fills and centres the labels (done on every showing).
    void FormShow();

    void reject() override; // Escape closes with "OK" too

protected:
    void showEvent(QShowEvent* event) override;

private:
    Prompts& m_prompts;
    std::filesystem::path m_programFile;
};

} // namespace common
