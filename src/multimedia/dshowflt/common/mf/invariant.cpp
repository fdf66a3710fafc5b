/*
 * Counts every reported failure, then passes its text to the installed handler, if there is one.
 */
#include "common/mf/invariant.h"

#include <atomic>

namespace MediaFoundationSamples {

namespace {
std::atomic<InvariantHandler> g_handler{nullptr};
std::atomic<long> g_failures{0};
}  // namespace

InvariantHandler SetInvariantHandler(InvariantHandler handler) { return g_handler.exchange(handler); }

long InvariantFailureCount() { return g_failures.load(); }

void ReportInvariantFailure(const char* condition) {
  ++g_failures;
  // One load serves both test and call, so a concurrent switch to null cannot cause a null call.
  if (InvariantHandler handler = g_handler.load()) handler(condition);
}

}  // namespace MediaFoundationSamples
