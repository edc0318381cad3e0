// The application-wide facts about the program and the machine that the About window shows
// (TVersionInfo), made once. The processor speed takes a second to measure: it is measured on a
// thread of its own and announced when ready, so nothing waits for it.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include "core/app/version_info.h"

class QThread;

namespace velsetup {

class ProgramInfo : public QObject {
    Q_OBJECT

  public:
    // The one instance, created on first use.
    static ProgramInfo& instance();

    const TVersionInfo& Info() const { return info_; }
    // Starts measuring the processor speed once; later calls do nothing.
    void startMeasuring();
    bool processorSpeedKnown() const { return !info_.ProcessorSpeed.empty(); }

  signals:
    void processorSpeedReady();

  private:
    ProgramInfo();
    ~ProgramInfo() override;

    TVersionInfo info_;
    QThread* measuring_ = nullptr;
};

// The program's picture: the window icon, the splash window and the About window's logo.
QIcon ProgramIcon();
inline constexpr const char* kProgramPicturePath = ":/velsetup/velsetup.svg";

}  // namespace velsetup
