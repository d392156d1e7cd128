#pragma once
/// The run's signals as a test drives them: a break or a termination request
/// noted as the handlers note them, and everything they noted forgotten
/// again, so that the next test starts from a run that has seen no signal.

#include "host/run_notes.h"
#include "host/signal_handlers.h"
#include "testing/doubles_only.h"

namespace zolf::host {

/// Forgets a termination request, a break noted or taken, a cut call and a
/// terminal gone.
inline void clearRunSignals() {
  detail::RunNotes& notes = detail::runNotes;
  notes.termination.store(0);
  notes.breakFromSignal.store(false);
  notes.breakTaken.store(false);
  notes.callCut.store(false);
  notes.wayOutDeadlineNs.store(0);
  notes.breakUndelivered.store(false);
  notes.terminalGone.store(false);
}

}  // namespace zolf::host
