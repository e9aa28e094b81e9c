#include "platform/AppError.h"
#include "platform/SerialExecutor.h"
#include "support/Await.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QThread>
#include <atomic>

namespace {

class CustomError : public AppError
{
public:
    using AppError::AppError;
};

} // namespace

class SerialExecutorTest : public QObject
{
    Q_OBJECT

private slots:
    void returnsTheValueOffTheCallingThread()
    {
        SerialExecutor executor;
        QThread* const caller = QThread::currentThread();
        const auto [value, ranElsewhere] = TestSupport::wait(executor.run([caller] {
            return std::pair{42, QThread::currentThread() != caller};
        }));
        QCOMPARE(value, 42);
        QVERIFY(ranElsewhere);
    }

    void errorArrivesWithItsTypeAndMessage()
    {
        SerialExecutor executor;
        try {
            TestSupport::wait(executor.run(
                []() -> int { throw CustomError(QStringLiteral("Schreiben fehlgeschlagen.")); }));
            QFAIL("no exception");
        } catch (const CustomError& error) {
            QCOMPARE(error.message(), QStringLiteral("Schreiben fehlgeschlagen."));
        }
        // A void job's error too.
        QVERIFY_THROWS_EXCEPTION(CustomError,
                                 TestSupport::wait(executor.run([] { throw CustomError(QString()); })));
    }

    void jobsRunOneAfterAnotherInOrder()
    {
        SerialExecutor executor;
        std::atomic<int> running = 0;
        std::atomic<bool> overlapped = false;
        QList<int> order; // touched only on the executor
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 20; ++i) {
            tasks.push_back(executor.run([&, i] {
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                QThread::usleep(500);
                order.append(i);
                running.fetch_sub(1);
            }));
        }
        for (auto& task : tasks)
            TestSupport::wait(std::move(task));
        QVERIFY(!overlapped);
        QList<int> expected;
        for (int i = 0; i < 20; ++i)
            expected << i;
        QCOMPARE(order, expected);
    }

    void moveOnlyResults()
    {
        SerialExecutor executor;
        auto result = TestSupport::wait(executor.run([] { return std::make_unique<int>(7); }));
        QCOMPARE(*result, 7);
    }
};

ENLUMO_TEST(SerialExecutorTest)
#include "tst_SerialExecutor.moc"
