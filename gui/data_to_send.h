// TDataToSend: the one queued test-group request of the main window. A handler fills it and sets
// Pending; the next tick of the main timer sends it and reports the outcome. A request queued
// before the previous one ran replaces it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/link/bytes.h"

namespace velsetup {

struct TDataToSend {
    // First frame byte: the test group.
    std::uint8_t GroupByte = 0x20;
    // Test sub-command.
    std::uint8_t Command = 0;
    // Total frame length and expected reply length (only the low bytes travel).
    std::int32_t FrameLength = 0;
    std::int32_t ReplyLength = 0;
    // Number of per-result status bytes after the reply's status byte: 0, 1 or 2.
    std::int32_t ResultCount = 0;
    // The exchange shows its own failure dialogs.
    bool ShowErrors = false;
    // Queued for the next tick.
    bool Pending = false;
    // Report the outcome in message dialogs; otherwise as lines of the test page's log.
    bool ReportInDialog = false;
    // Texts for accepted results (index 0 for a request without per-result bytes) and for
    // refused or missing ones.
    std::array<std::string, 2> OkText;
    std::array<std::string, 2> FailText;
    // Parameter bytes after the sub-command.
    Bytes Parameters;

    // After a request ran: counts, switches, texts and parameters emptied, Pending last. The
    // group, command and lengths stay; every producer sets them.
    void Reset() {
        ResultCount = 0;
        ShowErrors = false;
        ReportInDialog = false;
        OkText = {};
        FailText = {};
        Parameters.clear();
        Pending = false;
    }
};

}  // namespace velsetup
