#pragma once

#include "FlowLayout.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QProgressBar;
class QPushButton;

// The row of a device page's own actions: the background switch with its
// caption first, then the page's buttons and running sign in the order
// added, wrapping in a narrow window rather than squeezing them. Object names
// begin with the page's name: "Automatic", "Busy", "Refresh", "Export".
class ActionRow : public AdaptiveRow
{
    Q_OBJECT

public:
    // `switched` hears every toggle the user makes.
    ActionRow(const QString& page, const QString& caption, std::function<void(bool)> switched,
              QWidget* parent);

    // The switch for the store's `setAutomatic`, the running sign when asked,
    // "Jetzt aktualisieren" for its refresh, which runs to its end when the
    // page goes, and "CSV exportieren …".
    template <typename Store>
    static ActionRow* forStore(Store& store, const QString& page, const QString& caption, bool withBusy,
                               std::function<void()> exportCsv, QWidget* parent)
    {
        auto* row = new ActionRow(
            page, caption, [&store](bool on) { store.setAutomatic(on); }, parent);
        if (withBusy)
            row->addBusy();
        row->m_refresh = row->addButton(QStringLiteral("Jetzt aktualisieren"), QStringLiteral("Refresh"),
                                        [&store] { QCoro::connect(store.refresh(), &store, [] {}); });
        row->m_export = row->addButton(QStringLiteral("CSV exportieren …"), QStringLiteral("Export"),
                                       std::move(exportCsv));
        return row;
    }

    QCheckBox* backgroundSwitch() const { return m_switch; }
    QProgressBar* busySign() const { return m_busy; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* exportButton() const { return m_export; }
    // Shows the stored state without telling it back.
    void showSwitch(bool on);

    // Found under the page's name and `role`; `clicked` hears its clicks.
    QPushButton* addButton(const QString& title, const QString& role, std::function<void()> clicked);
    QProgressBar* addBusy();

private:
    QString m_page;
    QCheckBox* m_switch;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_export = nullptr;
};
