#pragma once

#include "mixorder/core/hostconnection.h"

#include <QDialog>

#include <filesystem>
#include <string>

class QLabel;
class QPushButton;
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

    // Runs `open` on a thread of its own while this window stays responsive, showing the seconds
    // waited; false when the operator pressed Cancel (or the close box) first. An exception of
    // `open` comes out of here.
    bool waitFor(const std::function<void()>& open);
    HostConnection::OpenRunner openRunner();
    // Whether the operator gave up waiting for the host.
    bool cancelled() const noexcept { return m_cancelled; }

    QLabel* Image1;
    QLabel* lbWaited;
    QPushButton* btCancel;
    QStatusBar* StatusBar1;

public slots:
    void reject() override;

signals:
    void cancelRequested();

private:
    QLabel* m_statusText;
    bool m_waiting = false;
    bool m_cancelled = false;
};

} // namespace mixorder
