#pragma once

#include "app/FeedNetwork.h"
#include "app/LocalData.h"
#include "app/root/EnergyStore.h"
#include "support/Await.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

// A root store over a data folder of its own; loadStartData() fills it with
// the start data the application ships, as on a new installation.
struct StoreFixture
{
    QTemporaryDir folder;
    FeedNetwork network;
    LocalData data{folder.path() + QStringLiteral("/Enlumo"), network};
    EnergyStore store{data};

    QString dataDirectory() const { return data.root(); }
    void loadStartData() { TestSupport::wait(store.loadCachedRows()); }
};

// The texts of every visible label below a widget, in widget order.
inline QStringList visibleTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

inline bool showsText(const QWidget* root, const QString& part)
{
    for (const QString& text : visibleTexts(root)) {
        if (text.contains(part))
            return true;
    }
    return false;
}
