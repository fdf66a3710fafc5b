// The one platform header of the product. On Windows it brings the SDK; elsewhere our own
// platform layer, which declares the same names with the same meaning.
#pragma once

#if defined(_WIN32)
#include "platform/windows/sdk.h"
#else
#include "platform/posix/types.h"
#include "platform/posix/guid.h"
#include "platform/posix/sync.h"
#include "platform/posix/memory.h"
#include "platform/posix/text.h"
#include "platform/posix/files.h"
#include "platform/posix/dshow.h"
#include "platform/posix/modules.h"
#include "platform/posix/gdi_fonts.h"
#include "platform/posix/asyncreader.h"
#include "platform/posix/seeking.h"
#include "platform/posix/propvariant.h"
#include "platform/posix/stream.h"
#include "platform/posix/mf_types.h"
#include "platform/posix/mf_interfaces.h"
#include "platform/posix/mf_functions.h"
#include "platform/posix/registry.h"
#include "platform/posix/module_files.h"
#include "platform/posix/file_version.h"
#include "platform/posix/typelib.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/perf_time.h"
#include "platform/posix/heap.h"
#include "platform/posix/debug_output.h"
#endif

#include "platform/common.h"
#include "platform/media_guids.h"
