#pragma once

// Waiting in a widget test on the Qt event loop for a condition, with a limit: the loop runs
// (and the session's posted calls with it) between looks at the condition.

#include <QtCore/qtestsupport_core.h>

#include <functional>

namespace tarvo_test {

// Processes events until `done` holds or `ms` milliseconds have passed; answers `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int ms) {
  return QTest::qWaitFor([&] { return done(); }, ms);
}

}  // namespace tarvo_test
