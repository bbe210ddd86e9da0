#pragma once

#include "mixorder/core/hostconnection.h"

#include <QDialog>

#include <filesystem>
#include <string>

class QLabel;
class QStatusBar;

namespace mixorder {

// The "Connect Status" splash window shown while the program starts and connects.
class TForm2 final : public QDialog
{
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    // Reads the picture; a missing or unreadable file leaves the area empty.
    void loadPicture(const std::filesystem::path& file);
    void setStatus(const std::string& text);
    QString status() const;
    HostConnection::StatusLine statusLine();

    QLabel* Image1;
    QStatusBar* StatusBar1;

private:
    QLabel* m_statusText;
};

} // namespace mixorder
