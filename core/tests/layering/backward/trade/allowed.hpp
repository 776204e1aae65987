#pragma once

// The trade engine may use the platform.
#include "platform/error.hpp"
