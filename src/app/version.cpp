#include "app/defaults.hpp"

namespace vorn {

const char* const version = VORN_VERSION;

}  // namespace vorn
