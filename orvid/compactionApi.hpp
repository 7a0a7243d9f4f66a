#pragma once

#include "orvid/context.hpp"
#include "orvid/error.hpp"
#include "orvid/utils.hpp"

namespace orvid {}  // namespace orvid
