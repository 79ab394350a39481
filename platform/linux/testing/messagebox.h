#pragma once

namespace qv_platform_testing {}
