#include "app/defaults.hpp"

namespace vorn {

const char* const kVersion = VORN_VERSION;

}  // namespace vorn
