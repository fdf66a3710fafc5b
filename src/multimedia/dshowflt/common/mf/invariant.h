// Internal consistency checks of the shared templates. A failed check is a programming error,
// never bad input: it is reported with the text of the violated condition to a handler (the
// trace log installs one), and the caller carries on with its documented fallback result.
#pragma once

namespace MediaFoundationSamples {

using InvariantHandler = void (*)(const char* condition);

// Installs the handler for failed checks (null: failures are only counted). Returns the old one.
InvariantHandler SetInvariantHandler(InvariantHandler handler);
// Number of failed checks since the process started, for tests.
long InvariantFailureCount();

void ReportInvariantFailure(const char* condition);

}  // namespace MediaFoundationSamples

#define MF_INVARIANT(condition) \
  ((condition) ? (void)0 : ::MediaFoundationSamples::ReportInvariantFailure(#condition))
