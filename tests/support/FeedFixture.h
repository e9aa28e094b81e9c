#pragma once

#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "support/Await.h"

#include <QTemporaryDir>

// The feeds over a data folder of their own; loadStartData() fills them with
// the start data the application ships, as on a new installation.
struct FeedFixture
{
    QTemporaryDir folder;
    FeedNetwork network;
    LocalData data{folder.path() + QStringLiteral("/Enlumo"), network};
    FeedStore store{data};

    QString dataDirectory() const { return data.root(); }
    void loadStartData() { TestSupport::wait(store.loadCachedRows()); }
};
