// The event pump runs pending Qt events and returns when there are none.
#include "platform/qt_event_pump.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTimer>
#include <chrono>

#include "tests/platform/qt_test_app.h"

namespace velsetup {
namespace {

TEST(QtEventPumpTest, RunsPendingEventsAndReturnsWhenIdle) {
    QCoreApplication& app = test::QtTestApp();
    QtEventPump pump;
    int runs = 0;
    QMetaObject::invokeMethod(
        &app, [&] { ++runs; }, Qt::QueuedConnection);

    pump.pumpOnce();
    EXPECT_EQ(runs, 1);

    // Nothing pending: each call comes back after its short wait.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        pump.pumpOnce();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace velsetup
