#pragma once

#include "app/EnergyStore.h"
#include "feeds/FeedNetwork.h"
#include "feeds/LocalData.h"
#include "support/Await.h"
#include "support/WidgetTexts.h"

#include <QTemporaryDir>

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
