// Filled in by the subject that needs it.
#pragma once

#include "platform/linux/api/types.h"
