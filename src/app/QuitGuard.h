#pragma once

#include <QObject>
#include <QString>

// Refuses to quit the application while user files are still being written
// (PersistenceActivity above 0), so no last change is cut off. It watches the
// application's quit requests, from the menu, the desktop or the last window,
// and keeps the refusal's message for the page that shows it.
class QuitGuard : public QObject
{
    Q_OBJECT

public:
    // Watches the quit requests of the running application.
    explicit QuitGuard(QObject* parent = nullptr);

    // The sentence of the last refusal; empty while none happened.
    QString message() const { return m_message; }

signals:
    void quitRefused(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when quitting may go ahead now; otherwise sets the message and
    // announces the refusal.
    bool mayQuit();

    QString m_message;
};
