/*
 * Checks that SerialExecutor runs jobs off the calling thread, one at a time and in order, and
 * hands back values, move-only results and thrown errors with their type. Each test creates its
 * own executor, starts jobs through run and blocks on the returned task with TestSupport::wait.
 * The live count in Counted shows whether captured objects are destroyed exactly as often as they
 * are created.
 */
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

// Counts its live copies across threads.
struct Counted
{
    // Atomic because copies can be made on one thread and destroyed on another. Copying and moving
    // both add one, since a moved-from object still runs its destructor; the count is back at 0
    // only if the two sides balance.
    static inline std::atomic<int> alive = 0;
    QString text = QStringLiteral("kept");
    Counted() { ++alive; }
    Counted(const Counted& other) : text(other.text) { ++alive; }
    Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++alive; }
    ~Counted() { --alive; }
};

QCoro::Task<int> awaitTemporaryJobs(SerialExecutor& executor)
{
    int total = 0;
    for (int i = 0; i < 50; ++i) {
        Counted counted;
        // A lambda temporary with non-trivial captures inside co_await: the
        // pattern some compilers destroy twice.
        const QString text = co_await executor.run([counted, i] { return counted.text + QString::number(i); });
        // "kept" plus the index gives 5 characters for 0 to 9 and 6 for 10 to 49, so the sum is
        // 290.
        total += int(text.size());
        co_await executor.run([counted] {});
    }
    co_return total;
}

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
                // Half a millisecond inside the job widens the window in which a second job
                // running at once would find the counter above 0.
                QThread::usleep(500);
                order.append(i);
                running.fetch_sub(1);
            }));
        }
        // The jobs hold references to the locals above, and order has no lock, so every task must
        // finish before order is read.
        for (auto& task : tasks)
            TestSupport::wait(std::move(task));
        QVERIFY(!overlapped);
        QList<int> expected;
        for (int i = 0; i < 20; ++i)
            expected << i;
        QCOMPARE(order, expected);
    }

    void temporaryJobsInsideACoroutineAreDestroyedOnce()
    {
        SerialExecutor executor;
        const int total = TestSupport::wait(awaitTemporaryJobs(executor));
        // A job's captures may outlive the delivery of its result, so the live count is read only
        // once the executor is idle.
        executor.waitForDone();
        QCOMPARE(total, 50 * 4 + 10 * 1 + 40 * 2);
        QCOMPARE(Counted::alive.load(), 0);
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
