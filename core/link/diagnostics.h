// Decoded values of the unit's diagnostics record.
#pragma once

namespace velsetup {

struct DiagnosticValues {};

}  // namespace velsetup
