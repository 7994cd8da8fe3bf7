#pragma once
// The URL type of the request layer: the parsed URL of core.
#include "core/url.hpp"

namespace tes::request {

using URL = core::URL;

}  // namespace tes::request
