#pragma once

#include <QDateTime>
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// A page's CSV export: one save dialog at a time over the page, the text
// written behind a byte-order mark through the shared export writer. `done`
// hears the outcome (nothing, or the failure) while the page lives.
class CsvExport : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const std::optional<QString>& failure)>;
    using Clock = std::function<QDateTime()>;

    // The proposed name is `fileName` and the clock's Brussels day.
    CsvExport(QWidget* page, QString title, QString dialogName, QString fileName, Clock clock, Done done);

    QFileDialog* dialog() const { return m_dialog; }
    // The name the dialog proposes at this moment, without suffix.
    QString proposedName() const;
    // Opens the dialog unless one is open; `chosen` receives the path.
    void choose(std::function<void(const QString&)> chosen);
    // The text as it is now, written to the path the user picks.
    void open(const QString& text);
    void write(const QString& path, const QString& text);

private:
    QWidget* m_page;
    QString m_title;
    QString m_dialogName;
    QString m_fileName;
    Clock m_clock;
    Done m_done;
    QPointer<QFileDialog> m_dialog;
};
