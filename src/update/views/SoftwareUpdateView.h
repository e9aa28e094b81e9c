#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QUrl;
class UpdateController;
struct UpdateInfo;

// The page "Software-Update": the running build, the check, the verified
// download with its progress, the confirmation and the install with a restart.
// Every button calls the controller; every status shown is one of its fields.
class SoftwareUpdateView : public QWidget
{
    Q_OBJECT

public:
    explicit SoftwareUpdateView(QWidget* parent = nullptr);
    explicit SoftwareUpdateView(UpdateController& controller, QWidget* parent = nullptr);

    // Tests replace the clock of the elapsed-time row and the browser.
    void setNow(std::function<QDateTime()> now);
    // The texts of the "Neue Version" box that depend on what the feed gave.
    static QString releaseTitle(const UpdateInfo& release);
    static QString releaseNotes(const UpdateInfo& release);
    void setOpenUrl(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void redraw();
    void redrawElapsed();

    UpdateController& m_controller;
    std::function<QDateTime()> m_now;
    std::function<void(const QUrl&)> m_openUrl;
    QLabel* m_notice = nullptr;
    QGroupBox* m_resultBox = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_check = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_elapsedRow = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_lastCheck = nullptr;
    QGroupBox* m_releaseBox = nullptr;
    QLabel* m_releaseTitle = nullptr;
    QLabel* m_notes = nullptr;
    QLabel* m_size = nullptr;
    QPushButton* m_download = nullptr;
    QCheckBox* m_confirm = nullptr;
    QPushButton* m_install = nullptr;
    QTimer* m_ticker = nullptr;
};
