// Runs the application's pending Qt events for the link's waits. When nothing is pending it
// sleeps until an event arrives or a short time has passed, so a wait loop does not keep a
// processor core busy.
#pragma once

#include <QTimer>

#include "core/link/clock.h"

namespace velsetup {

class QtEventPump : public EventPump {
  public:
    // maxWaitMs: the longest one pumpOnce() sleeps when no event arrives.
    explicit QtEventPump(int maxWaitMs = 2);

    void pumpOnce() override;

  private:
    QTimer wake_;
};

}  // namespace velsetup
