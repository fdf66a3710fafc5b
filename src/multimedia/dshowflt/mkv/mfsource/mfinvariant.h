// Internal consistency checks of the media source, its streams and the handler, with the text of
// the violated condition as the check names it. A failed check is a programming error, never bad
// input: it is reported like those of the shared templates, and the caller carries on with its
// documented fallback result.
#pragma once

#include "common/mf/invariant.h"

#define MKV_INVARIANT(condition, text) ((condition) ? (void)0 : ::MediaFoundationSamples::ReportInvariantFailure(text))
