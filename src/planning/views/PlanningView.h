#pragma once

#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>

class PlanningStore;
class QLabel;

// One of the nine planning pages: the heading of its section key, the
// section, and the planning store's status text below it, so the outcome of
// a save or a fetch shows whatever section the user is on.
class PlanningView : public QWidget
{
    Q_OBJECT

public:
    // Builds a section into the given parent. Sections of other domains (the
    // supply page) or with more stores than the planning store are handed in
    // by the page factory, keyed by section key; a missing one shows a
    // placeholder.
    using Section = std::function<QWidget*(QWidget* parent)>;
    using Sections = QHash<QString, Section>;

    PlanningView(PlanningStore& store, const QString& section, const Sections& sections,
                 QWidget* parent = nullptr);

    // The section keys the main window passes, in the order they are tested.
    static const QStringList& keys();
    // The key whose section a page shows: the key itself when it is one of
    // keys(), otherwise the surplus rules.
    static QString sectionKey(const QString& section);
    static QString heading(const QString& section);

private:
    void showMessage();

    PlanningStore& m_store;
    QLabel* m_message = nullptr;
};
