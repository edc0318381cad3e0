/*
 * Creates the single ProgramInfo on first use and fills in the file and system versions at once.
 * startMeasuring runs the processor-speed measurement on a low-priority thread owned by the
 * object. The result comes back through a queued call, so the text is stored and
 * processorSpeedReady is emitted on the object's own thread.
 */
#include "gui/shell/program_info.h"

#include <QThread>

#include "platform/system_info.h"

namespace velsetup {

ProgramInfo& ProgramInfo::instance() {
    // Never destroyed: a measurement still running when the program ends needs its object.
    static auto* info = new ProgramInfo();
    return *info;
}

ProgramInfo::ProgramInfo() {
    info_.FileVersion = std::string(ProgramVersion());
    info_.SystemVersion = SystemVersionText();
}

ProgramInfo::~ProgramInfo() = default;

void ProgramInfo::startMeasuring() {
    if (measuring_ != nullptr) {
        return;
    }
    measuring_ = QThread::create([this] {
        const std::uint64_t ticks = MeasureProcessorTicksPerSecond();
        // A measurement of zero ticks becomes "unknown", so processorSpeedKnown is true even then.
        const std::string text = ticks == 0 ? std::string("unknown") : ProcessorSpeedText(ticks);
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                info_.ProcessorSpeed = text;
                emit processorSpeedReady();
            },
            Qt::QueuedConnection);
    });
    measuring_->setParent(this);
    measuring_->start(QThread::LowPriority);
}

QIcon ProgramIcon() {
    return QIcon(QString::fromLatin1(kProgramPicturePath));
}

}  // namespace velsetup
